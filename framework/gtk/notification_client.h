// Desktop notifications over D-Bus (org.freedesktop.Notifications on the
// session bus): showing one, replacing one shown before under the same id,
// and the clicks on it and its buttons (the ActionInvoked signal). GIO only;
// used on the main thread, whose GLib context receives the signals.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "framework/notifications.h"
#include "framework/types.h"

namespace tobri::fw::gtk {

class NotificationClient {
 public:
  // Receives a click: the notification's id and the action's id ("" for the
  // notification itself).
  using ActionHandler = std::function<void(const std::string& id, const std::string& action)>;

  // `app_icon` is a file URI or an icon name, `desktop_entry` the app's
  // desktop entry; either may be empty (not sent).
  NotificationClient(std::string app_name, std::string app_icon, std::string desktop_entry, ActionHandler on_action);
  ~NotificationClient();
  NotificationClient(const NotificationClient&) = delete;
  NotificationClient& operator=(const NotificationClient&) = delete;

  // Connects to the session bus on first use; waits for the server's answer.
  Status notify(const Notification& notification);

  // The action keys sent to the server: "default" for the notification
  // itself, "button:" and the action's id for a button.
  static std::string button_key(const std::string& action_id);
  // The action's id for a key the server sent back; none for a key this
  // client did not send.
  static std::optional<std::string> action_for_key(const std::string& key);

 private:
  Status connect();
  static void on_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters, gpointer self);

  const std::string app_name_;
  const std::string app_icon_;
  const std::string desktop_entry_;
  const ActionHandler on_action_;
  GDBusConnection* bus_ = nullptr;
  guint action_subscription_ = 0;
  guint closed_subscription_ = 0;
  std::map<std::string, uint32_t> server_ids_;  // our id -> the server's
  std::map<uint32_t, std::string> our_ids_;     // the server's id -> ours
};

}  // namespace tobri::fw::gtk
