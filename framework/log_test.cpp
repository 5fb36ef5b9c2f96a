// Tests of the process-wide logger against real files: the line layout, UTC
// time, level filtering, the keep-one-file rule at its edges, the file's
// mode, nothing before init, the same line on standard output, and many
// writing threads.
#include "framework/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tobri::log {
namespace {

namespace fs = std::filesystem;

// The parts of "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", or nothing
// when the line has another shape.
struct Line {
  std::string target, level, message;
};
// Works through the line from left to right. The stamp and the opening bracket of the target take
// 23 characters, so in "[2024-01-02][03:04:05][t][INFO] m" the target is at 23, the level at 26
// and the message at 32.
std::optional<Line> parse_line(const std::string& line) {
  const std::string shape = "[dddd-dd-dd][dd:dd:dd][";
  if (line.size() < shape.size()) return std::nullopt;
  // A 'd' in the shape stands for any digit; other characters must match exactly. The size check
  // above keeps line[i] in range.
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
    if (!ok) return std::nullopt;
  }
  const std::size_t target_end = line.find("][", shape.size());
  // An empty target puts the "][" right at the end of the shape, and such a line is refused.
  if (target_end == std::string::npos || target_end == shape.size()) return std::nullopt;
  // The first "] " after the target closes the level, so a message may hold brackets of its own.
  const std::size_t level_end = line.find("] ", target_end + 2);
  if (level_end == std::string::npos) return std::nullopt;
  Line parts{line.substr(shape.size(), target_end - shape.size()),
             line.substr(target_end + 2, level_end - target_end - 2), line.substr(level_end + 2)};
  // The target was cut at the first "][", so a lone ']' could still be inside it.
  if (parts.target.find(']') != std::string::npos) return std::nullopt;
  for (const char* level : {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"}) {
    if (parts.level == level) return parts;
  }
  return std::nullopt;
}

// A file that is missing or cannot be opened reads as an empty string. Binary mode keeps every
// byte, since tests compare sizes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The newline at the end of the text adds no empty last line, so the size of the result is the
// number of log lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The logger belongs to the whole process, so a test must leave it shut down: an init while it is
// running is ignored, and the next test would write to this one's file.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the six X's, so it needs a string it can change.
    std::string tmpl = (fs::temp_directory_path() / "tobri-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The "logs" folder is not made here. The logger has to make it, and one test checks that it
    // is absent before init.
    file_ = dir_ / "logs" / "Tobri Galdrum.log";
  }
  void TearDown() override {
    // Also runs after tests that have already shut the logger down, so a second shutdown must do
    // no harm.
    shutdown();
    fs::remove_all(dir_);
  }
  // Standard output is off, so these tests see the file alone. The limit cases below are worked
  // out for the default of 40,000 bytes.
  void init_file(Level level = Level::Info, std::size_t max_bytes = 40000) {
    Config config;
    config.level = level;
    config.to_stdout = false;
    config.file = file_;
    config.max_file_bytes = max_bytes;
    init(config);
  }
  // Flushes first, so that the lines logged so far are in the file when it is read.
  std::vector<std::string> file_lines() {
    flush();
    return lines_of(read_file(file_));
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(LogTest, LineHasDateTimeTargetLevelAndMessage) {
  init_file(Level::Trace);
  error("tobri_desktop_lib::error", "command {} failed", "x");
  warn("tobri_desktop_lib::shell::pins", "w");
  info("tobri_desktop_lib", "opening database at {}", "/d");
  debug("tobri_desktop_lib::native", "d {}", 1);
  trace("tobri_desktop_lib", "t");

  const auto lines = file_lines();
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"tobri_desktop_lib::error", "ERROR", "command x failed"},
      {"tobri_desktop_lib::shell::pins", "WARN", "w"},
      {"tobri_desktop_lib", "INFO", "opening database at /d"},
      {"tobri_desktop_lib::native", "DEBUG", "d 1"},
      {"tobri_desktop_lib", "TRACE", "t"},
  };
  // Must stop the test when it fails, because the loop below uses the same index for both lists.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto parts = parse_line(lines[i]);
    ASSERT_TRUE(parts) << lines[i];
    EXPECT_EQ(parts->target, std::get<0>(expected[i]));
    EXPECT_EQ(parts->level, std::get<1>(expected[i]));
    EXPECT_EQ(parts->message, std::get<2>(expected[i]));
  }
}

