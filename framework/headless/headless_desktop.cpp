// The headless backend's desktop: the scripted pointer, idle time, window
// stack and foreground window, and the control routes that script them.
#include <unistd.h>

#include <functional>

#include <fmt/format.h>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {
namespace {

// The app's own windows get ids of their own, with the top bit set, so they
// never meet a scripted window's id.
NativeWindowId own_window_id(const std::string& label) {
  // The OR sets bit 63, so the result is at least 2^63, while the windows route accepts scripted
  // ids only up to 2^63 - 1. One label gives the same id throughout a run, which lets
  // activate_window_impl() get back from an id to its label.
  return (std::hash<std::string>{}(label) | (uint64_t{1} << 63));
}

// Scripted times are taken from the app's clock, so a pointer path and the idle time move on with
// the app's time and not with the system's.
Instant now_of(BackendHost& host) { return host.app().time()->monotonic(); }

// A missing key passes, which makes the flag optional; a key that is there but holds null or 1
// fails.
bool is_flag(const Json& body, const char* key) { return !body.contains(key) || body.at(key).is_boolean(); }

}  // namespace

// The count goes up before the answer is worked out, so a read that fails counts too. The other
// counted reads below keep the same order.
Result<PointerState> HeadlessBackend::pointer_impl() {
  pointer_reads_.fetch_add(1);
  return desktop_.pointer(now_of(host()));
}

Result<uint64_t> HeadlessBackend::idle_ms_impl() {
  idle_reads_.fetch_add(1);
  return desktop_.idle_ms(now_of(host()));
}

Result<InputSample> HeadlessBackend::input_sample_impl() {
  input_sample_reads_.fetch_add(1);
  return desktop_.input_sample(now_of(host()));
}

// Each counter is loaded by itself, so a read on another thread can fall between two loads: the
// result is not one snapshot.
HeadlessBackend::DesktopReads HeadlessBackend::desktop_reads() const {
  return DesktopReads{pointer_reads_.load(), idle_reads_.load(), input_sample_reads_.load(), windows_reads_.load(),
                      foreground_reads_.load()};
}

Result<std::vector<DesktopWindow>> HeadlessBackend::desktop_windows_impl() {
  windows_reads_.fetch_add(1);
  std::vector<DesktopWindow> stack;
  {
    // The app's windows that show lie above the others, those always on top first.
    std::lock_guard lock(windows_mutex_);
    // Two passes over the same map put the windows in order. With A normal, B always on top and C
    // hidden, the stack is B, A, then the scripted windows. Within a pass the order is the map's
    // own, not the order in which windows were raised.
    for (const bool top : {true, false}) {
      for (const auto& [label, record] : windows_) {
        const WindowState& w = record.state;
        if (!w.visible || w.always_on_top != top) continue;
        DesktopWindow own;
        own.id = own_window_id(label);
        own.class_name = "tobri-galdrum";
        own.frame = Rect{w.position.x, w.position.y, w.size.width, w.size.height};
        own.pid = ::getpid();
        own.sizing_border = w.resizable;
        own.click_through = w.click_through;
        stack.push_back(std::move(own));
      }
    }
  }
  // Appended after the lock is released, so the app's part and the scripted part are read at
  // slightly different moments.
  for (auto& window : desktop_.windows()) stack.push_back(std::move(window));
  return stack;
}

Result<std::optional<ForegroundWindow>> HeadlessBackend::foreground_window_impl() {
  foreground_reads_.fetch_add(1);
  {
    std::lock_guard lock(windows_mutex_);
    // A focused window of the app wins over the scripted foreground, which is the answer only
    // while none of the app's windows has the focus.
    for (const auto& [label, record] : windows_) {
      if (record.state.focused) return std::optional<ForegroundWindow>(ForegroundWindow{own_window_id(label), ::getpid()});
    }
  }
  return desktop_.foreground();
}

