// The GeoClue client against a small GeoClue of the test's own, served on the
// private session bus that the client is pointed at as its system bus: the
// accuracy level and desktop id it sets, the position it reads, a refusal,
// and a request that ends while the service stays silent.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "framework/gtk/geoclue_location.h"
#include "framework/gtk/testing/fake_bus_service.h"

namespace tobri::fw::gtk {
namespace {

constexpr const char* kXml =
    "<node>"
    "<interface name='org.freedesktop.GeoClue2.Manager'>"
    "<method name='GetClient'><arg type='o' direction='out'/></method></interface>"
    "<interface name='org.freedesktop.GeoClue2.Client'>"
    "<method name='Start'/><method name='Stop'/>"
    "<property name='DesktopId' type='s' access='readwrite'/>"
    "<property name='RequestedAccuracyLevel' type='u' access='readwrite'/>"
    "<signal name='LocationUpdated'><arg type='o'/><arg type='o'/></signal></interface>"
    "<interface name='org.freedesktop.GeoClue2.Location'>"
    "<property name='Latitude' type='d' access='read'/>"
    "<property name='Longitude' type='d' access='read'/>"
    "<property name='Accuracy' type='d' access='read'/></interface>"
    "</node>";
constexpr const char* kClientPath = "/org/freedesktop/GeoClue2/Client/1";
constexpr const char* kLocationPath = "/org/freedesktop/GeoClue2/Location/1";

// Silent still replies to Start but sends no signal, which leaves the client waiting for a
// position.
enum class Mode { Answer, Refuse, Silent };

// GeoClue on its own thread and connection.
class FakeGeoClue {
 public:
  struct Seen {
    std::string desktop_id;
    unsigned level = 0;
    int starts = 0;
    int stops = 0;
  };

  explicit FakeGeoClue(Mode mode) : mode_(mode) {}
  bool up() const { return bus_.up(); }
  // Returns a copy made under the lock, since the handlers may change the record at the same time.
  Seen seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits for the client's Start, or its Stop; a client that never comes
  // fails the test rather than hanging it.
  Seen started() {
    // The condition is tested before sleeping, so a Start that came before this call is not
    // missed.
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [this] { return seen_.starts > 0; }));
    return seen_;
  }
  Seen stopped() {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [this] { return seen_.stops > 0; }));
    return seen_;
  }

 private:
  // Serves all three methods the XML declares: GetClient and Stop are picked out by name, so what
  // falls through is Start.
  static void on_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeGeoClue*>(data);
    if (g_strcmp0(method, "GetClient") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kClientPath));
      return;
    }
    if (g_strcmp0(method, "Stop") == 0) {
      {
        // Counted before the reply is sent. The client's Stop call returns only after that, so a
        // test that has its answer can read the count without waiting.
        std::lock_guard lock(self->mutex_);
        ++self->seen_.stops;
      }
      self->changed_.notify_all();
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return;
    }
    {
      std::lock_guard lock(self->mutex_);
      // Counted before the mode is looked at, so a refused Start counts too.
      ++self->seen_.starts;
    }
    self->changed_.notify_all();
    if (self->mode_ == Mode::Refuse) {
      // This error name reaches the client as GIO's access-denied code, which it turns into
      // ErrorCode::Denied.
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied",
                                                 "Geolocation disabled for UID 0");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->mode_ == Mode::Answer) {
      // Sent from the client's path, since the subscription filters on it. With no destination it
      // is a broadcast, and the second path is the one the client goes on to read.
      g_dbus_connection_emit_signal(connection, nullptr, kClientPath, "org.freedesktop.GeoClue2.Client",
                                    "LocationUpdated", g_variant_new("(oo)", "/", kLocationPath), nullptr);
    }
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer data) {
    auto* self = static_cast<FakeGeoClue*>(data);
    std::lock_guard lock(self->mutex_);
    if (g_strcmp0(name, "Latitude") == 0) return g_variant_new_double(52.51667);
    if (g_strcmp0(name, "Longitude") == 0) return g_variant_new_double(13.38333);
    if (g_strcmp0(name, "Accuracy") == 0) return g_variant_new_double(35.0);
    if (g_strcmp0(name, "DesktopId") == 0) return g_variant_new_string(self->seen_.desktop_id.c_str());
    // The names above leave only the accuracy level, which the XML declares as an unsigned 32-bit
    // value.
    return g_variant_new_uint32(self->seen_.level);
  }

  static gboolean on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant* value,
                         GError**, gpointer data) {
    auto* self = static_cast<FakeGeoClue*>(data);
    std::lock_guard lock(self->mutex_);
    // Only two properties are writable, so any name but DesktopId means the accuracy level.
    if (g_strcmp0(name, "DesktopId") == 0) self->seen_.desktop_id = g_variant_get_string(value, nullptr);
    else self->seen_.level = g_variant_get_uint32(value);
    return TRUE;
  }

  static constexpr GDBusInterfaceVTable kVtable{&FakeGeoClue::on_call, &FakeGeoClue::on_get, &FakeGeoClue::on_set, {}};

  const Mode mode_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Seen seen_;
  // The numbers choose an interface by its place in the XML: 0 is the manager, 1 the client, 2 the
  // location, so reordering the XML means changing them. Declared last, the service is built after
  // the mutex and the record that its handlers use, and is destroyed before them.
  testing::FakeBusService bus_{kXml,
                               {{"/org/freedesktop/GeoClue2/Manager", 0}, {kClientPath, 1}, {kLocationPath, 2}},
                               &kVtable,
                               this,
                               "org.freedesktop.GeoClue2"};
};

