// The app as a client of the desktop's session manager (org.gnome.SessionManager
// on the session bus, which GNOME, Cinnamon, MATE and others speak): when the
// session is asked to end it holds a logout inhibitor with the app's reason
// while the process still runs, agrees to the end at once, and tells its
// owner. When the session then ends, it tells its owner and answers only as
// the client goes (at the backend's shutdown, after the app has saved and
// its event loop ended), as the session manager may end the process once it
// has the answer. GIO only; used on the main thread, whose GLib context
// receives the signals.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

namespace tobri::fw::gtk {

class SessionClient {
 public:
  SessionClient(std::string app_id, std::string reason, std::function<void()> on_ending);
  ~SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;

  // Registers with the session manager; false (with the reason in `error`)
  // when there is no session bus or no session manager on it.
  bool start(std::string& error);
  bool registered() const { return !client_path_.empty(); }

 private:
  static void on_signal(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* signal, GVariant* parameters, gpointer self);
  void inhibit();
  void uninhibit();
  void respond();

  bool ending_ = false;  // the session ends; the answer goes with the client
  const std::string app_id_;
  const std::string reason_;
  const std::function<void()> on_ending_;
  GDBusConnection* bus_ = nullptr;
  std::string client_path_;
  guint subscription_ = 0;
  uint32_t cookie_ = 0;
};

}  // namespace tobri::fw::gtk
