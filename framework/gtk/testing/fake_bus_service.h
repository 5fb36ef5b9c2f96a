// A D-Bus service of a test's own on the session bus (the private one that
// scripts/with-display.sh starts): its own thread, main context and
// connection, the objects the test gives registered, and its name owned.
// A test's fake holds one as its last member, so that the service stops
// before the state its callbacks use goes away.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tobri::fw::gtk::testing {

class FakeBusService {
 public:
  // An object path and the index of its interface in the service's XML.
  struct Object {
    const char* path;
    int interface_index;
  };

  // Serves `objects` through `vtable`, with `data` for its callbacks, and owns
  // `name`; returns once the name is owned or could not be.
  FakeBusService(const char* xml, std::vector<Object> objects, const GDBusInterfaceVTable* vtable, void* data,
                 const char* name)
      : xml_(xml), objects_(std::move(objects)), vtable_(vtable), data_(data), name_(name) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return owned_ || failed_; });
  }
  ~FakeBusService() {
    g_main_loop_quit(loop_);
    thread_.join();
  }
  FakeBusService(const FakeBusService&) = delete;
  FakeBusService& operator=(const FakeBusService&) = delete;

  bool up() const {
    std::lock_guard lock(mutex_);
    return owned_;
  }

 private:
  void run() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* connection =
        address == nullptr ? nullptr
                           : g_dbus_connection_new_for_address_sync(
                                 address,
                                 static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                 nullptr, nullptr, nullptr);
    g_free(address);
    guint owner = 0;
    if (connection != nullptr) {
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml_, nullptr);
      for (const Object& object : objects_) {
        g_dbus_connection_register_object(connection, object.path, info->interfaces[object.interface_index], vtable_,
                                          data_, nullptr, nullptr);
      }
      g_dbus_node_info_unref(info);
      owner = g_bus_own_name_on_connection(
          connection, name_, G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeBusService*>(self)->mark(true); },
          [](GDBusConnection*, const gchar*, gpointer self) { static_cast<FakeBusService*>(self)->mark(false); }, this,
          nullptr);
      g_main_loop_run(loop_);
    } else {
      mark(false);  // no bus: nothing to run, and a quit before a run would be lost
    }
    if (owner != 0) g_bus_unown_name(owner);
    if (connection != nullptr) {
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  void mark(bool owned) {
    std::lock_guard lock(mutex_);
    if (owned) owned_ = true;
    else failed_ = true;
    ready_.notify_all();
  }

  const char* const xml_;
  const std::vector<Object> objects_;
  const GDBusInterfaceVTable* const vtable_;
  void* const data_;
  const char* const name_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  bool owned_ = false;
  bool failed_ = false;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace tobri::fw::gtk::testing