TEST_F(LogTest, InfoLevelDropsDebugAndTrace) {
  init_file(Level::Info);
  EXPECT_FALSE(enabled(Level::Debug));
  EXPECT_FALSE(enabled(Level::Trace));
  EXPECT_TRUE(enabled(Level::Info));
  trace("t", "dropped");
  debug("t", "dropped");
  info("t", "kept 1");
  // The level has to hold for write() too, not just for the functions named after a level.
  write(Level::Debug, "t", "dropped");
  warn("t", "kept 2");
  error("t", "kept 3");

  const auto lines = file_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("[INFO] kept 1"), std::string::npos);
  EXPECT_NE(lines[1].find("[WARN] kept 2"), std::string::npos);
  EXPECT_NE(lines[2].find("[ERROR] kept 3"), std::string::npos);
}

TEST_F(LogTest, TimeIsUtcWhateverTheTimeZone) {
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may make the pointer from getenv invalid. Afterwards old_tz serves
  // only to tell whether TZ was set.
  const std::string saved = old_tz ? old_tz : "";
  ::setenv("TZ", "XYZ-14", 1);  // fourteen hours east of UTC
  ::tzset();

  init_file();
  // The logger's clock (std::time may run behind it by a tick at a second's edge).
  const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  // The line's own time must lie between these two readings. Comparing the stamps as text works
  // because they have a fixed width and run from year to second.
  const std::time_t before = now();
  info("t", "when");
  const std::time_t after = now();

  auto stamp = [](std::time_t t, bool utc) {
    std::tm tm{};
    utc ? ::gmtime_r(&t, &tm) : ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "[%Y-%m-%d][%H:%M:%S]", &tm);
    return std::string(buf);
  };
  const auto lines = file_lines();
  ASSERT_EQ(lines.size(), 1u);
  // The date part takes 12 characters and the time part 10.
  const std::string written = lines[0].substr(0, 22);
  EXPECT_GE(written, stamp(before, true));
  EXPECT_LE(written, stamp(after, true));
  // Compares the time of day alone: 03:00 UTC is 17:00 in this zone, on the same date, so the date
  // could not show the difference.
  EXPECT_NE(stamp(before, false).substr(12), stamp(before, true).substr(12));  // the zone did take

  // TZ is shared by the whole process. An unset TZ is not the same as an empty one, so it is unset
  // again if it was not there.
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST_F(LogTest, NothingIsWrittenOrCreatedBeforeInitOrAfterShutdown) {
  ::testing::internal::CaptureStdout();
  // Error is the most severe level, so if it is off, the others should be off too.
  EXPECT_FALSE(enabled(Level::Error));
  error("t", "too early");
  write(Level::Info, "t", "too early");
  flush();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(file_.parent_path()));

  init_file();
  info("t", "inside");
  shutdown();
  info("t", "too late");
  EXPECT_FALSE(enabled(Level::Error));
  // Read without a flush: shutdown itself must have put the accepted line in the file.
  const auto lines = lines_of(read_file(file_));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("inside"), std::string::npos);
}

TEST_F(LogTest, ASecondInitIsIgnored) {
  init_file();
  Config other;
  other.to_stdout = false;
  other.file = dir_ / "other.log";
  init(other);
  info("t", "where");
  EXPECT_EQ(file_lines().size(), 1u);
  // The line above is in the first file; the second configuration must not even create its own.
  EXPECT_FALSE(fs::exists(other.file));
}

// A file already holding `before` bytes receives a 34-byte line
// ("[YYYY-MM-DD][HH:MM:SS][t][INFO] m\n").
struct FillCase {
  std::size_t before;
  bool starts_anew;
};
class LogFileLimitTest : public LogTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(LogFileLimitTest, StartsAnewOnlyWhenANonEmptyFileWouldPassTheLimit) {
  const FillCase c = GetParam();
  fs::create_directories(file_.parent_path());
  // Gives exactly `before` bytes, the newline included. Zero is handled apart because before - 1
  // would wrap round to a huge length.
  const std::string old_text = c.before ? std::string(c.before - 1, 'x') + "\n" : std::string();
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // the logger starts.
  std::ofstream(file_, std::ios::binary) << old_text;

