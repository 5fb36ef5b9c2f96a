// The listener registry and the matching of event targets.
#include "framework/event_bus.h"

#include <algorithm>

namespace tobri::fw {
namespace {

// Defined by exclusion, so a kind added to the enum needs a label in from_json unless it is listed
// here.
bool is_labelled(EventTarget::Kind kind) {
  return kind != EventTarget::Kind::Any && kind != EventTarget::Kind::App;
}

}  // namespace

// None for anything ill-formed, including an unknown kind. Names must match exactly in case, and
// other members are ignored, such as a label given with "Any".
std::optional<EventTarget> EventTarget::from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto kind = value.find("kind");
  if (kind == value.end() || !kind->is_string()) return std::nullopt;
  // Refers into `value` without copying. The is_string() test above is what keeps get_ref from
  // throwing.
  const auto& name = kind->get_ref<const std::string&>();
  EventTarget target;
  if (name == "Any") {
    target.kind = Kind::Any;
  } else if (name == "App") {
    target.kind = Kind::App;
  } else if (name == "AnyLabel") {
    target.kind = Kind::AnyLabel;
  } else if (name == "Window") {
    target.kind = Kind::Window;
  } else if (name == "Webview") {
    target.kind = Kind::Webview;
  } else if (name == "WebviewWindow") {
    target.kind = Kind::WebviewWindow;
  } else {
    return std::nullopt;
  }
  if (is_labelled(target.kind)) {
    const auto label = value.find("label");
    if (label == value.end() || !label->is_string()) return std::nullopt;
    target.label = label->get<std::string>();
  }
  return target;
}

bool event_target_matches(const EventTarget& listener, const EventTarget& emitted) {
  using Kind = EventTarget::Kind;
  if (listener.kind == Kind::Any || emitted.kind == Kind::Any) return true;
  // Any is already dealt with, so App on one side needs App on the other. An event sent to App
  // does not reach a listener for Window "main".
  if (listener.kind == Kind::App || emitted.kind == Kind::App) return listener.kind == emitted.kind;
  // The kinds are not compared: an event to Window "main" reaches a listener for Webview "main".
  return listener.label == emitted.label;
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // The ranges are spelled out to admit ASCII only, whatever the locale. "notes:saved" passes,
  // while "notes saved" fails on its space.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

uint64_t EventBus::listen(std::string event, EventTarget target, Listener listener) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  app_.push_back({id, std::move(event), std::move(target), std::move(listener)});
  return id;
}

uint64_t EventBus::listen_page(std::string window, std::string event, EventTarget target, uint64_t handler) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  pages_.push_back({id, std::move(window), std::move(event), std::move(target), handler});
  return id;
}

bool EventBus::unlisten(uint64_t id) {
  Listener dropped;  // destroyed after the lock is released
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(app_.begin(), app_.end(), [id](const auto& l) { return l.id == id; });
  if (it == app_.end()) return false;
  // Moved out before the erase, so that what the callback captured is not destroyed under the
  // mutex. A destructor that called back into the bus would lock it twice.
  dropped = std::move(it->listener);
  app_.erase(it);
  return true;
}

bool EventBus::unlisten_page(const std::string& window, uint64_t id) {
  std::lock_guard lock(mutex_);
  // The window must match as well as the id, so one page cannot remove a listener of another.
  const auto it = std::find_if(pages_.begin(), pages_.end(),
                               [&](const auto& l) { return l.id == id && l.window == window; });
  if (it == pages_.end()) return false;
  pages_.erase(it);
  return true;
}

void EventBus::forget_window(const std::string& window) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const auto& l) { return l.window == window; });
}

bool EventBus::page_listens(const std::string& window, const std::string& event) const {
  std::lock_guard lock(mutex_);
  return std::any_of(pages_.begin(), pages_.end(),
                     [&](const auto& l) { return l.window == window && l.event == event; });
}

void EventBus::clear() {
  // Declared before the lock and so destroyed after it, as in unlisten.
  std::vector<AppListener> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(app_);
  pages_.clear();
}

// Returns copies of the callbacks, so the caller can run them without the mutex and they may call
// the bus themselves. A listener removed after this returns can therefore still get this event.
EventBus::Route EventBus::route(const std::string& event, const EventTarget& to) const {
  Route route;
  std::lock_guard lock(mutex_);
  for (const auto& l : app_) {
    if (l.event == event && event_target_matches(l.target, to)) route.listeners.push_back(l.listener);
  }
  for (const auto& l : pages_) {
    if (l.event != event || !event_target_matches(l.target, to)) continue;
    // Collects a window's handlers in one entry. If "main" registered handlers 5 and 7, the route
    // holds one pair, "main" with {5, 7}.
    auto window = std::find_if(route.pages.begin(), route.pages.end(),
                               [&](const auto& entry) { return entry.first == l.window; });
    if (window == route.pages.end()) {
      route.pages.push_back({l.window, {l.handler}});
    } else {
      window->second.push_back(l.handler);
    }
  }
  return route;
}

}  // namespace tobri::fw
