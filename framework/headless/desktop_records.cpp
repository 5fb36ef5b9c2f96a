// The scripted desktop of the headless backend.
#include "framework/headless/desktop_records.h"

#include <algorithm>

namespace tobri::fw::headless {

// Works out the pointer, the idle time and the window stack for a time the caller passes in;
// nothing here advances on its own. step_at picks the step in force from the path, and position
// and idle time are both derived from it at each read. One non-recursive mutex guards all state,
// so step_at and idle_ms_locked expect it held, and a method that locks it must not call another
// that does. A pointer from step_at leads into path_ and must not outlive the lock.
const PointerStep* DesktopRecords::step_at(Instant now) const {
  const PointerStep* found = nullptr;
  for (const auto& step : path_) {
    if (step.at > now) break;
    found = &step;
  }
  return found;
}

PointerState DesktopRecords::pointer(Instant now) const {
  std::lock_guard lock(mutex_);
  const PointerStep* step = step_at(now);
  return step ? step->state : PointerState{};
}

uint64_t DesktopRecords::idle_ms(Instant now) const {
  std::lock_guard lock(mutex_);
  return idle_ms_locked(now);
}

InputSample DesktopRecords::input_sample(Instant now) const {
  std::lock_guard lock(mutex_);
  const PointerStep* step = step_at(now);
  return InputSample{step ? step->state : PointerState{}, idle_ms_locked(now)};
}

uint64_t DesktopRecords::idle_ms_locked(Instant now) const {
  Instant last = input_at_;
  // The later of the two inputs counts: with input_at_ at 0 ms and steps at 90 and 300, a read at
  // 240 takes the step at 90 and gives 150.
  if (const PointerStep* step = step_at(now); step && step->at > last) last = step->at;
  // The result is unsigned, so a `now` before the last input must give 0 here; a negative
  // difference would wrap to a huge number.
  if (now <= last) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
}

void DesktopRecords::set_path(std::vector<PointerStep> steps) {
  std::lock_guard lock(mutex_);
  path_ = std::move(steps);
}

void DesktopRecords::set_idle(Instant now, uint64_t ms) {
  std::lock_guard lock(mutex_);
  // With `now` at 1000 and `ms` at 300 this becomes 700, and steps at 800 and 1000 are erased
  // below. Left in place, the one at 1000 would make idle_ms_locked return 0. Steps after `now`
  // stay and count as input once they come.
  input_at_ = now - std::chrono::milliseconds(ms);
  // The path's steps that have come are older input than this.
  std::erase_if(path_, [&](const PointerStep& step) { return step.at <= now && step.at > input_at_; });
}

std::vector<DesktopWindow> DesktopRecords::windows() const {
  std::lock_guard lock(mutex_);
  return windows_;
}

void DesktopRecords::set_windows(std::vector<DesktopWindow> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
  // Keeps foreground_ either empty or naming a window of the stack, a rule set_foreground also
  // holds to.
  if (foreground_ && std::none_of(windows_.begin(), windows_.end(),
                                  [&](const DesktopWindow& w) { return w.id == *foreground_; })) {
    foreground_.reset();
  }
}

std::optional<ForegroundWindow> DesktopRecords::foreground() const {
  std::lock_guard lock(mutex_);
  if (!foreground_) return std::nullopt;
  for (const auto& window : windows_) {
    if (window.id == *foreground_) return ForegroundWindow{window.id, window.pid};
  }
  return std::nullopt;
}

bool DesktopRecords::set_foreground(std::optional<NativeWindowId> id) {
  std::lock_guard lock(mutex_);
  if (id && std::none_of(windows_.begin(), windows_.end(), [&](const DesktopWindow& w) { return w.id == *id; })) {
    return false;
  }
  foreground_ = id;
  return true;
}

// Each part comes from a getter that takes the lock itself, so this must be called without mutex_
// held.
Json DesktopRecords::to_json(Instant now) const {
  const PointerState at = pointer(now);
  Json windows = Json::array();
  for (const auto& window : this->windows()) windows.push_back(desktop_window_json(window));
  const auto front = foreground();
  return Json{{"pointer", {{"x", at.position.x}, {"y", at.position.y}, {"primaryDown", at.primary_down}}},
              {"idleMs", idle_ms(now)},
              {"windows", std::move(windows)},
              {"foreground", front ? Json(front->id) : Json(nullptr)}};
}

Result<DesktopWindow> desktop_window_from_json(const Json& json) {
  DesktopWindow w;
  try {
    // Thrown to land in the catch below, so a non-object, a missing required key and text in place
    // of a number all give the same message.
    if (!json.is_object()) throw std::invalid_argument("not an object");
    w.id = json.at("id").get<NativeWindowId>();
    w.frame = Rect{json.at("x").get<int32_t>(), json.at("y").get<int32_t>(), json.at("width").get<uint32_t>(),
                   json.at("height").get<uint32_t>()};
    // From here on a missing key takes its default, but a key that is present as null still
    // throws.
    w.class_name = json.value("class", std::string());
    w.pid = json.value("pid", int64_t{0});
    w.visible = json.value("visible", true);
    w.minimized = json.value("minimized", false);
    w.maximized = json.value("maximized", false);
    w.full_screen = json.value("fullScreen", false);
    w.sizing_border = json.value("resizable", true);
    w.tool = json.value("tool", false);
    w.click_through = json.value("clickThrough", false);
    w.cloaked = json.value("cloaked", false);
  } catch (const std::exception&) {
    return fail(ErrorCode::Other,
                "a window is {\"id\", \"x\", \"y\", \"width\", \"height\"} with optional \"class\", \"pid\", "
                "\"visible\", \"minimized\", \"maximized\", \"fullScreen\", \"resizable\", \"tool\", "
                "\"clickThrough\" and \"cloaked\"");
  }
  // Counted in bytes, not characters; exactly 256 still passes.
  if (w.class_name.size() > 256) return fail(ErrorCode::Other, "a window class has at most 256 bytes");
  return w;
}

Json desktop_window_json(const DesktopWindow& w) {
  return Json{{"id", w.id},
              {"class", w.class_name},
              {"x", w.frame.x},
              {"y", w.frame.y},
              {"width", w.frame.width},
              {"height", w.frame.height},
              {"pid", w.pid},
              {"visible", w.visible},
              {"minimized", w.minimized},
              {"maximized", w.maximized},
              {"fullScreen", w.full_screen},
              {"resizable", w.sizing_border},
              {"tool", w.tool},
              {"clickThrough", w.click_through},
              {"cloaked", w.cloaked}};
}

}  // namespace tobri::fw::headless
