// Who listens to which event: the application's in-process listeners and the
// listeners that pages register through the event commands, and which of them
// an emitted event reaches. Thread-safe; it never calls a listener itself.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

// Where an event goes, or what a listener listens to. A page's window has one
// web view with the same label, so the labelled kinds all name that label.
struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // the labelled kinds only

  static EventTarget any() { return {Kind::Any, {}}; }
  static EventTarget app() { return {Kind::App, {}}; }
  static EventTarget labelled(std::string label) { return {Kind::AnyLabel, std::move(label)}; }
  // {"kind": "Any"|"AnyLabel"|"App"|"Window"|"Webview"|"WebviewWindow", "label": text}
  static std::optional<EventTarget> from_json(const Json& value);
};

// Whether a listener registered for `listener` receives an event sent to
// `emitted`: Any on either side matches everything, App matches App, and the
// labelled kinds match each other by label.
bool event_target_matches(const EventTarget& listener, const EventTarget& emitted);

// Letters, digits and - / : _ ; not empty.
bool is_valid_event_name(std::string_view name);

class EventBus {
 public:
  using Listener = std::function<void(const Json& payload)>;

  // What one emitted event reaches: in-process listeners in the order they
  // were registered, and per window (in order of first registration) the
  // page's handler numbers.
  struct Route {
    std::vector<Listener> listeners;
    std::vector<std::pair<std::string, std::vector<uint64_t>>> pages;
  };

  // An in-process listener; returns its id.
  uint64_t listen(std::string event, EventTarget target, Listener listener);
  // A listener of the page in `window`; `handler` is the page's own number
  // for its callback. Returns the listener's id.
  uint64_t listen_page(std::string window, std::string event, EventTarget target, uint64_t handler);
  // Removes an in-process listener. False when there was none.
  bool unlisten(uint64_t id);
  // Removes a listener of the page in `window`. False when that page has none with that id.
  bool unlisten_page(const std::string& window, uint64_t id);
  // Drops the page listeners of a window (its page went away).
  void forget_window(const std::string& window);
  // Whether the page in `window` listens to `event` at all.
  bool page_listens(const std::string& window, const std::string& event) const;
  void clear();

  Route route(const std::string& event, const EventTarget& to) const;

 private:
  struct AppListener {
    uint64_t id;
    std::string event;
    EventTarget target;
    Listener listener;
  };
  struct PageListener {
    uint64_t id;
    std::string window;
    std::string event;
    EventTarget target;
    uint64_t handler;
  };

  mutable std::mutex mutex_;  // guards everything below
  uint64_t next_id_ = 1;      // shared by both kinds, so an id names one listener
  std::vector<AppListener> app_;
  std::vector<PageListener> pages_;
};

}  // namespace tobri::fw
