// A window's event queue: numbering, the bound, and polls after a number.
#include "framework/headless/event_queue.h"

#include <gtest/gtest.h>

namespace tobri::fw::headless {
namespace {

PageEvent event(int n) { return PageEvent{"demo://n", Json(n), {1}}; }

TEST(EventQueueTest, GivesWhatCameAfterTheLastNumberSeen) {
  EventQueue queue(10);
  EXPECT_EQ(queue.after(0), (Json{{"events", Json::array()}, {"next", 0}}));
  EXPECT_EQ(queue.push(event(10)), 1u);
  EXPECT_EQ(queue.push(event(20)), 2u);
  EXPECT_TRUE(queue.has_after(1));
  EXPECT_FALSE(queue.has_after(2));

  const auto page = queue.after(1);
  ASSERT_EQ(page["events"].size(), 1u);
  EXPECT_EQ(page["events"][0], (Json{{"seq", 2}, {"event", "demo://n"}, {"payload", 20}, {"handlers", {1}}}));
  EXPECT_EQ(page["next"], 2);
  // Nothing new: the poll's own number comes back.
  EXPECT_EQ(queue.after(7)["next"], 7);
}

TEST(EventQueueTest, KeepsTheNewestEventsAndNumbersOnAfterAClear) {
  EventQueue queue(3);
  for (int i = 1; i <= 5; ++i) queue.push(event(i));
  const auto page = queue.after(0);
  ASSERT_EQ(page["events"].size(), 3u);
  EXPECT_EQ(page["events"][0]["seq"], 3);
  EXPECT_EQ(page["next"], 5);

  queue.clear();
  EXPECT_FALSE(queue.has_after(0));
  EXPECT_EQ(queue.push(event(6)), 6u);
}

TEST(EventQueueTest, HandsBackWaitersOnceEach) {
  EventQueue queue(3);
  queue.add_waiter({1, 0, Responder()});
  queue.add_waiter({2, 4, Responder()});
  ASSERT_TRUE(queue.take_waiter(2));
  EXPECT_FALSE(queue.take_waiter(2));
  const auto rest = queue.take_waiters();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].id, 1u);
  EXPECT_TRUE(queue.take_waiters().empty());
}

}  // namespace
}  // namespace tobri::fw::headless