  init_file();
  info("t", "m");
  // The comma runs flush before the file is read.
  const std::string text = (flush(), read_file(file_));
  // 22 for date and time, 3 for "[t]", 6 for "[INFO]", and 3 for the space, the "m" and the
  // newline.
  const std::size_t line_size = 34;
  if (c.starts_anew) {
    ASSERT_EQ(text.size(), line_size);
  } else {
    ASSERT_EQ(text.size(), c.before + line_size);
    EXPECT_EQ(text.substr(0, c.before), old_text);
  }
  EXPECT_TRUE(parse_line(text.substr(text.size() - line_size, line_size - 1)));
}

// The number in each test's name comes from `before`, so two cases with the same `before` would
// clash.
INSTANTIATE_TEST_SUITE_P(Edges, LogFileLimitTest,
                         ::testing::Values(FillCase{39990, true},   // would reach 40,024
                                           FillCase{39967, true},   // would reach 40,001
                                           FillCase{39966, false},  // reaches exactly 40,000
                                           FillCase{0, false}),
                         [](const auto& info) { return "Holds" + std::to_string(info.param.before); });

TEST_F(LogTest, AnEmptyFileTakesAFirstLineOfAnyLength) {
  init_file();
  // Longer than the whole limit of 40,000. If the limit held for an empty file too, such a line
  // could never be written.
  const std::string huge(45000, 'h');
  info("t", "{}", huge);
  auto lines = file_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0].size(), 45000u);

  info("t", "after");  // the file is past the limit: this line starts a new one
  lines = file_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[INFO] after"), std::string::npos);
}

// The file is private whatever the umask: when it is made, when it starts
// anew, and when an older version left it readable by others.
TEST_F(LogTest, TheFileIsPrivate) {
  // This umask leaves the read bits of group and others in place, so a mode of 0600 has to come
  // from the logger.
  const mode_t old_umask = ::umask(022);
  // 07777 drops the file type from st_mode and keeps the permission bits with setuid, setgid and
  // sticky.
  const auto mode = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(file_.c_str(), &info), 0);
    return info.st_mode & 07777;
  };
  struct Case {
    std::string name;
    std::function<void()> before;
    std::function<void()> write;
    std::string gone;  // a line the file no longer holds
  };
  const std::vector<Case> cases = {
      {"made by the first line", [] {}, [] { info("t", "first"); }, ""},
      {"started anew past its limit", [] {},
       [] {
         // With its stamp and newline each of these lines takes 133 bytes, over the limit of 120.
         // The first goes into an empty file, the second starts the file anew.
         info("t", "{}", std::string(100, 'a'));
         info("t", "{}", std::string(100, 'b'));
       },
       std::string(100, 'a')},
      {"left 0644 by an older version",
       [&] {
         fs::create_directories(file_.parent_path());
         std::ofstream(file_) << "old line\n";
         fs::permissions(file_, fs::perms(0644), fs::perm_options::replace);
       },
       [] { info("t", "next"); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file; the last one then makes its own in before(), ahead of init.
    fs::remove(file_);
    c.before();
    init_file(Level::Info, 120);
    c.write();
    flush();
    EXPECT_EQ(mode(), 0600u);
    // An empty text is found at position 0 of any string, so a case without a lost line has to
    // skip this check.
    if (!c.gone.empty()) {
      EXPECT_EQ(read_file(file_).find(c.gone), std::string::npos);
    }
    // Without this the next case's init would be ignored.
    shutdown();
  }
  ::umask(old_umask);
}

TEST_F(LogTest, StandardOutputGetsTheSameLines) {
  // to_stdout keeps its default here, and the test needs that default to be on.
  Config config;
  config.file = file_;
  ::testing::internal::CaptureStdout();
  init(config);
  info("tobri_desktop_lib", "to both {}", 2);
  warn("tobri_desktop_lib::error", "and this");
  flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, read_file(file_));
  // Rules out that the two texts are equal only because both are empty.
  EXPECT_EQ(lines_of(out).size(), 2u);
}

