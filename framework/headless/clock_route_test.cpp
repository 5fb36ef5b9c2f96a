// The test clock over the control interface: both readings, an advance that
// answers once the timed tasks due on the way have run and their main-thread
// work is done, a step of the wall reading alone, refused steps, and no such
// routes on the real clocks.
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "framework/headless/testing/control_client.h"
#include "framework/notifications.h"

namespace tobri::fw {
namespace {

using headless::testing::HeadlessApp;
using std::chrono::milliseconds;

// The wall reading, in milliseconds, that the test clocks below start from; expected answers are
// written as sums on it, so the size of each step stays visible.
constexpr int64_t kWall = 1'700'000'000'000;

TEST(ClockRouteTest, OnTheRealClocksThereIsNoClockRoute) {
  HeadlessApp h;
  // A null as_test() marks a source that cannot be moved by hand. The bodies below are valid ones,
  // so a 404 can only come from the route table and not from a check of the body.
  EXPECT_EQ(h.handle().time()->as_test(), nullptr);
  h.run_with_client([&](const AppHandle&) {
    EXPECT_EQ(h.control("GET", "/control/clock").status, 404);
    EXPECT_EQ(h.control("POST", "/control/clock/advance", Json{{"ms", 10}}).status, 404);
    EXPECT_EQ(h.control("POST", "/control/clock/wall", Json{{"ms", 10}}).status, 404);
  });
}

TEST(ClockRouteTest, AnAdvanceAnswersAfterTheDueRunsAndWhatTheyDidOnTheMainThread) {
  auto time = std::make_shared<TestTime>(kWall);
  HeadlessApp h([&](Builder& builder) { builder.time_source(time); });
  std::atomic<int> runs{0};
  h.run_with_client([&](const AppHandle& app) {
    // The monotonic reading of a test clock starts at 0, whatever wall reading it was given.
    EXPECT_EQ(h.control("GET", "/control/clock").json(), (Json{{"monotonicMs", 0}, {"wallMs", kWall}}));
    // A turn on the blocking pool that shows a toast through the main thread.
    const TimedTask toasts = app.runtime().post_every(milliseconds(500), [&runs, app] {
      // The id is built from the new count, so the three turns show `turn-1`, `turn-2` and
      // `turn-3`.
      Notification toast;
      toast.id = "turn-" + std::to_string(++runs);
      toast.title = "turn";
      ASSERT_TRUE(app.notifications().notify(toast));
    }, RunOn::Blocking);

    const auto advanced = h.control("POST", "/control/clock/advance", Json{{"ms", 1500}});
    ASSERT_EQ(advanced.status, 200) << advanced.body;
    EXPECT_EQ(advanced.json(), (Json{{"monotonicMs", 1500}, {"wallMs", kWall + 1500}}));
    // Turns fall due at 500, 1000 and 1500 ms: one due exactly at the end of the step still runs.
    EXPECT_EQ(runs.load(), 3);
    // Read at once, without waiting: the answer to the advance came through the main thread behind
    // the toasts, so all three are already recorded.
    EXPECT_EQ(h.control("GET", "/control/notifications").json()["notifications"].size(), 3u);
    EXPECT_EQ(app.time()->now_ms(), kWall + 1500);

    // Zero is a valid step. It only reads the clock, and the turn already run at 1500 does not run
    // a second time.
    EXPECT_EQ(h.control("POST", "/control/clock/advance", Json{{"ms", 0}}).json()["monotonicMs"], 1500);
    EXPECT_EQ(runs.load(), 3);

    // The largest step: a day, of minutes.
    toasts.cancel();
    std::atomic<int> minutes{0};
    // The returned TimedTask is dropped here, and the count below shows that the task goes on
    // without it.
    app.runtime().post_every(std::chrono::minutes(1), [&minutes] { ++minutes; });
    EXPECT_EQ(h.control("POST", "/control/clock/advance", Json{{"ms", 86'400'000}}).json(),
              (Json{{"monotonicMs", 1500 + 86'400'000}, {"wallMs", kWall + 1500 + 86'400'000}}));
    // 86,400,000 / 60,000 = 1440. The first run is due at 61,500 ms and the last at the very end
    // of the step.
    EXPECT_EQ(minutes.load(), 1440);
    // Still 3 because the toasts were cancelled; otherwise the day would have added 172,800 turns
    // of 500 ms.
    EXPECT_EQ(runs.load(), 3);
  });
}

TEST(ClockRouteTest, AStepOfAnotherFormIsRefusedAndMovesNothing) {
  auto time = std::make_shared<TestTime>(kWall);
  HeadlessApp h([&](Builder& builder) { builder.time_source(time); });
  h.run_with_client([&](const AppHandle&) {
    // Wrong shapes, wrong types, and values just outside the range. The last number is the largest
    // uint64_t: read as int64_t it becomes -1, which the lower bound of 0 refuses.
    const Json bodies[] = {Json(),           Json::object(),         Json::array({1}),        Json{{"ms", -1}},
                           Json{{"ms", 1.5}}, Json{{"ms", "10"}},      Json{{"ms", nullptr}},   Json{{"ms", 86'400'001}},
                           Json{{"ms", 18446744073709551615ull}}};
    for (const Json& body : bodies) {
      const auto answer = h.control("POST", "/control/clock/advance", body);
      EXPECT_EQ(answer.status, 400) << body.dump();
      EXPECT_EQ(answer.json(), (Json{{"error", "the body must be {\"ms\": an integer from 0 to 86400000}"}}))
          << body.dump();
    }
    EXPECT_EQ(h.control("GET", "/control/clock").json(), (Json{{"monotonicMs", 0}, {"wallMs", kWall}}));
    // The path exists under POST alone, so another method gets 405 and not the 404 of an unknown
    // path.
    EXPECT_EQ(h.control("GET", "/control/clock/advance").status, 405);
  });
}

TEST(ClockRouteTest, AWallStepMovesTheWallReadingAloneAndRunsNothing) {
  auto time = std::make_shared<TestTime>(kWall);
  HeadlessApp h([&](Builder& builder) { builder.time_source(time); });
  std::atomic<int> runs{0};
  h.run_with_client([&](const AppHandle& app) {
    const TimedTask turns = app.runtime().post_every(milliseconds(500), [&runs] { ++runs; }, RunOn::Blocking);
    // A suspend of ten minutes: the waits on the monotonic reading are where they were.
    const auto stepped = h.control("POST", "/control/clock/wall", Json{{"ms", 600'000}});
    ASSERT_EQ(stepped.status, 200) << stepped.body;
    EXPECT_EQ(stepped.json(), (Json{{"monotonicMs", 0}, {"wallMs", kWall + 600'000}}));
    // Ten minutes hold 1200 periods of 500 ms, yet no turn ran: timed tasks wait on the monotonic
    // reading.
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(app.time()->now_ms(), kWall + 600'000);
    // An advance moves both readings by the same 500 ms, so the wall keeps its lead of 600,000 ms,
    // and the first turn falls due.
    EXPECT_EQ(h.control("POST", "/control/clock/advance", Json{{"ms", 500}}).json(),
              (Json{{"monotonicMs", 500}, {"wallMs", kWall + 600'500}}));
    EXPECT_EQ(runs.load(), 1);
    // The system's clock set back a day, the most one step takes.
    EXPECT_EQ(h.control("POST", "/control/clock/wall", Json{{"ms", -86'400'000}}).json(),
              (Json{{"monotonicMs", 500}, {"wallMs", kWall + 600'500 - 86'400'000}}));

    // Negative steps are valid here, so both ends are tried one past the limit. The largest
    // uint64_t matters more than above: read as int64_t it would be -1, a step this route accepts.
    const Json bodies[] = {Json(),           Json::object(),      Json{{"ms", 1.5}},         Json{{"ms", "10"}},
                           Json{{"ms", nullptr}}, Json{{"ms", 86'400'001}}, Json{{"ms", -86'400'001}},
                           Json{{"ms", 18446744073709551615ull}}, Json{{"ms", std::numeric_limits<int64_t>::min()}}};
    for (const Json& body : bodies) {
      const auto answer = h.control("POST", "/control/clock/wall", body);
      EXPECT_EQ(answer.status, 400) << body.dump();
      EXPECT_EQ(answer.json(), (Json{{"error", "the body must be {\"ms\": an integer from -86400000 to 86400000}"}}))
          << body.dump();
    }
    EXPECT_EQ(h.control("GET", "/control/clock").json(),
              (Json{{"monotonicMs", 500}, {"wallMs", kWall + 600'500 - 86'400'000}}));
    EXPECT_EQ(runs.load(), 1);
    turns.cancel();
  });
}

}  // namespace
}  // namespace tobri::fw
