// Registering with the session manager and following the end of the session.
#include "framework/gtk/session_client.h"

#include <cstdlib>

#include "framework/gtk/gerror.h"

namespace tobri::fw::gtk {
namespace {

// Registers the app with the session manager over D-Bus and reacts to the signals sent to its
// client object. start() must succeed first, as it yields the object path that the subscription
// and the answers use. on_signal then takes or drops the inhibitor and calls the owner back. A
// query is answered as soon as the callback returns, while the answer to the actual end is left to
// the destructor through ending_.
constexpr const char* kName = "org.gnome.SessionManager";
constexpr const char* kPath = "/org/gnome/SessionManager";
constexpr const char* kInterface = "org.gnome.SessionManager";
constexpr const char* kClientInterface = "org.gnome.SessionManager.ClientPrivate";
constexpr uint32_t kInhibitLogout = 1;
constexpr int kCallTimeoutMs = 5000;

}  // namespace

SessionClient::SessionClient(std::string app_id, std::string reason, std::function<void()> on_ending)
    : app_id_(std::move(app_id)), reason_(std::move(reason)), on_ending_(std::move(on_ending)) {}

SessionClient::~SessionClient() {
  if (bus_ == nullptr) return;
  // The subscription holds a bare `this`, so it has to go before the object does.
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  if (ending_) {
    // The app has saved: the session may go on ending. The answer leaves
    // before the process does.
    respond();
    // The answer is an asynchronous call that is only queued; the flush blocks until it is written
    // out.
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
  }
  g_object_unref(bus_);
}

bool SessionClient::start(std::string& error) {
  GError* failure = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
  if (bus_ == nullptr) {
    error = "no session bus: " + take_message(failure);
    return false;
  }
  const char* startup_id = std::getenv("DESKTOP_AUTOSTART_ID");
  // Without auto-start the call fails when no session manager runs, instead of launching one.
  GVariant* answer = g_dbus_connection_call_sync(
      bus_, kName, kPath, kInterface, "RegisterClient",
      g_variant_new("(ss)", app_id_.c_str(), startup_id != nullptr ? startup_id : ""), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &failure);
  // The id is for one start only; children must not reuse it.
  ::unsetenv("DESKTOP_AUTOSTART_ID");
  // bus_ is kept for the destructor to release, and the empty client_path_ makes registered()
  // false.
  if (answer == nullptr) {
    error = "no session manager: " + take_message(failure);
    return false;
  }
  const gchar* path = nullptr;
  // "&o" borrows the string from `answer`, so it is copied before the unref.
  g_variant_get(answer, "(&o)", &path);
  client_path_ = path;
  g_variant_unref(answer);
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kName, kClientInterface, nullptr, client_path_.c_str(),
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, this, nullptr);
  return true;
}

void SessionClient::inhibit() {
  // A query and the end that follows it both come here; a second inhibitor would overwrite the
  // first one's cookie.
  if (cookie_ != 0) return;
  GError* failure = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(
      bus_, kName, kPath, kInterface, "Inhibit", g_variant_new("(susu)", app_id_.c_str(), 0u, reason_.c_str(),
                                                                kInhibitLogout),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &failure);
  if (answer == nullptr) {
    // Failure is tolerated: the session ends without a shown reason, and cookie_ stays 0 so a
    // later call tries again.
    g_clear_error(&failure);
    return;
  }
  g_variant_get(answer, "(u)", &cookie_);
  g_variant_unref(answer);
}

void SessionClient::uninhibit() {
  if (cookie_ == 0) return;
  g_dbus_connection_call(bus_, kName, kPath, kInterface, "Uninhibit", g_variant_new("(u)", cookie_), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  // Cleared without waiting for a reply, so the next query can take a new inhibitor.
  cookie_ = 0;
}

void SessionClient::respond() {
  g_dbus_connection_call(bus_, kName, client_path_.c_str(), kClientInterface, "EndSessionResponse",
                         g_variant_new("(bs)", TRUE, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         nullptr, nullptr);
}

void SessionClient::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                              GVariant*, gpointer data) {
  auto* self = static_cast<SessionClient*>(data);
  if (g_strcmp0(signal, "QueryEndSession") == 0) {
    // The session may end; while this process saves, the inhibitor shows why
    // it has not yet. It goes with the process.
    self->inhibit();
    self->on_ending_();
    self->respond();
  } else if (g_strcmp0(signal, "EndSession") == 0) {
    // Answered once the app has saved, as the client goes.
    self->inhibit();
    // Set before the callback, so that a shutdown it starts already finds the answer owed.
    self->ending_ = true;
    self->on_ending_();
  } else if (g_strcmp0(signal, "Stop") == 0) {
    // Stop takes no inhibitor and sends no answer.
    self->on_ending_();
  } else if (g_strcmp0(signal, "CancelEndSession") == 0) {
    self->uninhibit();
  }
}

}  // namespace tobri::fw::gtk
