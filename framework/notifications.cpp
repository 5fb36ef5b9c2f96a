// Notifications: their shared rules (ids, titles, actions), the ids the
// framework gives, the road to the backend's hook, and clicks handed to the
// registered handlers on the main thread.
#include "framework/notifications.h"

#include <cassert>
#include <set>

#include <fmt/format.h>

#include "core/base/text.h"
#include "framework/app_core.h"
#include "framework/log.h"

namespace tobri::fw {

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::notify(const Notification& notification) {
  // An absent id is fine and gets one made below; an id that is given but empty is an error.
  if (notification.id && notification.id->empty()) return fail(ErrorCode::Other, "a notification id may not be empty");
  if (notification.title.empty()) return fail(ErrorCode::Other, "a notification needs a title");
  Notification shown;
  // Relaxed order is enough, as the counter only has to give each call a different number. A call
  // refused further down has still used its number up.
  shown.id = notification.id ? *notification.id
                             : fmt::format("tobri-{}", next_notification_id_.fetch_add(1, std::memory_order_relaxed));
  shown.title = core::to_valid_utf8(notification.title);
  shown.body = core::to_valid_utf8(notification.body);
  shown.silent = notification.silent;
  std::set<std::string> ids;
  for (const auto& action : notification.actions) {
    if (action.id.empty()) return fail(ErrorCode::Other, "a notification action needs an id");
    if (action.label.empty()) {
      return fail(ErrorCode::Other, fmt::format("the notification action `{}` needs a label", action.id));
    }
    // insert reports false for an id already in the set. A click reaches the handlers with the
    // action's id alone, so two equal ids could not be told apart.
    if (!ids.insert(action.id).second) {
      return fail(ErrorCode::Other, fmt::format("the notification action `{}` is given twice", action.id));
    }
    shown.actions.push_back(NotificationAction{action.id, core::to_valid_utf8(action.label)});
  }
  // The lambda holds `shown` by reference, which relies on call_on_main returning only once it has
  // run. Shutdown is checked inside it, right before the backend is used.
  return call_on_main<Ok>([this, &shown]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    return backend_->notify_impl(shown);
  });
}

uint64_t AppCore::add_notification_handler(NotificationActionHandler handler) {
  std::lock_guard lock(notification_mutex_);
  // After shutdown a handler would keep the core alive for nothing.
  if (shut_down_) return 0;
  const uint64_t id = next_notification_handler_++;
  notification_handlers_.emplace(id, std::move(handler));
  return id;
}

void AppCore::remove_notification_handler(uint64_t id) {
  // Locals are destroyed in reverse order, so declaring this before the lock frees the handler
  // after the unlock. What the handler owns may run code of its own when it goes, and that code
  // may need this mutex.
  NotificationActionHandler removed;  // destroyed outside the lock
  std::lock_guard lock(notification_mutex_);
  const auto it = notification_handlers_.find(id);
  if (it == notification_handlers_.end()) return;
  removed = std::move(it->second);
  notification_handlers_.erase(it);
}

void AppCore::on_notification_action(const std::string& notification, const std::string& action) {
  assert(on_main_thread());
  // The handlers are copied under the lock and called without it, so one may add or remove
  // handlers while it runs. Such a change counts from the next click; a handler removed meanwhile
  // is still called in this round.
  std::vector<NotificationActionHandler> handlers;
  {
    std::lock_guard lock(notification_mutex_);
    for (const auto& [id, handler] : notification_handlers_) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) {
    // Caught for each handler separately, so that one that throws does not keep the rest from the
    // click.
    try {
      handler(notification, action);
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "a notification action handler failed: {}", e.what());
    }
  }
}

// --- handles ---------------------------------------------------------------------------------

Notifications AppHandle::notifications() const { return Notifications(*this); }

Status Notifications::notify(const Notification& notification) const { return app_.core().notify(notification); }
// The result is what remove_action_handler takes, or 0 when the app has shut down and nothing was
// registered.
uint64_t Notifications::on_action(NotificationActionHandler handler) const {
  return app_.core().add_notification_handler(std::move(handler));
}
void Notifications::remove_action_handler(uint64_t id) const { app_.core().remove_notification_handler(id); }

}  // namespace tobri::fw
