// The per-window event queue of the headless bridge.
#include "framework/headless/event_queue.h"

#include <algorithm>

namespace tobri::fw::headless {

// Numbers a window's events and hands them out from a bounded buffer to polls and streams. push
// appends and drops the oldest past the capacity, so with 3 kept and 5 pushed a reader at 0 gets 3
// to 5. A reader's place is just the last number it saw: polls bring theirs along, while streams
// have theirs stored in streams_ and moved on by next_for.
uint64_t EventQueue::push(const PageEvent& event) {
  events_.push_back({++last_seq_, event});
  while (events_.size() > capacity_) events_.pop_front();
  return last_seq_;
}

// The last entry has the highest number, so looking at it is enough.
bool EventQueue::has_after(uint64_t after) const { return !events_.empty() && events_.back().seq > after; }

Json EventQueue::after(uint64_t after) const {
  Json events = Json::array();
  uint64_t next = after;
  for (const auto& entry : events_) {
    if (entry.seq <= after) continue;
    events.push_back({{"seq", entry.seq},
                      {"event", entry.event.event},
                      {"payload", entry.event.payload},
                      {"handlers", entry.event.handlers}});
    next = entry.seq;
  }
  return Json{{"events", std::move(events)}, {"next", next}};
}

std::optional<EventQueue::Waiter> EventQueue::take_waiter(uint64_t id) {
  const auto it = std::find_if(waiters_.begin(), waiters_.end(), [id](const Waiter& w) { return w.id == id; });
  if (it == waiters_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the element.
  Waiter waiter = std::move(*it);
  waiters_.erase(it);
  return waiter;
}

std::vector<EventQueue::Waiter> EventQueue::take_waiters() {
  std::vector<Waiter> taken;
  taken.swap(waiters_);
  return taken;
}

void EventQueue::add_stream(std::shared_ptr<Stream> stream, uint64_t after) {
  // Done before the count, so an ended stream does not cost a live one its place.
  drop_ended_streams();
  if (streams_.size() >= kStreamsKept) {
    streams_.front().stream->close("a newer stream of this window took its place");
    streams_.erase(streams_.begin());
  }
  streams_.push_back({std::move(stream), after});
}

std::optional<Json> EventQueue::next_for(const Stream* stream) {
  const auto it = std::find_if(streams_.begin(), streams_.end(),
                               [stream](const Follower& f) { return f.stream.get() == stream; });
  if (it == streams_.end() || !has_after(it->sent)) return std::nullopt;
  Json batch = after(it->sent);
  // Moved on before the caller has the batch, so asking again gives nothing until a newer event is
  // pushed.
  it->sent = batch["next"].get<uint64_t>();
  return batch;
}

void EventQueue::wake_streams() {
  drop_ended_streams();
  for (const auto& follower : streams_) follower.stream->wake();
}

std::vector<std::shared_ptr<Stream>> EventQueue::take_streams() {
  std::vector<std::shared_ptr<Stream>> taken;
  for (auto& follower : streams_) taken.push_back(std::move(follower.stream));
  streams_.clear();
  return taken;
}

void EventQueue::drop_ended_streams() {
  std::erase_if(streams_, [](const Follower& f) { return f.stream->ended(); });
}

}  // namespace tobri::fw::headless
