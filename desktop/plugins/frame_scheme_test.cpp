// Frame origins and the frame file server on a built application with its
// own Core on a real database: plugins_frame_origin hands out the slots and
// their origins, and each slot serves only its plug-in's files, with the
// exact headers and policy, or the status of what is wrong with a request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "desktop/plugins/frame_scheme.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/plugins.h"
#include "desktop/plugins/testing/plugin_app.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class FrameFiles : public testing::PluginApp {
 protected:
  static void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  Json origin(const std::string& id) { return ok("plugins_frame_origin", {{"pluginId", id}}); }
  fw::SchemeResponse get(unsigned slot, const std::string& path, const std::string& method = "GET") {
    fw::SchemeRequest request;
    request.method = method;
    request.path = path;
    return serve_frame_file(*host_, slot, request);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The process's descriptors that name `folder` (also once it is removed),
  // each with whether it is closed on exec.
  static std::vector<bool> descriptors_naming(const fs::path& folder) {
    std::vector<bool> close_on_exec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const std::string target = fs::read_symlink(entry.path(), ec).string();
      if (ec || (target != folder.string() && target != folder.string() + " (deleted)")) continue;
      const int flags = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
      close_on_exec.push_back(flags >= 0 && (flags & FD_CLOEXEC) != 0);
    }
    return close_on_exec;
  }
  // The bytes a response sends, from the file it reads as it goes.
  static std::string sent_body(const fw::SchemeResponse& response) {
    if (!response.file) return response.body;
    std::string bytes(response.file->size(), '\0');
    const long n = response.file->read_at(bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
};

TEST_F(FrameFiles, EachPluginKeepsItsOwnOriginAndTheBuiltInsGetNone) {
  install("dev.a");
  install("dev.b");
  const std::string first = origin("dev.a");
  EXPECT_EQ(first.rfind("http://qx-0.localhost:", 0), 0u) << first;  // the headless backend's origin
  EXPECT_EQ(first, host_->frame_origin_of(0));
  EXPECT_EQ(origin("dev.b"), host_->frame_origin_of(1));
  EXPECT_EQ(origin("dev.a"), first);
  EXPECT_NE(host_->frame_origin_of(1), host_->frame_origin_of(10));

  EXPECT_EQ(refused("plugins_frame_origin", {{"pluginId", "galdrum.tobri.timer"}}),
            error("invalidInput", "Built-in plugins don't run in frames"));
  EXPECT_EQ(refused("plugins_frame_origin", {{"pluginId", "dev.none"}}), error("notFound", "plugin dev.none not found"));
  ok("plugins_set_enabled", {{"pluginId", "galdrum.tobri.notes"}, {"enabled", false}});
  EXPECT_EQ(refused("plugins_frame_origin", {{"pluginId", "galdrum.tobri.notes"}}),
            error("invalidState", "Notes is turned off"));

  // Turned off, dev.a gives its slot up; the next new plug-in takes it.
  ok("plugins_set_enabled", {{"pluginId", "dev.a"}, {"enabled", false}});
  EXPECT_EQ(refused("plugins_frame_origin", {{"pluginId", "dev.a"}}), error("invalidState", "Plugin dev.a is turned off"));
  install("dev.c");
  EXPECT_EQ(origin("dev.c"), first);

  // All 16 held: a 17th is refused and the holders keep theirs.
  for (int i = 0; i < 14; ++i) {
    const std::string id = "dev.f" + std::to_string(i);
    install(id);
    EXPECT_EQ(origin(id), host_->frame_origin_of(static_cast<unsigned>(i + 2)));
  }
  install("dev.late");
  EXPECT_EQ(refused("plugins_frame_origin", {{"pluginId", "dev.late"}}),
            error("invalidState", "Too many plugins are open at once — remove one first"));
  EXPECT_EQ(origin("dev.b"), host_->frame_origin_of(1));
  EXPECT_EQ(origin("dev.f13"), host_->frame_origin_of(15));
}

TEST_F(FrameFiles, ASlotServesItsPluginsFilesWithTheFiveHeaders) {
  const fs::path dir = install("dev.a");
  write(dir / "index.html", "<p>hi</p>");
  write(dir / "app.JS", "x()");
  write(dir / "caf\xC3\xA9.png", "png");
  write(dir / "sub" / "style.css", "p{}");
  ASSERT_EQ(origin("dev.a"), host_->frame_origin_of(0));

  const fw::SchemeResponse page = get(0, "/index.html");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(sent_body(page), "<p>hi</p>");
  const std::string o = host_->frame_origin_of(0);
  EXPECT_EQ(page.headers,
            (fw::Headers{{"Content-Type", "text/html; charset=utf-8"},
                         {"Content-Security-Policy",
                          "default-src 'none'; script-src " + o + "/ 'wasm-unsafe-eval'; style-src " + o +
                              "/ 'unsafe-inline'; img-src " + o + "/ data: blob:; font-src " + o +
                              "/ data:; media-src " + o +
                              "/ blob:; connect-src 'none'; frame-src 'none'; worker-src 'none'; form-action 'none'; "
                              "base-uri 'none'"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Access-Control-Allow-Origin", "*"},
                         {"Cache-Control", "no-store"}}));

  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  const Case cases[] = {
      {"//index.html", 200, "text/html; charset=utf-8"},
      {"/app.JS", 200, "text/javascript; charset=utf-8"},
      {"/caf%C3%A9.png", 200, "image/png"},
      {"/sub/style.css", 200, "text/css; charset=utf-8"},
      {"/a%2Fb.js", 400, ""},
      {"/a%5Cb.js", 400, ""},
      {"/a%00.js", 400, ""},
      {"/a%zz.js", 400, ""},
      {"/a%4", 400, ""},
      {"/a%2fb.js", 400, ""},
      {"/a%5cb.js", 400, ""},
      {"/a%%2F.js", 400, ""},
      {"/a%", 400, ""},
      {"/caf%c3%a9.png", 200, "image/png"},
      {"/a%FF.js", 400, ""},
      {"/../secret.txt", 404, ""},
      {"/a//b.js", 404, ""},
      {"/a/./b.js", 404, ""},
      {"/C:/x.js", 404, ""},
      {"/" + std::string(198, 'a') + ".js", 404, ""},  // 201 bytes
      {"/README", 404, ""},
      {"/archive.zip", 404, ""},
      {"/file.", 404, ""},
      {"/", 404, ""},
      {"", 404, ""},
      {"/missing.html", 404, ""},
      {"/sub.html", 404, ""},
  };
  for (const Case& c : cases) {
    const fw::SchemeResponse r = get(0, c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status == 200) {
      EXPECT_EQ(r.headers.front().second, c.type) << c.path;
    } else {
      EXPECT_EQ(r.headers, (fw::Headers{{"Cache-Control", "no-store"}})) << c.path;
      EXPECT_EQ(sent_body(r), "") << c.path;
    }
  }
  fs::create_directories(dir / "sub.html");  // a folder with a served extension
  EXPECT_EQ(get(0, "/sub.html").status, 404);

  // A link inside the folder that points outside it is not followed out.
  write(env_.dir() / "secret.txt", "secret");
  fs::create_symlink(env_.dir() / "secret.txt", dir / "out.txt");
  EXPECT_EQ(get(0, "/out.txt").status, 404);
  fs::create_symlink(dir / "index.html", dir / "in.html");
  EXPECT_EQ(get(0, "/in.html").status, 200);
  fs::create_directory_symlink("sub", dir / "also");  // relative, to a folder inside
  const fw::SchemeResponse through = get(0, "/also/style.css");
  EXPECT_EQ(through.status, 200);
  EXPECT_EQ(sent_body(through), "p{}");

  EXPECT_EQ(get(0, "/index.html", "POST").status, 405);
  EXPECT_EQ(get(0, "/index.html", "HEAD").status, 405);
  EXPECT_EQ(get(4, "/index.html").status, 404);
  EXPECT_EQ(get(4, "/index.html", "POST").status, 405);

  // Removed, the plug-in's slot serves nothing.
  ok("plugins_uninstall", {{"pluginId", "dev.a"}});
  EXPECT_EQ(get(0, "/index.html").status, 404);
}

// A file swapped again and again with a link to a file outside the folder:
// whenever the file was resolved just before the link took its place, the
// link must not be followed by the open that serves it.
TEST_F(FrameFiles, AFileSwappedWithALinkOutServesNothingFromOutside) {
  const fs::path dir = install("dev.a");
  write(dir / "real.txt", "inside");
  write(env_.dir() / "secret.txt", "SECRET");
  ASSERT_EQ(origin("dev.a"), host_->frame_origin_of(0));
  fs::copy_file(dir / "real.txt", dir / "swap.txt");

  std::atomic<bool> stop{false};
  std::atomic<std::size_t> swaps{0};
  std::thread swapper([&] {
    const fs::path link = dir / "swap.link";
    const fs::path copy = dir / "swap.copy";
    while (!stop.load()) {
      std::error_code ignored;
      fs::create_symlink(env_.dir() / "secret.txt", link, ignored);
      fs::rename(link, dir / "swap.txt", ignored);
      fs::create_hard_link(dir / "real.txt", copy, ignored);
      fs::rename(copy, dir / "swap.txt", ignored);
      swaps.fetch_add(1);
    }
  });
  std::size_t inside = 0;
  std::size_t outside = 0;
  for (int i = 0; i < 20'000; ++i) {
    const fw::SchemeResponse r = get(0, "/swap.txt");
    if (r.status != 200) continue;
    const std::string body = sent_body(r);
    if (body == "inside") ++inside;
    if (body == "SECRET") ++outside;
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(outside, 0u) << inside << " served from inside, " << swaps.load() << " swaps";
  EXPECT_GT(inside, 0u);
}

// The plug-in's folder replaced after it was recorded, by a link to another
// folder or by another folder, each holding the same file: nothing is served
// from what took its place until the folder is recorded again.
TEST_F(FrameFiles, AFolderReplacedSinceItWasRecordedServesNothing) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& dir, const fs::path& other)> replace;
    std::function<void()> record_again;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& dir, const fs::path& other) { fs::rename(other, dir); },
       [&] {
         ok("plugins_set_enabled", {{"pluginId", "dev.a"}, {"enabled", false}});
         ok("plugins_set_enabled", {{"pluginId", "dev.a"}, {"enabled", true}});
         EXPECT_EQ(origin("dev.a"), host_->frame_origin_of(0));
       }},
      {"a link", [](const fs::path& dir, const fs::path& other) { fs::create_directory_symlink(other, dir); },
       [&] { ok("plugins_reload", {{"pluginId", "dev.a"}}); }},
  };
  const fs::path dir = install("dev.a");
  write(dir / "index.html", "first");
  ASSERT_EQ(origin("dev.a"), host_->frame_origin_of(0));
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = sent_body(get(0, "/index.html"));
    const std::string now = "round " + std::to_string(++round);
    const fs::path other = env_.dir() / ("other-" + std::to_string(round));
    write(other / "index.html", now);
    fs::copy_file(dir / "manifest.json", other / "manifest.json");
    fs::rename(dir, env_.dir() / ("moved-" + std::to_string(round)));
    c.replace(dir, other);
    ASSERT_EQ(read(dir / "index.html"), now);

    EXPECT_EQ(get(0, "/index.html").status, 404) << "was " << before;
    EXPECT_EQ(get(0, "/manifest.json").status, 404);
    // Asking for the slot's origin again records nothing.
    EXPECT_EQ(origin("dev.a"), host_->frame_origin_of(0));
    EXPECT_EQ(get(0, "/index.html").status, 404);

    c.record_again();
    const fw::SchemeResponse served = get(0, "/index.html");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(sent_body(served), now);
  }
}

