// Desktop notifications with action buttons. Reached as `app.notifications()`;
// a click on a notification or one of its buttons comes back to the handlers
// registered with on_action, on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

struct NotificationAction {
  std::string id;     // what the handler receives; not empty
  std::string label;  // the button's text
};

struct Notification {
  // Names the notification: one shown with the id of an earlier one replaces
  // it. None: the framework gives it an id of its own ("tobri-N"), which the
  // action handlers receive.
  std::optional<std::string> id;
  std::string title;  // the first line; not empty
  std::string body;   // the second line
  std::vector<NotificationAction> actions;  // the buttons, in order; ids distinct
  // The system plays no sound of its own for it: the app plays its own.
  bool silent = false;
};

// Receives a click: the notification's id and the action's id, which is ""
// for a click on the notification itself rather than one of its buttons.
using NotificationActionHandler =
    std::function<void(const std::string& notification_id, const std::string& action_id)>;

// The notifications of an application. Every call may come from any thread.
class Notifications {
 public:
  explicit Notifications(AppHandle app) : app_(std::move(app)) {}

  // Shows the notification (on the main thread, waited for) and returns
  // once the system has taken it. Fails when it is ill-formed (an empty title,
  // id, action id or label, two actions with one id), when the system refuses
  // it, or with EventLoopClosed once the loop has ended.
  Status notify(const Notification& notification) const;
  // Adds a handler for clicks; every handler sees every click, in the order
  // they were added, on the main thread. Returns the id to remove it with.
  // Handlers are dropped when the app shuts down.
  uint64_t on_action(NotificationActionHandler handler) const;
  void remove_action_handler(uint64_t id) const;

 private:
  AppHandle app_;
};

}  // namespace tobri::fw
