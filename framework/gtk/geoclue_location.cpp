// The GeoClue client: one request, one thread, one private bus connection.
#include "framework/gtk/geoclue_location.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "framework/guarded.h"

namespace tobri::fw::gtk {
namespace {

// Turns GeoClue's signal-based protocol into one blocking call on a worker thread. locate starts
// that thread, which sets up a main context of its own and runs a Session in it. The session
// connects, obtains a client, sets it up, starts it, waits for the first signal and then reads the
// location object that the signal names. The end of the request fires a cancellable shared with
// the thread, which breaks off both the bus calls and the wait. Destroying the session stops a
// started client and closes the connection.
constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManager = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClient = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocation = "org.freedesktop.GeoClue2.Location";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Each bus call's own bound; the request's limit cancels sooner.
constexpr int kCallTimeoutMs = 30'000;

// Owns the error a GLib call may fill in. GLib wants the pointer null on entry, so one object
// serves several calls only as long as the earlier ones succeeded.
struct GErrorText {
  GError* error = nullptr;
  ~GErrorText() {
    if (error != nullptr) g_error_free(error);
  }
  std::string text() const { return error != nullptr ? std::string(error->message) : std::string("unknown failure"); }
};

using Variant = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;

// Good for one run, on the thread that has `context` as its default context: the signal is
// delivered to the context that was the default when subscribing. Context and cancellable are
// borrowed and must outlive the session.
class Session {
 public:
  Session(GMainContext* context, GCancellable* cancel) : context_(context), cancel_(cancel) {}
  ~Session() {
    // The order matters: the subscription holds a pointer to this object, so it goes first, and
    // Stop needs the connection still open.
    if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    if (bus_ != nullptr) {
      // Sent even when the request was cancelled, so GeoClue lets go at once.
      if (started_) (void)call(client_path_.c_str(), kClient, "Stop", nullptr, nullptr, nullptr);
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }

  Result<Position> run(const std::string& desktop_id, unsigned level) {
    GErrorText e;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, cancel_, &e.error);
    if (address == nullptr) return fail(ErrorCode::Io, "no system bus: " + e.text());
    // A private connection instead of GIO's shared one, so that closing it can't cut off other
    // users of the bus in this process.
    bus_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancel_, &e.error);
    g_free(address);
    if (bus_ == nullptr) return fail(ErrorCode::Io, "no system bus: " + e.text());

    auto client = call(kManagerPath, kManager, "GetClient", nullptr, G_VARIANT_TYPE("(o)"));
    if (!client) return unexpected(client.error());
    const gchar* path = nullptr;
    // The "&o" format borrows the string from the reply, so it is copied into a member, which the
    // destructor needs for Stop.
    g_variant_get(client->get(), "(&o)", &path);
    client_path_ = path;

    auto set = [&](const char* name, GVariant* value) {
      return call(client_path_.c_str(), kProperties, "Set", g_variant_new("(ssv)", kClient, name, value), nullptr);
    };
    // Both properties are set before Start, so the client never runs without this app's id and
    // accuracy.
    if (auto done = set("DesktopId", g_variant_new_string(desktop_id.c_str())); !done) return unexpected(done.error());
    if (auto done = set("RequestedAccuracyLevel", g_variant_new_uint32(level)); !done) return unexpected(done.error());

    // Subscribed before Start, or a position sent right after it could be missed. The path filter
    // keeps out signals of other clients.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kClient, "LocationUpdated", client_path_.c_str(),
                                                       nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Session::on_updated, this,
                                                       nullptr);
    // A Start whose answer the request's end cut off may still have started
    // the client: it is stopped all the same.
    started_ = true;
    if (auto done = call(client_path_.c_str(), kClient, "Start", nullptr, nullptr); !done) return unexpected(done.error());

