// A fake MPRIS player for the tests of the MPRIS media sessions: it owns
// the bus name given as its first argument on the session bus, serves the
// org.mpris.MediaPlayer2 and .Player interfaces at /org/mpris/MediaPlayer2,
// and takes its orders from the test on a third interface,
// org.tobri.FakePlayer:
//   SetTrack(title s, artist s, album s, length x, artUrl s, status s)
//   Calls() -> as   the Player methods called so far, oldest first
//   Seek(position x) moves the position and says so only with Seeked, as
//                    players do
// Play, Pause, PlayPause, Next and Previous are recorded; PlayPause also
// toggles between Playing and Paused. Every change is announced with
// PropertiesChanged, as a player does.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Runs a small D-Bus service around one Player that lives in main and reaches both callbacks as
// their user data. main parses this XML and registers each interface in it with the same pair of
// callbacks, then asks for the bus name, prints a ready line and enters the main loop, which
// dispatches the calls. on_call changes the Player and sends the signals, and on_get answers
// property reads from the same fields. GDBus checks incoming calls against the XML, so the
// callbacks rely on declared names and argument types, and a new method or property has to be
// declared here too.
constexpr const char* kXml = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Play"/><method name="Pause"/><method name="PlayPause"/>
    <method name="Next"/><method name="Previous"/>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="CanControl" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
  </interface>
  <interface name="org.tobri.FakePlayer">
    <method name="SetTrack">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="x" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
    </method>
    <method name="Calls"><arg type="as" direction="out"/></method>
    <method name="Seek"><arg type="x" direction="in"/></method>
  </interface>
</node>)";

// The whole state of the service, touched from the main loop's thread and so without a lock.
// Nothing empties calls, so a test sees the entries of its earlier steps as well.
struct Player {
  GDBusConnection* bus = nullptr;
  std::string desktop_entry;
  std::string title, artist, album, art_url, status = "Stopped";
  gint64 length = 0;
  // Any negative value counts as not set. SetTrack leaves the field alone, so a position given by
  // Seek outlives a change of track.
  gint64 position = -1;  // none set: half the length
  std::vector<std::string> calls;
};

// Returns a floating reference, which whoever receives it takes over: the builder in announce, or
// GDBus after on_get.
GVariant* metadata(const Player& p) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  // The id is the same for every track, so a client cannot tell a new track by it and has to
  // compare the other fields.
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path("/org/tobri/track/1"));
  g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(p.title.c_str()));
  // The artist is a list in MPRIS. An empty artist still gives a list of one empty string, not an
  // empty list.
  const gchar* artists[] = {p.artist.c_str(), nullptr};
  g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(p.album.c_str()));
  g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(p.length));
  // Without artwork the key is left out altogether, so a client meets a missing entry and not an
  // empty address.
  if (!p.art_url.empty()) g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(p.art_url.c_str()));
  return g_variant_builder_end(&b);
}

// Reads the Player as it is now, so the fields must be changed before the call. Both properties
// are sent even if one of them stayed the same; Position is not among them.
void announce(Player& p) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(p.status.c_str()));
  g_variant_builder_add(&changed, "{sv}", "Metadata", metadata(p));
  // The null destination makes this a broadcast. The builder is used up by the a{sv} in the
  // format, and the null after it stands for an empty list of invalidated properties.
  g_dbus_connection_emit_signal(p.bus, nullptr, "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", "org.mpris.MediaPlayer2.Player", &changed, nullptr),
                                nullptr);
}

// Each path answers the invocation exactly once, because the return call takes it over. Calls and
// Seek leave early; what remains on the test's interface is SetTrack, as the XML declares nothing
// else there.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  Player& p = *static_cast<Player*>(data);
  if (g_strcmp0(interface, "org.tobri.FakePlayer") == 0) {
    if (g_strcmp0(method, "Calls") == 0) {
      GVariantBuilder b;
      g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
      for (const auto& c : p.calls) g_variant_builder_add(&b, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &b));
      return;
    }
    if (g_strcmp0(method, "Seek") == 0) {
      // Writes straight into the Player. Seek(-1) therefore puts Position back to half the length.
      g_variant_get(parameters, "(x)", &p.position);
      // The reply is queued before the signal, so the caller sees its call finished first.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      g_dbus_connection_emit_signal(p.bus, nullptr, "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player",
                                    "Seeked", g_variant_new("(x)", p.position), nullptr);
      return;
    }
    const gchar *title, *artist, *album, *art, *status;
    gint64 length = 0;
    // The & in the format borrows the strings from parameters without copying, so they are copied
    // into the Player before the invocation is answered.
    g_variant_get(parameters, "(&s&s&sx&s&s)", &title, &artist, &album, &length, &art, &status);
    p.title = title, p.artist = artist, p.album = album, p.length = length, p.art_url = art, p.status = status;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    announce(p);
    return;
  }
  p.calls.emplace_back(method);
  // From Stopped the first PlayPause gives Playing, the next Paused, then Playing again. Play and
  // Pause leave the status as it is.
  if (g_strcmp0(method, "PlayPause") == 0) p.status = p.status == "Playing" ? "Paused" : "Playing";
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "PlayPause") == 0) announce(p);
}

// The interface name is ignored, which works as long as no two interfaces declare a property of
// the same name. The XML makes every property read-only, so the vtable has no setter.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**, gpointer data) {
  const Player& p = *static_cast<Player*>(data);
  const std::string n = name;
  if (n == "Identity") return g_variant_new_string("Fake player");
  if (n == "DesktopEntry") return g_variant_new_string(p.desktop_entry.c_str());
  if (n == "PlaybackStatus") return g_variant_new_string(p.status.c_str());
  if (n == "Metadata") return metadata(p);
  // With a length of 200 and no position set this answers 100; after Seek(0) it answers 0.
  if (n == "Position") return g_variant_new_int64(p.position >= 0 ? p.position : p.length / 2);
  return g_variant_new_boolean(TRUE);  // every Can… property
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BUS-NAME [DESKTOP-ENTRY]\n", argv[0]);
    return 2;
  }
  Player player;
  if (argc > 2) player.desktop_entry = argv[2];
  GError* error = nullptr;
  // This is the shared connection, which by default ends the process when the bus closes it. The
  // loop below has no other way out.
  player.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (player.bus == nullptr) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, &error);
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  // The objects are in place before the name is requested, so a client that sees the name appear
  // finds them there.
  for (int i = 0; node->interfaces[i] != nullptr; ++i) {
    g_dbus_connection_register_object(player.bus, "/org/mpris/MediaPlayer2", node->interfaces[i], &vtable, &player,
                                      nullptr, nullptr);
  }
  GVariant* owned = g_dbus_connection_call_sync(player.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", argv[1], 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (owned == nullptr) {
    std::fprintf(stderr, "could not own %s: %s\n", argv[1], error->message);
    return 1;
  }
  g_variant_unref(owned);
  std::printf("ready\n");
  // Into a pipe, stdout is buffered in blocks. Without the flush the line would stay in the buffer
  // while the loop runs and a waiting test would not see it.
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
