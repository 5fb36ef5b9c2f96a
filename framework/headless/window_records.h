// What the headless backend keeps of window actions that have no visible
// effect without a window system, for the control interface: the windows
// destroyed (by the app, by a page or by the control interface) and the
// resize drags pages started.
#pragma once

#include <mutex>
#include <string>

#include "framework/types.h"

namespace tobri::fw::headless {

class WindowRecords {
 public:
  // Any thread.
  void destroyed(const std::string& label);
  void resize_drag(const std::string& label, std::string_view direction);
  // {"labels": [...]}, oldest first.
  Json destroyed_json() const;
  // {"drags": [{"label": text, "direction": "SouthEast"}]}, oldest first.
  Json resize_drags_json() const;

 private:
  mutable std::mutex mutex_;  // guards destroyed_, drags_
  Json destroyed_ = Json::array();
  Json drags_ = Json::array();
};

}  // namespace tobri::fw::headless