// Finds out whose window the id names before anything is queued, so an unknown id fails at once.
// Ok means that the move is queued, not that it has happened.
Status HeadlessBackend::activate_window_impl(NativeWindowId id) {
  std::optional<std::string> own;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, record] : windows_) {
      // The hash cannot be turned back into a label, so each label is hashed and compared with the
      // id.
      if (own_window_id(label) == id) own = label;
    }
  }
  if (!own) {
    bool known = false;
    for (const auto& window : desktop_.windows()) known = known || window.id == id;
    if (!known) return fail(ErrorCode::WindowNotFound, fmt::format("no window {}", id));
  }
  // Focus moves on the main thread, where the app hears of it.
  const bool queued = post_impl([this, own, id] {
    // Works on copies of the label and the id, as the method may have returned by now. The status
    // of set_focus_impl() is dropped because the caller already has its answer.
    if (own) {
      (void)set_focus_impl(*own);
    } else {
      move_foreground(id);
    }
  });
  if (!queued) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  return Ok{};
}

// Labels are gathered under the lock and reported after it is released, since methods such as
// desktop_windows_impl() take windows_mutex_ too and code reached from a report could call them.
// The foreground is set before the reports, so whoever asks on hearing of one gets the new window.
// Without an id, no window is in the foreground.
void HeadlessBackend::move_foreground(std::optional<NativeWindowId> id) {
  std::vector<std::string> unfocused;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, record] : windows_) {
      if (record.state.focused) {
        record.state.focused = false;
        unfocused.push_back(label);
      }
    }
  }
  desktop_.set_foreground(id);
  for (const auto& label : unfocused) report(WindowEvent{label, WindowEventKind::Unfocused, {}, {}, 1.0, nullptr});
}