TEST_F(LogTest, AFileThatCannotBeOpenedLeavesStandardOutput) {
  // A regular file in the path stops the folder from being made even for root, whom permission
  // bits would not stop.
  std::ofstream(dir_ / "blocker") << "a file where a folder should be";
  Config config;
  config.file = dir_ / "blocker" / "logs" / "x.log";
  ::testing::internal::CaptureStdout();
  init(config);
  info("t", "still here");
  flush();
  const auto lines = lines_of(::testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[WARN] could not open the log file"), std::string::npos);
  EXPECT_NE(lines[1].find("[INFO] still here"), std::string::npos);
}

// A folder or a FIFO where the file should be: the start is not held up
// (a FIFO no one reads is not waited on), the lines go to standard output,
// and what is there is left alone.
TEST_F(LogTest, AFolderOrFifoAtTheFileIsNotWaitedOnAndLeavesStandardOutput) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    fs::create_directories(file_.parent_path());
    // In the second round this clears away the folder left by the first, so that mkfifo finds the
    // name free.
    fs::remove_all(file_);
    if (fifo) {
      ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
    } else {
      ASSERT_TRUE(fs::create_directory(file_));
    }
    Config config;
    config.file = file_;
    ::testing::internal::CaptureStdout();
    init(config);
    info("t", "still here");
    flush();
    const auto lines = lines_of(::testing::internal::GetCapturedStdout());
    // Ends this round's logger, so that the next round's init takes effect.
    shutdown();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[WARN] could not open the log file " + file_.string() + ": "), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("[INFO] still here"), std::string::npos);
    // The type is read without opening the entry, so the check cannot itself wait on the FIFO.
    EXPECT_EQ(fs::symlink_status(file_).type(), fifo ? fs::file_type::fifo : fs::file_type::directory);
  }
}

constexpr int kThreads = 8;
constexpr int kLinesEach = 400;

// Returns once all 3,200 lines are logged and the threads joined. Threads share targets (0, 3 and
// 6 use worker0), and lines carry 40 to 89 dots, so pieces of two lines mixed together would show.
void write_from_threads() {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Takes t by value, since the loop goes on changing it while the thread runs.
    threads.emplace_back([t] {
      const std::string target = "tobri_desktop_lib::worker" + std::to_string(t % 3);
      for (int i = 0; i < kLinesEach; ++i) {
        info(target, "thread {} line {} {}", t, i, std::string(40 + i % 50, '.'));
      }
    });
  }
  for (auto& th : threads) th.join();
}

TEST_F(LogTest, ManyThreadsWriteWholeLinesAndLoseNone) {
  // A limit of 100 MB is far above what the threads write, so the file does not start anew and
  // every line can be counted.
  init_file(Level::Info, 100u * 1000 * 1000);
  write_from_threads();

  std::set<std::pair<int, int>> seen;
  for (const auto& line : file_lines()) {
    const auto parts = parse_line(line);
    ASSERT_TRUE(parts) << line;
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(parts->message.c_str(), "thread %d line %d", &t, &i), 2) << line;
    EXPECT_EQ(parts->target, "tobri_desktop_lib::worker" + std::to_string(t % 3));
    // Builds the message again from the two numbers read, so a lost or foreign piece in the dots
    // is noticed too.
    EXPECT_EQ(parts->message, fmt::format("thread {} line {} {}", t, i, std::string(40 + i % 50, '.')));
    EXPECT_TRUE(seen.emplace(t, i).second) << "twice: " << line;
  }
  // Repeats were ruled out above, so a smaller count means lost lines.
  EXPECT_EQ(seen.size(), std::size_t{kThreads * kLinesEach});
}

TEST_F(LogTest, ManyThreadsAcrossRestartsOfTheFileKeepItWholeAndSmall) {
  init_file();
  write_from_threads();  // about 400 KB: the file starts anew many times
  flush();
  EXPECT_LE(fs::file_size(file_), 40000u);
  const auto lines = file_lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) ASSERT_TRUE(parse_line(line)) << line;
  // Starting anew must not leave the old content beside the log as a second file.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace tobri::log
