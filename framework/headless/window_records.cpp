// The headless record of destroyed windows and resize drags.
#include "framework/headless/window_records.h"

namespace tobri::fw::headless {

// Appends window events to two JSON arrays and returns copies of them under one mutex, so later
// events don't change an answer already given.
void WindowRecords::destroyed(const std::string& label) {
  std::lock_guard lock(mutex_);
  destroyed_.push_back(label);
}

// Repeated drags of one window each add an entry; nothing is merged or trimmed.
void WindowRecords::resize_drag(const std::string& label, std::string_view direction) {
  std::lock_guard lock(mutex_);
  drags_.push_back(Json{{"label", label}, {"direction", direction}});
}

Json WindowRecords::destroyed_json() const {
  std::lock_guard lock(mutex_);
  return Json{{"labels", destroyed_}};
}

Json WindowRecords::resize_drags_json() const {
  std::lock_guard lock(mutex_);
  return Json{{"drags", drags_}};
}

}  // namespace tobri::fw::headless
