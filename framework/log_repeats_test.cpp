// The rule of repeated failure lines against a real log file and a clock the
// test moves: the first line, then one a minute with the count, the end line,
// a failure that comes and goes every turn, and the start of a new run.
#include "framework/log_repeats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "framework/testing/log_capture.h"

namespace tobri::log {
namespace {

using std::chrono::seconds;

// The lines of `text` as "[LEVEL] message", without their date, time and
// target.
std::vector<std::string> messages(const std::string& text) {
  std::vector<std::string> out;
  std::string::size_type from = 0;
  for (auto end = text.find('\n'); end != std::string::npos; from = end + 1, end = text.find('\n', from)) {
    const std::string line = text.substr(from, end - from);
    auto at = std::string::npos;
    for (int part = 0; part < 3; ++part) at = line.find("][", at == std::string::npos ? 0 : at + 2);
    out.push_back(line.substr(at + 1));
  }
  return out;
}

class RepeatedFailureTest : public ::testing::Test {
 protected:
  // `turns` steps of `step` each; at each, a failure when `fails(turn)`, else
  // the end of one.
  template <class Fails>
  void run(int turns, seconds step, Fails fails) {
    for (int turn = 0; turn < turns; ++turn) {
      if (fails(turn)) {
        line_.failed("tick failed: {}", "disk full");
      } else {
        line_.ended();
      }
      now_ += step;
    }
  }
  std::vector<std::string> lines() const { return messages(log_.text()); }

  fw::testing::LogCapture log_;
  RepeatedFailure::Instant now_ = RepeatedFailure::Instant{} + std::chrono::hours(1);
  RepeatedFailure line_{Level::Error, "tobri_desktop_lib::test", "tick works again", [this] { return now_; }};
};

TEST_F(RepeatedFailureTest, AFailureOfTenMinutesWritesALineAMinuteWithTheCountAndOneAtItsEnd) {
  run(600, seconds(1), [](int) { return true; });
  line_.ended();
  std::vector<std::string> expected = {"[ERROR] tick failed: disk full"};
  for (int minute = 1; minute < 10; ++minute) {
    expected.push_back("[ERROR] tick failed: disk full (60 failures since the last such line)");
  }
  expected.push_back("[INFO] tick works again after 600 failures");
  EXPECT_EQ(lines(), expected);
  EXPECT_FALSE(line_.failing());
}

TEST_F(RepeatedFailureTest, AFailureThatComesAndGoesEveryTurnWritesTwoLinesAMinute) {
  run(180, seconds(1), [](int turn) { return turn % 2 == 0; });
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[ERROR] tick failed: disk full",
                         "[INFO] tick works again after 1 failure",
                         "[ERROR] tick failed: disk full (30 failures since the last such line)",
                         "[INFO] tick works again after 30 failures",
                         "[ERROR] tick failed: disk full (30 failures since the last such line)",
                         "[INFO] tick works again after 30 failures",
                     }));
}

TEST_F(RepeatedFailureTest, AnEndWithoutAFailureWritesNothingAndALaterRunStartsWithItsOwnLine) {
  line_.ended();
  EXPECT_TRUE(lines().empty());
  run(3, seconds(1), [](int turn) { return turn < 2; });
  now_ += std::chrono::hours(2);
  run(2, seconds(1), [](int turn) { return turn < 1; });
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[ERROR] tick failed: disk full",
                         "[INFO] tick works again after 2 failures",
                         "[ERROR] tick failed: disk full",
                         "[INFO] tick works again after 1 failure",
                     }));
}

// A count held back at the end of a short run goes into the next line.
TEST_F(RepeatedFailureTest, FailuresHeldBackWithinTheMinuteAreCountedIntoTheNextLine) {
  run(2, seconds(1), [](int turn) { return turn == 0; });  // a line and its end
  run(2, seconds(1), [](int turn) { return turn == 0; });  // held back: no line, so no end
  now_ += std::chrono::minutes(5);
  run(1, seconds(1), [](int) { return true; });
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "[ERROR] tick failed: disk full",
                         "[INFO] tick works again after 1 failure",
                         "[ERROR] tick failed: disk full (2 failures since the last such line)",
                     }));
}

// The message is made only for a line that is written.
struct Counted {
  std::atomic<int>* made;
};

}  // namespace
}  // namespace tobri::log

template <>
struct fmt::formatter<tobri::log::Counted> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const tobri::log::Counted& counted, Context& ctx) const {
    ++*counted.made;
    return fmt::formatter<std::string_view>::format("made", ctx);
  }
};

namespace tobri::log {
namespace {

TEST_F(RepeatedFailureTest, AMessageIsMadeOnlyForALineThatIsWritten) {
  std::atomic<int> made{0};
  for (int turn = 0; turn < 120; ++turn) {
    line_.failed("tick failed: {}", Counted{&made});
    now_ += seconds(1);
  }
  EXPECT_EQ(made.load(), 2);
}

}  // namespace
}  // namespace tobri::log