// Each POST handler checks its whole body before it changes the desktop, so a refused request
// leaves the earlier script in force. A successful one answers with the whole desktop.
void HeadlessBackend::add_desktop_control_routes() {
  add_control_route("GET", "/control/desktop", [this](ControlCall, Responder responder) {
    responder.respond(json_response(200, desktop_.to_json(now_of(host()))));
  });

  // The pointer, at once or along a path timed from now on the app's clock.
  add_control_route("POST", "/control/desktop/pointer", [this](ControlCall call, Responder responder) {
    const Json& body = call.body;
    // Read once, so that every step of a path and the answer count from the same instant.
    const Instant now = now_of(host());
    // Serves both forms of the body: a single point passes now, a path step passes its own time. A
    // malformed item gives an empty optional, and the caller words the error.
    auto step_of = [&](const Json& item, Instant at) -> std::optional<PointerStep> {
      if (!item.is_object() || !item.contains("x") || !item.contains("y") || !item.at("x").is_number_integer() ||
          !item.at("y").is_number_integer() || !is_flag(item, "primaryDown")) {
        return std::nullopt;
      }
      try {
        return PointerStep{at, PointerState{Point{item.at("x").get<int32_t>(), item.at("y").get<int32_t>()},
                                            item.value("primaryDown", false)}};
      } catch (const Json::exception&) {
        return std::nullopt;
      }
    };
    std::vector<PointerStep> steps;
    if (body.is_object() && body.contains("path")) {
      const Json& path = body.at("path");
      if (!path.is_array() || path.empty() || path.size() > kMaxPointerSteps) {
        return responder.respond(error_response(400, fmt::format("the path is a list of 1 to {} steps", kMaxPointerSteps)));
      }
      // Each afterMs counts from the start, not from the step before: 0, 100 and 250 put the steps
      // at now, now + 100 ms and now + 250 ms. Starting from 0 also refuses a negative first step,
      // while equal times pass.
      int64_t last = 0;
      for (const auto& item : path) {
        const auto after = item.is_object() ? item.find("afterMs") : item.end();
        if (after == item.end() || !after->is_number_integer() || after->get<int64_t>() < last ||
            after->get<int64_t>() > kMaxClockAdvanceMs) {
          return responder.respond(error_response(
              400, "each step has \"afterMs\": an integer from 0 to 86400000, not below the step before"));
        }
        last = after->get<int64_t>();
        auto step = step_of(item, now + std::chrono::milliseconds(last));
        if (!step) {
          return responder.respond(
              error_response(400, "a step is {\"afterMs\", \"x\", \"y\"} with an optional \"primaryDown\""));
        }
        steps.push_back(*step);
      }
    } else {
      auto step = step_of(body, now);
      if (!step) {
        return responder.respond(error_response(
            400, "the body is {\"x\", \"y\"} with an optional \"primaryDown\", or {\"path\": [steps]}"));
      }
      steps.push_back(*step);
    }
    // A single point arrives here as a path of one step at now, so both forms replace the earlier
    // path in the same way.
    desktop_.set_path(std::move(steps));
    responder.respond(json_response(200, desktop_.to_json(now)));
  });

  add_control_route("POST", "/control/desktop/idle", [this](ControlCall call, Responder responder) {
    const Json& body = call.body;
    // A negative number is not stored as unsigned and is refused here, before the conversion could
    // turn it into a huge value. The limit is 30 times 86400000 ms, which gives the 2592000000 in
    // the message.
    if (!body.is_object() || !body.contains("ms") || !body.at("ms").is_number_unsigned() ||
        body.at("ms").get<uint64_t>() > uint64_t{kMaxClockAdvanceMs} * 30) {
      return responder.respond(error_response(400, "the body is {\"ms\": integer from 0 to 2592000000}"));
    }
    const Instant now = now_of(host());
    desktop_.set_idle(now, body.at("ms").get<uint64_t>());
    responder.respond(json_response(200, desktop_.to_json(now)));
  });

  // The other programs' windows, replaced whole, topmost first.
  add_control_route("POST", "/control/desktop/windows", [this](ControlCall call, Responder responder) {
    const auto it = call.body.is_object() ? call.body.find("windows") : call.body.end();
    if (it == call.body.end() || !it->is_array() || it->size() > kMaxDesktopWindows) {
      return responder.respond(
          error_response(400, fmt::format("the body is {{\"windows\": [up to {} windows]}}", kMaxDesktopWindows)));
    }
    std::vector<DesktopWindow> windows;
    for (const auto& item : *it) {
      auto window = desktop_window_from_json(item);
      if (!window) return responder.respond(error_response(400, window.error().message));
      // Zero and any id with bit 63 set are refused, as that bit marks the app's own windows. 2^63
      // - 1 shifted right by 63 gives 0 and passes; 2^63 gives 1 and does not.
      if (window->id == 0 || (window->id >> 63) != 0) {
        return responder.respond(error_response(400, "a window id is from 1 to 2^63 - 1"));
      }
      windows.push_back(std::move(*window));
    }
    desktop_.set_windows(std::move(windows));
    responder.respond(json_response(200, desktop_.to_json(now_of(host()))));
  });

  // The user switches to another program's window (or to none): the app's
  // focused window loses the focus.
  add_control_route("POST", "/control/desktop/foreground", [this](ControlCall call, Responder responder) {
    const Json& body = call.body;
    // The key must be there even to choose no window: {"id": null} is accepted, an empty object is
    // not.
    if (!body.is_object() || !body.contains("id") || !(body.at("id").is_null() || body.at("id").is_number_unsigned())) {
      return responder.respond(error_response(400, "the body is {\"id\": a window's id, or null}"));
    }
    std::optional<NativeWindowId> id;
    if (!body.at("id").is_null()) id = body.at("id").get<NativeWindowId>();
    if (id) {
      bool known = false;
      // Only scripted windows are searched, so the id of one of the app's own windows gets a 404
      // here; activate_window_impl() accepts those.
      for (const auto& window : desktop_.windows()) known = known || window.id == *id;
      if (!known) return responder.respond(error_response(404, fmt::format("no window {}", *id)));
    }
    // Runs on the main thread because move_foreground() reports window events to the app. The
    // desktop is read after the move, so the answer shows the new foreground.
    answer_on_main(std::move(responder), [this, id] {
      move_foreground(id);
      return json_response(200, desktop_.to_json(now_of(host())));
    });
  });
}

}  // namespace tobri::fw::headless
