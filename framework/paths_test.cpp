// Tests of the per-user folders: which variable wins, what is ignored, what
// fails, and the private folder's checks on real folders in a temp folder.
#include "framework/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "framework/app.h"

namespace tobri::fw {
namespace {

namespace fs = std::filesystem;

// These are the variables that paths.cpp reads. One that it starts to read must be added here, or
// the value from the environment the tests run in would leak into the cases; one that a case sets
// without being listed would not be restored.
const char* const kVars[] = {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",
                             "XDG_CONFIG_HOME"};

// Sets the variables of one case and puts the old values back afterwards.
class EnvScope {
 public:
  // Clears every listed variable before setting those of the case, so a variable left out of the
  // map is unset for the code under test. The environment belongs to the whole process, so two
  // scopes must not overlap on different threads.
  explicit EnvScope(const std::map<std::string, std::string>& values) {
    for (const char* name : kVars) {
      const char* old = std::getenv(name);
      // The value is copied because the pointer from getenv need not survive the unsetenv below.
      // None is kept apart from an empty string so that the destructor can unset the one and set
      // the other back to "".
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Restoring in the destructor covers the early return of a failed ASSERT too.
  ~EnvScope() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

struct PathsCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::map<std::string, std::string> env;
  const char* app_data;
  const char* app_log;
  const char* runtime;  // a trailing "*" stands for "<id>-<uid>" (the temp folder fallback)
};

class ResolvePathsTest : public ::testing::TestWithParam<PathsCase> {};

TEST_P(ResolvePathsTest, PicksTheFolders) {
  const PathsCase& c = GetParam();
  EnvScope env(c.env);
  auto paths = resolve_paths("galdrum.tobri.desktop");
  ASSERT_TRUE(paths) << paths.error().message;
  std::string runtime = c.runtime;
  if (runtime.back() == '*') {
    runtime.replace(runtime.size() - 1, 1, "galdrum.tobri.desktop-" + std::to_string(::geteuid()));
  }
  EXPECT_EQ(paths->app_data, fs::path(c.app_data));
  EXPECT_EQ(paths->app_log, fs::path(c.app_log));
  EXPECT_EQ(paths->runtime, fs::path(runtime));
}

// Relative and empty XDG values must give the same folders as unset ones. The last case shows that
// HOME is needed only as a fall-back: with both the data and state variables set, nothing asks for
// it, and the runtime folder falls back to the temp folder, not to HOME.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvePathsTest,
    ::testing::Values(
        PathsCase{"XdgWins",
                  {{"HOME", "/home/u"},
                   {"XDG_DATA_HOME", "/x/data"},
                   {"XDG_STATE_HOME", "/x/state"},
                   {"XDG_RUNTIME_DIR", "/run/user/1000"}},
                  "/x/data/galdrum.tobri.desktop",
                  "/x/state/galdrum.tobri.desktop/logs",
                  "/run/user/1000/galdrum.tobri.desktop"},
        PathsCase{"HomeOnly",
                  {{"HOME", "/home/u"}},
                  "/home/u/.local/share/galdrum.tobri.desktop",
                  "/home/u/.local/state/galdrum.tobri.desktop/logs",
                  "/tmp/*"},
        PathsCase{
            "RelativeXdgIsIgnored",
            {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "./state"}, {"XDG_RUNTIME_DIR", "run"}},
            "/home/u/.local/share/galdrum.tobri.desktop",
            "/home/u/.local/state/galdrum.tobri.desktop/logs",
            "/tmp/*"},
        PathsCase{"EmptyXdgIsIgnored",
                  {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", ""}, {"XDG_RUNTIME_DIR", ""}},
                  "/home/u/.local/share/galdrum.tobri.desktop",
                  "/home/u/.local/state/galdrum.tobri.desktop/logs",
                  "/tmp/*"},
        PathsCase{"TmpdirForRuntime",
                  {{"HOME", "/home/u"}, {"TMPDIR", "/var/tmp/me"}},
                  "/home/u/.local/share/galdrum.tobri.desktop",
                  "/home/u/.local/state/galdrum.tobri.desktop/logs",
                  "/var/tmp/me/*"},
        PathsCase{"NoHomeButXdg",
                  {{"XDG_DATA_HOME", "/x/data"}, {"XDG_STATE_HOME", "/x/state"}},
                  "/x/data/galdrum.tobri.desktop",
                  "/x/state/galdrum.tobri.desktop/logs",
                  "/tmp/*"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each environment leaves the data or the state folder without an absolute base. With only
// XDG_DATA_HOME the data folder resolves and the state folder fails; with XDG_STATE_HOME and a
// runtime folder it is the data folder that fails.
TEST(ResolvePaths, FailsWithoutHomeOrXdg) {
  for (const auto& env : std::vector<std::map<std::string, std::string>>{
           {},
           {{"HOME", "relative/home"}},
           {{"XDG_DATA_HOME", "/x/data"}},  // the state folder still needs HOME
           {{"XDG_STATE_HOME", "/x/state"}, {"XDG_RUNTIME_DIR", "/run/user/1"}}}) {
    EnvScope scope(env);
    auto paths = resolve_paths("galdrum.tobri.desktop");
    ASSERT_FALSE(paths);
    EXPECT_NE(paths.error().message.find("HOME"), std::string::npos) << paths.error().message;
  }
}

// HOME is valid here, so only the identifier can cause the failure. Joined to the base, ".." would
// climb out of it and "/abs" would replace it altogether, since an absolute right-hand side wins
// in a path join.
TEST(ResolvePaths, RefusesIdentifiersThatAreNoFolderName) {
  EnvScope env(std::map<std::string, std::string>{{"HOME", "/home/u"}});
  for (const char* id : {"", ".", "..", "a/b", "/abs"}) EXPECT_FALSE(resolve_paths(id)) << id;
}

class PrivateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place with the name it made, so it needs a writable string,
    // and root_ can be set only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "tobri-paths-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  // Uses lstat so that a symbolic link is not followed, and keeps the set-id and sticky bits in
  // the result so that a stray one fails the comparison.
  static mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(PrivateDirTest, ResolvingCreatesNothing) {
  // Both bases point into the empty root, so a folder created for the data, the log or the runtime
  // path would show up there.
  EnvScope env(std::map<std::string, std::string>{{"HOME", root_.string()}, {"TMPDIR", root_.string()}});
  ASSERT_TRUE(resolve_paths("galdrum.tobri.desktop"));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(PrivateDirTest, CreatesTheFolderWithOwnerOnlyModeWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{0777}}) {  // 0777 would leave a new folder with no bits at all
    const fs::path dir = root_ / ("run-" + std::to_string(mask));
    // The umask belongs to the process, so it is put back before the assertions: a failed ASSERT
    // returns at once and would leave the later tests with it. The mask is part of the folder's
    // name, which gives each round a folder that does not exist yet.
    const mode_t old = ::umask(mask);
    auto made = ensure_private_dir(dir);
    ::umask(old);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(mode_of(dir), 0700u) << "umask " << mask;
    ASSERT_TRUE(ensure_private_dir(dir));  // a second call accepts it as it is
    EXPECT_EQ(mode_of(dir), 0700u);
  }
}

TEST_F(PrivateDirTest, CreatesMissingParents) {
  // Two levels are missing, so the first mkdir fails with ENOENT and the folder is made by the
  // second, after its parents. Only the last folder is promised to be private; the parents get the
  // usual modes.
  const fs::path dir = root_ / "a" / "b" / "run";
  auto made = ensure_private_dir(dir);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(PrivateDirTest, RefusesWhatOthersCouldReachOrSwap) {
  const fs::path open_dir = root_ / "open";
  ASSERT_EQ(::mkdir(open_dir.c_str(), 0700), 0);
  // chmod sets the exact mode, whereas the mode given to mkdir is cut down by the umask and might
  // lose the very bits the test needs.
  ASSERT_EQ(::chmod(open_dir.c_str(), 0755), 0);
  const fs::path group_dir = root_ / "group";
  ASSERT_EQ(::mkdir(group_dir.c_str(), 0700), 0);
  // 0710 leaves 0010 under the mask 077: a single search bit for the group is enough to be
  // refused.
  ASSERT_EQ(::chmod(group_dir.c_str(), 0710), 0);
  const fs::path target = root_ / "target";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  // The target is itself an owner-only folder, so following the link would make the call succeed;
  // the refusal must come from the link.
  const fs::path link = root_ / "link";
  fs::create_directory_symlink(target, link);
  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";

  for (const fs::path& p : {open_dir, group_dir, link, file}) {
    auto made = ensure_private_dir(p);
    EXPECT_FALSE(made) << p;
  }
  EXPECT_EQ(mode_of(open_dir), 0755u);  // refused, not repaired
  EXPECT_EQ(mode_of(group_dir), 0710u);
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(PrivateDirTest, RefusesAFolderOfAnotherUser) {
  // Only a privileged process can give a folder to another user, so the ownership check cannot be
  // set up otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const fs::path theirs = root_ / "theirs";
  ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  auto made = ensure_private_dir(theirs);
  ASSERT_FALSE(made);
  // The mode is 0700 and would pass, and the message confirms that it was the owner check that
  // refused.
  EXPECT_NE(made.error().message.find("another user"), std::string::npos) << made.error().message;
}

// The download folder from user-dirs.dirs: the forms a line may take, the
// config folder it is read from, and the fall-back.
TEST_F(PrivateDirTest, FindsTheDownloadFolderAsXdgUserDirDoes) {
  const std::string home = (root_ / "home").string();
  const std::string config = (root_ / "config").string();
  // Opening the stream truncates the file, so each case sees only its own text. The stream is a
  // temporary that closes at the end of the statement, before downloads_dir reads the file.
  auto write_dirs = [](const fs::path& folder, const std::string& text) {
    fs::create_directories(folder);
    std::ofstream(folder / "user-dirs.dirs") << text;
  };
  // Folds success and failure into one string, so an unexpected error appears with its message in
  // the failed comparison.
  auto found = [] {
    auto dir = downloads_dir();
    return dir ? dir->string() : "error: " + dir.error().message;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // A line of the wrong form is skipped and does not cancel an earlier good one: after "/a", the
  // relative "dl" leaves "/a" standing. "$HOMEdl" is skipped because "$HOME" must be followed by a
  // slash or by nothing, and "$HOME/" yields the home folder without the trailing slash. The
  // "absolute" case has no newline at its end, so the last line must count without one.
  const Case cases[] = {
      {"no line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", home + "/Downloads"},
      {"under home", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Hämtningar\"\n", home + "/Hämtningar"},
      {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/dl\"", "/srv/dl"},
      {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home},
      {"escaped quote", "  XDG_DOWNLOAD_DIR = \"$HOME/my \\\"dl\\\"\"\n", home + "/my \"dl\""},
      {"last wins", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
      {"relative ignored", "XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"dl\"\n", "/a"},
      {"other variable ignored", "XDG_DOWNLOAD_DIR=\"$HOMEdl\"\n", home + "/Downloads"},
      {"unquoted ignored", "XDG_DOWNLOAD_DIR=/x\n", home + "/Downloads"},
  };
  for (const Case& c : cases) {
    EnvScope env({{"HOME", home}, {"XDG_CONFIG_HOME", config}});
    write_dirs(config, c.text);
    EXPECT_EQ(found(), c.expected) << c.name;
  }
  {
    EnvScope env(std::map<std::string, std::string>{{"HOME", home}});  // no XDG_CONFIG_HOME: $HOME/.config
    write_dirs(fs::path(home) / ".config", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
    EXPECT_EQ(found(), home + "/dl");
  }
  {
    EnvScope env({{"HOME", home}, {"XDG_CONFIG_HOME", "relative"}});  // ignored: $HOME/.config
    // Relies on the file the block above wrote under $HOME/.config; the one in the config folder
    // still holds the last case's text and must not be read.
    EXPECT_EQ(found(), home + "/dl");
  }
  {
    EnvScope env(std::map<std::string, std::string>{{"HOME", "relative"}});
    // A found folder is absolute and starts with a slash, so this prefix can only come from the
    // error branch of found.
    EXPECT_EQ(found().substr(0, 6), "error:");
  }
}

}  // namespace
}  // namespace tobri::fw
