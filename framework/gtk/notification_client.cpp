// Notifications through org.freedesktop.Notifications.
#include "framework/gtk/notification_client.h"

#include <fmt/format.h>

namespace tobri::fw::gtk {
namespace {

// Shows notifications through blocking D-Bus calls and routes the server's signals back to the
// app. notify() connects on first use, sends the call and files the server's number under the
// app's id; on_signal() looks that number up to name the notification in the handler call. The two
// id maps mirror each other and have to change together: a replacement rewrites both entries and a
// close removes both.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kDefaultKey = "default";
constexpr const char* kButtonPrefix = "button:";
constexpr int kCallTimeoutMs = 10000;

// Takes ownership of the error: the text is copied before the error is freed, so the caller must
// not use it afterwards. Null is accepted.
std::string take_message(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

NotificationClient::NotificationClient(std::string app_name, std::string app_icon, std::string desktop_entry,
                                       ActionHandler on_action)
    : app_name_(std::move(app_name)),
      app_icon_(std::move(app_icon)),
      desktop_entry_(std::move(desktop_entry)),
      on_action_(std::move(on_action)) {}

// The subscriptions hold a bare pointer to this object, so they are dropped before the connection
// is released. Without a connection nothing was ever subscribed.
NotificationClient::~NotificationClient() {
  if (bus_ == nullptr) return;
  if (action_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, action_subscription_);
  if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, closed_subscription_);
  g_object_unref(bus_);
}

std::string NotificationClient::button_key(const std::string& action_id) { return kButtonPrefix + action_id; }

// An empty string and no value mean different things here: "default" gives the empty action,
// "button:stop" loses its seven-character prefix and gives "stop", and a bare "snooze" gives no
// value. The prefix keeps a button whose id is "default" apart from a click on the notification
// itself.
std::optional<std::string> NotificationClient::action_for_key(const std::string& key) {
  if (key == kDefaultKey) return std::string();
  if (key.rfind(kButtonPrefix, 0) == 0) return key.substr(std::char_traits<char>::length(kButtonPrefix));
  return std::nullopt;
}

// A failure leaves bus_ null, so the next notify() tries again; once connected, further calls
// return at once and do not subscribe twice.
Status NotificationClient::connect() {
  if (bus_ != nullptr) return Ok{};
  GError* error = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus_ == nullptr) return fail(ErrorCode::Io, "no session bus: " + take_message(error));
  action_subscription_ = g_dbus_connection_signal_subscribe(bus_, kName, kInterface, "ActionInvoked", kPath,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal,
                                                            this, nullptr);
  closed_subscription_ = g_dbus_connection_signal_subscribe(bus_, kName, kInterface, "NotificationClosed", kPath,
                                                            nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal,
                                                            this, nullptr);
  return Ok{};
}

Status NotificationClient::notify(const Notification& notification) {
  if (auto connected = connect(); !connected) return connected;
  const std::string id = notification.id.value_or("");
  uint32_t replaces = 0;
  // Zero asks the server for a new notification; a known id sends the earlier number so that one
  // is replaced.
  if (const auto it = server_ids_.find(id); it != server_ids_.end()) replaces = it->second;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // The list is flat, key then label, so entries must be added in pairs. One button "stop" gives
  // "default", "", "button:stop", "Stop".
  g_variant_builder_add(&actions, "s", kDefaultKey);
  g_variant_builder_add(&actions, "s", "");
  for (const auto& action : notification.actions) {
    g_variant_builder_add(&actions, "s", button_key(action.id).c_str());
    g_variant_builder_add(&actions, "s", action.label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  if (!desktop_entry_.empty()) {
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  }
  // Without it the server adds its own sound to the app's.
  if (notification.silent) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));

  GError* error = nullptr;
  // Blocks the calling thread for up to ten seconds. Signals wait for the main context, so a click
  // sent right after the answer is handled once notify() has returned and the maps know the
  // number. g_variant_new consumes both builders.
  GVariant* answer = g_dbus_connection_call_sync(
      bus_, kName, kPath, kInterface, "Notify",
      g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, app_icon_.c_str(), notification.title.c_str(),
                    notification.body.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  // Returning before the maps are touched keeps the earlier notification's entries valid when a
  // replacement fails.
  if (answer == nullptr) return fail(ErrorCode::Io, "the notification was not shown: " + take_message(error));
  uint32_t server_id = 0;
  g_variant_get(answer, "(u)", &server_id);
  g_variant_unref(answer);
  // The server may answer a replacement with another number. If "timer" moves from 41 to 44, entry
  // 41 must go, or the reverse map would keep a stale number for it.
  if (const auto old = server_ids_.find(id); old != server_ids_.end()) our_ids_.erase(old->second);
  server_ids_[id] = server_id;
  our_ids_[server_id] = id;
  return Ok{};
}

void NotificationClient::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* signal, GVariant* parameters, gpointer data) {
  auto* self = static_cast<NotificationClient*>(data);
  // The type is checked first because g_variant_get requires the format to match the value.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    uint32_t server_id = 0;
    const gchar* key = nullptr;
    // "&s" borrows the key from parameters, so it is not freed and must not outlive them.
    g_variant_get(parameters, "(u&s)", &server_id, &key);
    const auto it = self->our_ids_.find(server_id);
    // The signals also report other programs' notifications; numbers not filed here are ignored.
    if (it == self->our_ids_.end()) return;
    const auto action = action_for_key(key);
    if (!action) return;
    const std::string id = it->second;  // the handler may notify again
    self->on_action_(id, *action);
    return;
  }
  if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    uint32_t server_id = 0;
    uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &server_id, &reason);
    const auto it = self->our_ids_.find(server_id);
    if (it == self->our_ids_.end()) return;
    // This order matters: the app's id is read through the iterator, which the next erase
    // invalidates. A later notify() under that id then starts with zero again.
    self->server_ids_.erase(it->second);
    self->our_ids_.erase(it);
  }
}

}  // namespace tobri::fw::gtk
