// One headless window's events on their way to its page: numbered per window
// (1, 2, ...), the newest ones kept (a bound), fetched by a long poll that
// asks for everything after the last number it saw. Not locked itself; the
// backend holds its window lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "framework/backend.h"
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

 private:
  struct Entry {
    uint64_t seq;
    PageEvent event;
  };
  const std::size_t capacity_;
  uint64_t last_seq_ = 0;
  std::deque<Entry> events_;
  std::vector<Waiter> waiters_;
};

}  // namespace tobri::fw::headless