    // Waits for the first position, or for the request to end first.
    GSource* woken = g_cancellable_source_new(cancel_);
    g_source_set_callback(woken, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    // Attached to the context that also delivers the signal, so a cancel wakes the blocking
    // iteration above the loop's next check. Without it the loop could sleep on after the request
    // has ended.
    g_source_attach(woken, context_);
    while (!location_path_ && !g_cancellable_is_cancelled(cancel_)) g_main_context_iteration(context_, TRUE);
    g_source_destroy(woken);
    g_source_unref(woken);
    if (!location_path_) return fail(ErrorCode::Other, "cancelled");

    // The signal carries object paths only; the coordinates are properties of the location object
    // and take a call of their own.
    auto props = call(location_path_->c_str(), kProperties, "GetAll", g_variant_new("(s)", kLocation),
                      G_VARIANT_TYPE("(a{sv})"));
    if (!props) return unexpected(props.error());
    // The reply is a tuple of one, and the dictionary inside comes with a reference of its own,
    // which the wrapper releases.
    Variant dict(g_variant_get_child_value(props->get(), 0), g_variant_unref);
    Position p;
    const std::pair<const char*, double*> fields[] = {
        {"Latitude", &p.latitude}, {"Longitude", &p.longitude}, {"Accuracy", &p.accuracy_m}};
    for (const auto& [name, out] : fields) {
      // The lookup fails for a missing key and also for a value that is no double. Either way the
      // partly filled position is dropped.
      if (!g_variant_lookup(dict.get(), name, "d", out)) {
        return fail(ErrorCode::Other, fmt::format("the location has no {}", name));
      }
    }
    return p;
  }

 private:
  Result<Variant> call(const char* path, const char* interface, const char* method, GVariant* args,
                       const GVariantType* reply_type) {
    return call(path, interface, method, args, reply_type, cancel_);
  }
  // Takes the cancellable explicitly so that Stop can pass null and still go out after a cancel. A
  // null reply type accepts a reply of any type.
  Result<Variant> call(const char* path, const char* interface, const char* method, GVariant* args,
                       const GVariantType* reply_type, GCancellable* cancel) {
    GErrorText e;
    GVariant* reply = g_dbus_connection_call_sync(bus_, kService, path, interface, method, args, reply_type,
                                                  G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel, &e.error);
    if (reply == nullptr) {
      // GeoClue refuses a client it does not allow (location turned off, or
      // this app not allowed) with the bus's access error.
      const bool denied = g_error_matches(e.error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
      return fail(denied ? ErrorCode::Denied : ErrorCode::Io, fmt::format("{}.{}: {}", interface, method, e.text()));
    }
    return Variant(reply, g_variant_unref);
  }

  // Runs inside the loop in run, on the session's thread, so the path needs no lock. Only the
  // first well-formed signal counts, and the type is checked before unpacking because
  // g_variant_get requires a matching format.
  static void on_updated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                         gpointer data) {
    auto* self = static_cast<Session*>(data);
    if (self->location_path_ || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)"))) return;
    const gchar* old_path = nullptr;
    const gchar* new_path = nullptr;
    g_variant_get(parameters, "(&o&o)", &old_path, &new_path);
    self->location_path_ = new_path;
  }

  GMainContext* context_;
  GCancellable* cancel_;
  GDBusConnection* bus_ = nullptr;
  std::string client_path_;
  guint subscription_ = 0;
  bool started_ = false;
  // Empty until the first signal; filling it is what ends the wait.
  std::optional<std::string> location_path_;
};

}  // namespace

void GeoClueLocation::locate(LocationAccuracy accuracy, std::shared_ptr<LocationRequest> request) {
  const unsigned level = accuracy == LocationAccuracy::Precise ? kGeoClueExactLevel : kGeoClueCityLevel;
  // Shared by the end handler and the thread, since either may outlast the other.
  std::shared_ptr<GCancellable> cancel(g_cancellable_new(), g_object_unref);
  request->on_end([cancel] { g_cancellable_cancel(cancel.get()); });
  try {
    std::thread([request, cancel, level, id = desktop_id_] {
      GMainContext* context = g_main_context_new();
      // Must come before the session subscribes; otherwise the signal would go to the global
      // default context, which this thread doesn't iterate.
      g_main_context_push_thread_default(context);
      Result<Position> result = fail(ErrorCode::Other, "cancelled");
      if (!run_guarded("tobri_desktop_lib", "a location request", [&] {
            // Local to this block, so the client is stopped and the connection closed before the
            // context is released and before the request is answered.
            Session session(context, cancel.get());
            result = session.run(id, level);
          })) {
        result = fail(ErrorCode::Other, "the location request failed");
      }
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
      request->answer(std::move(result));
    }).detach();
  } catch (const std::system_error& e) {
    // Reached when the system can't start a thread; the request is then answered on the caller's
    // thread.
    request->answer(fail(ErrorCode::Io, e.what()));
  }
}

}  // namespace tobri::fw::gtk
