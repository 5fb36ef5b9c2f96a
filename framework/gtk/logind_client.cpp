// Holding logind's shutdown delay inhibitor and following the shutdown.
#include "framework/gtk/logind_client.h"

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include "framework/gtk/gerror.h"

namespace tobri::fw::gtk {
namespace {

// Takes a delay lock on shutdown from logind over the system bus and passes logind's announcement
// of a shutdown on to the owner's callback. start() connects, subscribes and then calls inhibit(),
// which keeps the lock as a file descriptor; on_signal() runs the callback later. The lock holds
// until release() closes the descriptor, which the destructor does before it unsubscribes and
// drops the bus.
constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kInterface = "org.freedesktop.login1.Manager";
constexpr int kCallTimeoutMs = 5000;

}  // namespace

LogindClient::LogindClient(std::string who, std::string why, std::function<void()> on_shutdown)
    : who_(std::move(who)), why_(std::move(why)), on_shutdown_(std::move(on_shutdown)) {}

LogindClient::~LogindClient() {
  // Also right after a start() that failed midway: the descriptor is then still -1, and the bus
  // null or the subscription set without a lock.
  release();
  if (bus_ == nullptr) return;
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
  g_object_unref(bus_);
}

bool LogindClient::start(std::string& error) {
  GError* failure = nullptr;
  bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
  if (bus_ == nullptr) {
    error = "no system bus: " + take_message(failure);
    return false;
  }
  // Subscribed first, so that no announcement falls between the two.
  subscription_ = g_dbus_connection_signal_subscribe(bus_, kName, kInterface, "PrepareForShutdown", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, &on_signal, this, nullptr);
  return inhibit(error);
}

bool LogindClient::inhibit(std::string& error) {
  GError* failure = nullptr;
  GUnixFDList* fds = nullptr;
  // The descriptor travels beside the message: the "h" in the body is only an index into the list
  // in fds.
  GVariant* answer = g_dbus_connection_call_with_unix_fd_list_sync(
      bus_, kName, kPath, kInterface, "Inhibit",
      g_variant_new("(ssss)", "shutdown", who_.c_str(), why_.c_str(), "delay"), G_VARIANT_TYPE("(h)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &fds, nullptr, &failure);
  if (answer == nullptr) {
    error = "no inhibitor from logind: " + take_message(failure);
    return false;
  }
  gint32 index = -1;
  g_variant_get(answer, "(h)", &index);
  g_variant_unref(answer);
  if (fds != nullptr && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
    inhibitor_ = g_unix_fd_list_get(fds, index, &failure);  // a duplicate, ours to close
  }
  if (fds != nullptr) g_object_unref(fds);
  // Reached by a missing list, an index outside it and a failed duplication; only the last sets
  // failure.
  if (inhibitor_ < 0) {
    error = "logind answered no inhibitor: " + take_message(failure);
    return false;
  }
  return true;
}

void LogindClient::release() {
  if (inhibitor_ < 0) return;
  ::close(inhibitor_);
  inhibitor_ = -1;
}

void LogindClient::on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
  auto* self = static_cast<LogindClient*>(data);
  // g_variant_get needs a value of exactly the format's type, so any other body is dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  // False: a shutdown was called off. The app is already on its way out by
  // then (it quits at the announcement), so nothing is taken back.
  if (starting) self->on_shutdown_();
}

}  // namespace tobri::fw::gtk
