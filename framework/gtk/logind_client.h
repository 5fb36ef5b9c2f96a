// The app as a client of systemd-logind (org.freedesktop.login1 on the system
// bus), which every desktop's shutdown and reboot go through: while the app
// runs it holds a delay inhibitor for shutdown with the app's reason, and
// when logind announces the shutdown (PrepareForShutdown with true) it tells
// its owner, which saves and quits. The inhibitor goes when this client does
// (at the backend's shutdown) or with the process; logind waits for it, at
// most as long as its own InhibitDelayMaxSec. GIO only; used on the main
// thread, whose GLib context receives the signal.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace tobri::fw::gtk {

class LogindClient {
 public:
  LogindClient(std::string who, std::string why, std::function<void()> on_shutdown);
  ~LogindClient();
  LogindClient(const LogindClient&) = delete;
  LogindClient& operator=(const LogindClient&) = delete;

  // Takes the inhibitor and follows the announcement; false (with the reason
  // in `error`) when there is no system bus or logind refuses the inhibitor.
  bool start(std::string& error);
  bool inhibiting() const { return inhibitor_ >= 0; }

 private:
  static void on_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters, gpointer self);
  bool inhibit(std::string& error);
  void release();

  const std::string who_;
  const std::string why_;
  const std::function<void()> on_shutdown_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  int inhibitor_ = -1;  // the delay lock: logind waits until it is closed
};

}  // namespace tobri::fw::gtk