// A build that deletes the plug-in's folder and makes it again at the same
// place: the new folder is not the recorded one, even on a file system that
// would give it the removed folder's inode number (ext4 does), and serves
// nothing until the plug-in is reloaded; then it serves its own files.
TEST_F(FrameFiles, AFolderDeletedAndMadeAgainServesNothingUntilAReload) {
  const fs::path dir = install("dev.a");
  write(dir / "index.html", "round 0");
  ASSERT_EQ(origin("dev.a"), host_->frame_origin_of(0));
  const std::string manifest = read(dir / "manifest.json");
  const fs::path resolved = fs::canonical(dir);
  auto inode_of = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
  };
  constexpr int kRounds = 8;
  int reused = 0;  // rounds whose new folder got the removed folder's inode number
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(get(0, "/index.html").status, 200);
    const std::uint64_t before = inode_of(dir);
    fs::remove_all(dir);
    write(dir / "manifest.json", manifest);
    write(dir / "index.html", "round " + std::to_string(round));
    if (inode_of(dir) == before) ++reused;

    const fw::SchemeResponse stale = get(0, "/index.html");
    EXPECT_EQ(stale.status, 404) << sent_body(stale) << (inode_of(dir) == before ? " (same inode number)" : "");
    EXPECT_EQ(get(0, "/manifest.json").status, 404);
    EXPECT_EQ(origin("dev.a"), host_->frame_origin_of(0));  // records nothing
    EXPECT_EQ(get(0, "/index.html").status, 404);

    ok("plugins_reload", {{"pluginId", "dev.a"}});
    const fw::SchemeResponse served = get(0, "/index.html");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(sent_body(served), "round " + std::to_string(round));
  }
  RecordProperty("rounds", kRounds);
  RecordProperty("inode_reused", reused);

  // What the app keeps open of the folder does not grow with the rounds, and
  // none of it goes to a process the app starts; a removed plug-in keeps none.
  const std::vector<bool> held = descriptors_naming(resolved);
  EXPECT_LE(held.size(), 1u);
  for (bool closed_on_exec : held) EXPECT_TRUE(closed_on_exec);
  ok("plugins_uninstall", {{"pluginId", "dev.a"}});
  EXPECT_EQ(descriptors_naming(resolved).size(), 0u);
}