// The client takes the test's private session bus for the system bus.
class GeoClue : public ::testing::Test {
 protected:
  void SetUp() override {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(address, nullptr) << "no private session bus";
    // GIO looks this variable up when asked for the system bus address. The client asks anew for
    // each request, so setting it here is early enough.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
    g_free(address);
  }

  static Result<Position> locate(LocationAccuracy accuracy, std::shared_ptr<LocationRequest> request =
                                                                  std::make_shared<LocationRequest>()) {
    GeoClueLocation service("galdrum.tobri.test");
    // Returns at once with the work on another thread, so the wait below is what makes this helper
    // blocking.
    service.locate(accuracy, request);
    return request->wait();
  }
};

TEST_F(GeoClue, EachAccuracyAsksForItsLevelAndReadsThePositionThenStops) {
  const struct {
    LocationAccuracy accuracy;
    unsigned level;
  } cases[] = {{LocationAccuracy::Coarse, kGeoClueCityLevel}, {LocationAccuracy::Precise, kGeoClueExactLevel}};
  for (const auto& c : cases) {
    // A new service for each row starts its counts at zero, so one Start and one Stop are expected
    // every time.
    FakeGeoClue geoclue(Mode::Answer);
    ASSERT_TRUE(geoclue.up());
    const auto position = locate(c.accuracy);
    ASSERT_TRUE(position) << position.error().message;
    // Exact comparison works because D-Bus carries a double's 64 bits unchanged.
    EXPECT_EQ(position->latitude, 52.51667);
    EXPECT_EQ(position->longitude, 13.38333);
    EXPECT_EQ(position->accuracy_m, 35.0);
    const auto seen = geoclue.seen();
    EXPECT_EQ(seen.desktop_id, "galdrum.tobri.test");
    EXPECT_EQ(seen.level, c.level);
    EXPECT_EQ(seen.starts, 1);
    // Needs no wait: the client's session sends Stop and gets the reply before the request is
    // answered.
    EXPECT_EQ(seen.stops, 1);
  }
}

TEST_F(GeoClue, ARefusalOrAMissingServiceFails) {
  {
    // The block ends the service's life, so the request after it finds nobody owning the name and
    // has to fail with something other than Denied.
    FakeGeoClue geoclue(Mode::Refuse);
    ASSERT_TRUE(geoclue.up());
    const auto position = locate(LocationAccuracy::Coarse);
    ASSERT_FALSE(position);
    EXPECT_EQ(position.error().code, ErrorCode::Denied);
    EXPECT_NE(position.error().message.find("Geolocation disabled"), std::string::npos) << position.error().message;
  }
  const auto position = locate(LocationAccuracy::Precise);
  ASSERT_FALSE(position);
  EXPECT_NE(position.error().code, ErrorCode::Denied);
}

TEST_F(GeoClue, ARequestThatEndsFirstStopsTheClientWhileTheServiceIsSilent) {
  FakeGeoClue geoclue(Mode::Silent);
  ASSERT_TRUE(geoclue.up());
  auto request = std::make_shared<LocationRequest>();
  GeoClueLocation service("galdrum.tobri.test");
  service.locate(LocationAccuracy::Coarse, request);
  // Waiting for Start first makes sure the request ends while the client is running, not before it
  // has begun.
  EXPECT_EQ(geoclue.started().level, kGeoClueCityLevel);
  // What the time limit does: the request ends, the client stops and leaves.
  request->answer(fail(ErrorCode::Other, "no position within 30 s"));
  // Stop arrives although the request's cancellable has already fired, because the client sends it
  // without one.
  const auto seen = geoclue.stopped();
  EXPECT_EQ(seen.stops, 1);
  // The answer given first stands, whatever the worker thread reports once its wait is cancelled.
  EXPECT_EQ(request->wait().error().message, "no position within 30 s");
}

}  // namespace
}  // namespace tobri::fw::gtk
