// The steps of folder plug-ins called as they are, without the bridge: the
// manifest read as a table of what a folder holds, and an install from a
// folder with its reload.
#include "desktop/plugins/lifecycle.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "desktop/plugins/testing/plugin_app.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// Builds the plug-in folders the tests read. Each folder is named by its caller, so the cases of
// the table don't share a manifest.json.
class FolderPlugins : public testing::PluginApp {
 protected:
  // A folder under the test's own, with manifest.json laid out by `make`.
  fs::path folder(const std::string& name, const std::function<void(const fs::path&)>& make) {
    const fs::path dir = env_.dir() / "folders" / name;
    fs::create_directories(dir);
    make(dir / "manifest.json");
    return dir;
  }
  // The writer owns its text, since it runs after this call has returned. Opening the file empties
  // it, so a writer called on a path already in use replaces the manifest; binary mode keeps the
  // bytes, and so the sizes, as given.
  static std::function<void(const fs::path&)> text(std::string body) {
    return [body = std::move(body)](const fs::path& at) { std::ofstream(at, std::ios::binary) << body; };
  }
  // No permissions and no network part are declared, so an install confirms it with two empty
  // lists.
  static std::string manifest(const std::string& id, const std::string& name) {
    return nlohmann::json{{"id", id},
                          {"name", name},
                          {"version", "1.0.0"},
                          {"apiVersion", 1},
                          {"widget", {{"minSize", {{"w", 2}, {"h", 2}}}, {"defaultSize", {{"w", 3}, {"h", 2}}}}}}
        .dump();
  }
};

TEST_F(FolderPlugins, TheManifestIsReadAsAFileOfUtf8WithinItsLimit) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string answer;  // the text read, or the refusal's message
  };
  // The two size cases sit on either side of the limit: 65,536 spaces are read, 65,537 are
  // refused. Spaces are no manifest, but nothing is parsed at this step. The byte 0xff never
  // occurs in UTF-8. The folder and the FIFO get past the size check and are refused by the read
  // itself.
  const Case cases[] = {
      {"plain", text("{\"id\":\"a\"}"), "{\"id\":\"a\"}"},
      {"at-the-limit", text(std::string(65'536, ' ')), std::string(65'536, ' ')},
      {"over-the-limit", text(std::string(65'537, ' ')), "manifest.json is too large"},
      {"not-utf8", text("{\"id\":\"\xff\"}"), "Can't read manifest.json: stream did not contain valid UTF-8"},
      {"a-folder", [](const fs::path& at) { fs::create_directories(at); }, "Can't read manifest.json: Is a directory"},
      // A FIFO nobody writes to is refused, not waited on.
      {"a-fifo", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
       "Can't read manifest.json: not a regular file"},
  };
  for (const Case& c : cases) {
    const fs::path dir = folder(c.name, c.make);
    auto read = read_folder_manifest(dir.string());
    EXPECT_EQ(read ? *read : read.error().message, c.answer) << c.name;
  }
  // Kept out of the table because its message holds the folder's path, known only at run time.
  const fs::path empty = env_.dir() / "folders" / "empty";
  fs::create_directories(empty);
  auto missing = read_folder_manifest(empty.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CommandErrorKind::InvalidInput);
  EXPECT_EQ(missing.error().message, "No manifest.json in " + empty.string());
}

TEST_F(FolderPlugins, AFolderInstallsAndReloadsWithoutTheBridge) {
  const fs::path dir = folder("steps", text(manifest("steps.sample", "Before")));
  auto installed = install_folder(*host_, dir.string(), {}, {});
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(installed->manifest.name, "Before");
  EXPECT_EQ(installed->source.path, dir.string());

  // The same file is overwritten in place, so the reload finds the new name at the path stored
  // with the plug-in.
  text(manifest("steps.sample", "After"))(dir / "manifest.json");
  auto reloaded = reload_plugin(*host_, "steps.sample");
  ASSERT_TRUE(reloaded) << reloaded.error().message;
  EXPECT_EQ(reloaded->manifest.name, "After");
  EXPECT_EQ(core_->plugins.load_plugin("steps.sample")->manifest.name, "After");

  text(manifest("other.sample", "After"))(dir / "manifest.json");
  auto renamed = reload_plugin(*host_, "steps.sample");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error().message,
            "manifest.json now says \"id\": \"other.sample\"; a plugin's id can't change (remove it and load it again)");

  // The refused reload wrote nothing, so the plug-in is still there under its first id to be
  // removed.
  ASSERT_TRUE(uninstall_plugin(*host_, "steps.sample"));
  EXPECT_FALSE(core_->plugins.load_plugin("steps.sample"));
}

}  // namespace
}  // namespace tobri::desktop
