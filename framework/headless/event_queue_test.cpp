// A window's event queue: numbering, the bound, polls after a number, and
// the streams that send it.
#include "framework/headless/event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

// A stream as the server hands it over: what the queue did with it.
struct FakeStream final : Stream {
  void wake() override { ++wakes; }
  void close(std::string reason) override {
    closed = std::move(reason);
    gone = true;
  }
  bool ended() const override { return gone; }
  int wakes = 0;
  std::string closed;
  bool gone = false;
};

TEST(EventQueueTest, EachStreamGetsWhatCameAboveWhatItWasSent) {
  EventQueue queue(10);
  queue.push(event(1));
  queue.push(event(2));
  auto from_start = std::make_shared<FakeStream>();
  auto from_one = std::make_shared<FakeStream>();
  queue.add_stream(from_start, 0);
  queue.add_stream(from_one, 1);
  EXPECT_EQ(queue.next_for(from_one.get()), queue.after(1));
  EXPECT_FALSE(queue.next_for(from_one.get()));  // sent already
  EXPECT_EQ(queue.next_for(from_start.get()), queue.after(0));

  queue.push(event(3));
  queue.wake_streams();
  EXPECT_EQ(from_start->wakes, 1);
  EXPECT_EQ(from_one->wakes, 1);
  const auto third = queue.next_for(from_one.get());
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)["next"], 3);
  ASSERT_EQ((*third)["events"].size(), 1u);

  // A cleared queue sends nothing old; a stream not its own gets nothing.
  queue.clear();
  EXPECT_FALSE(queue.next_for(from_start.get()));
  FakeStream stranger;
  queue.push(event(4));
  EXPECT_FALSE(queue.next_for(&stranger));
  EXPECT_EQ((*queue.next_for(from_start.get()))["events"][0]["seq"], 4);

  const auto taken = queue.take_streams();
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_EQ(queue.stream_count(), 0u);
  EXPECT_FALSE(queue.next_for(from_start.get()));
}

// A page that reconnects again and again leaves no ended streams behind,
// and one window holds a bounded number of streams: the oldest gives way.
TEST(EventQueueTest, EndedStreamsAreDroppedAndTheOldestGivesWayPastTheBound) {
  EventQueue queue(10);
  std::vector<std::shared_ptr<FakeStream>> streams;
  for (int i = 0; i < 100; ++i) {
    streams.push_back(std::make_shared<FakeStream>());
    queue.add_stream(streams.back(), 0);
    streams.back()->gone = true;  // the page went
  }
  EXPECT_EQ(queue.stream_count(), 1u);
  queue.wake_streams();
  EXPECT_EQ(queue.stream_count(), 0u);
  for (const auto& stream : streams) EXPECT_EQ(stream->wakes, 0);

  streams.clear();
  for (std::size_t i = 0; i <= EventQueue::kStreamsKept; ++i) {
    streams.push_back(std::make_shared<FakeStream>());
    queue.add_stream(streams.back(), 0);
  }
  EXPECT_EQ(queue.stream_count(), EventQueue::kStreamsKept);
  EXPECT_EQ(streams.front()->closed, "a newer stream of this window took its place");
  for (std::size_t i = 1; i < streams.size(); ++i) EXPECT_FALSE(streams[i]->gone);
}

}  // namespace
}  // namespace tobri::fw::headless