TEST_F(FrameFiles, MediaMayComeFromTheDomainsOfAPluginThatMayPlayAudioAndUseTheNetwork) {
  const fs::path dir = install("dev.m", {{"permissions", {"network", "audio:play"}},
                                        {"network", {{"domains", {"a.example", "*.b.example"}}}}});
  write(dir / "index.html", "x");
  ASSERT_EQ(origin("dev.m"), host_->frame_origin_of(0));
  auto media_src = [&] {
    const std::string csp = get(0, "/index.html").headers.at(1).second;
    const auto from = csp.find("media-src ");
    return csp.substr(from, csp.find(';', from) - from);
  };
  const std::string o = host_->frame_origin_of(0);
  EXPECT_EQ(media_src(), "media-src " + o + "/ blob: https://a.example https://*.b.example");
  ok("plugins_set_grant", {{"pluginId", "dev.m"}, {"permission", "audio:play"}, {"state", "denied"}});
  EXPECT_EQ(media_src(), "media-src " + o + "/ blob:");

  EXPECT_EQ(frame_csp("http://qx-0.localhost", {}).rfind(
                "default-src 'none'; script-src http://qx-0.localhost/ 'wasm-unsafe-eval'; ", 0),
            0u);
}

TEST(FrameSchemes, EachSchemeNameIsItsSlot) {
  EXPECT_EQ(frame_slot_of_scheme("qx-0"), 0u);
  EXPECT_EQ(frame_slot_of_scheme("qx-15"), 15u);
  EXPECT_EQ(frame_slot_of_scheme("qx-16"), std::nullopt);
  EXPECT_EQ(frame_slot_of_scheme("qx-03"), std::nullopt);
  EXPECT_EQ(frame_slot_of_scheme("tobri"), std::nullopt);
}

}  // namespace
}  // namespace tobri::desktop
