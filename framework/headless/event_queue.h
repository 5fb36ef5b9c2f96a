// One headless window's events on their way to its page: numbered per window
// (1, 2, ...), the newest ones kept (a bound), sent over the page's streams
// as they come or fetched by a long poll that asks for everything after the
// last number it saw. Not locked itself; the backend holds its window lock
// around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "framework/backend.h"
#include "framework/http_server.h"
#include "framework/scheme.h"

namespace tobri::fw::headless {

class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity) : capacity_(capacity) {}

  // Appends an event; returns its number.
  uint64_t push(const PageEvent& event);
  bool has_after(uint64_t after) const;
  // {"events": [{"seq", "event", "payload", "handlers"}...], "next": n}:
  // the kept events numbered above `after`, and the number of the last one
  // (`after` itself when there is none).
  Json after(uint64_t after) const;
  // Drops the kept events (the page went away); numbering goes on.
  void clear() { events_.clear(); }

  // A long poll waiting for events above `after`.
  struct Waiter {
    uint64_t id;
    uint64_t after;
    Responder responder;
  };
  void add_waiter(Waiter waiter) { waiters_.push_back(std::move(waiter)); }
  // Removes and returns the waiter with that id, if it still waits.
  std::optional<Waiter> take_waiter(uint64_t id);
  // Removes and returns every waiter.
  std::vector<Waiter> take_waiters();

  // The most streams one window holds: past it, a new one closes the oldest.
  static constexpr std::size_t kStreamsKept = 4;
  // A stream that sends the events above `after`, then above what it sent.
  // The streams that ended are dropped first; when kStreamsKept remain, the
  // oldest is closed and dropped.
  void add_stream(std::shared_ptr<Stream> stream, uint64_t after);
  // The stream's next batch, in after()'s form, which then counts as sent;
  // none when nothing came above what it sent, or when the stream is not
  // (or no longer) this queue's.
  std::optional<Json> next_for(const Stream* stream);
  // After a push: wakes every stream, dropping those that ended.
  void wake_streams();
  // Removes and returns every stream.
  std::vector<std::shared_ptr<Stream>> take_streams();
  std::size_t stream_count() const { return streams_.size(); }

 private:
  struct Entry {
    uint64_t seq;
    PageEvent event;
  };
  const std::size_t capacity_;
  uint64_t last_seq_ = 0;
  std::deque<Entry> events_;
  std::vector<Waiter> waiters_;
  struct Follower {
    std::shared_ptr<Stream> stream;
    uint64_t sent;
  };
  std::vector<Follower> streams_;  // oldest first
  void drop_ended_streams();
};

}  // namespace tobri::fw::headless
