// The MPRIS players on the session bus as media sessions: the players'
// table kept by a message filter on the bus's own thread, and the calls the
// worker makes from its thread, each with its time limit.
#include "framework/gtk/mpris_sessions.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <iterator>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "core/base/text.h"
#include "framework/chosen_file.h"
#include "framework/files.h"

namespace tobri::fw::gtk {
namespace {

// Finds the media players on the session bus, picks the current one, reads and controls it, and
// renders its art and icon. A message filter on the bus's thread and the calling thread share one
// table behind a mutex, keyed by unique bus name, and no bus call is made while that mutex is
// held. watch_sessions() fills the table and has to come first, as the current session and its
// readings are looked up there. Reading a player also records its app id and program, which the
// icon lookup uses later. A separate search walks the accessibility bus for a browser's tab names.
constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// arg0namespace matches the bare name as well as the names below it, so on_message() still checks
// for kPrefix with its closing dot.
constexpr const char* kNameRule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0namespace='org.mpris.MediaPlayer2'";
// No sender is named, so these signals can come from any connection that uses the path;
// on_message() drops those whose sender is not in the table.
constexpr const char* kPropertiesRule =
    "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
    "path='/org/mpris/MediaPlayer2',arg0='org.mpris.MediaPlayer2.Player'";
// A player reports a jump of its position only with this signal (the
// Position property changes without PropertiesChanged).
constexpr const char* kSeekedRule =
    "type='signal',interface='org.mpris.MediaPlayer2.Player',member='Seeked',path='/org/mpris/MediaPlayer2'";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Consumes the error: its message is copied before it is freed, so the caller must not use it
// afterwards. Null is allowed and reads as "failed", as when a picture loader ends without an
// error but also without a picture.
Unexpected<Error> failed(GError* error, std::string_view what) {
  std::string message = fmt::format("{}: {}", what, error ? error->message : "failed");
  if (error) g_error_free(error);
  return fail(ErrorCode::Io, std::move(message));
}

// Valid UTF-8, at most kMaxMprisText bytes, never cut inside a character.
std::string bounded_text(const char* text) {
  if (text == nullptr) return {};
  // The repair comes before the cut because it can lengthen the text: one bad byte becomes the
  // three bytes of U+FFFD, which would push a text cut earlier over the limit again.
  gchar* valid = g_utf8_make_valid(text, -1);
  std::string out = core::truncate_bytes(valid, kMaxMprisText);
  g_free(valid);
  return out;
}

std::string string_of(GVariant* dict, const char* key) {
  // The lookup answers null for a missing key and for a value of another type alike, so a player
  // that sends the wrong type reads as one that sends nothing.
  GVariant* v = g_variant_lookup_value(dict, key, G_VARIANT_TYPE_STRING);
  if (v == nullptr) v = g_variant_lookup_value(dict, key, G_VARIANT_TYPE_OBJECT_PATH);
  if (v == nullptr) return {};
  std::string out = bounded_text(g_variant_get_string(v, nullptr));
  g_variant_unref(v);
  return out;
}

bool flag_of(GVariant* dict, const char* key) {
  GVariant* v = g_variant_lookup_value(dict, key, G_VARIANT_TYPE_BOOLEAN);
  if (v == nullptr) return false;
  const bool out = g_variant_get_boolean(v);
  g_variant_unref(v);
  return out;
}

std::optional<int64_t> integer_of(GVariant* dict, const char* key) {
  // Looked up without a type, so that signed and unsigned 64-bit and signed 32-bit values are all
  // taken; any other type, such as a double, gives nullopt. An unsigned value above INT64_MAX is
  // held at that maximum, as the cast alone would make it negative.
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  if (v == nullptr) return std::nullopt;
  std::optional<int64_t> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) out = g_variant_get_int64(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) out = static_cast<int64_t>(std::min<guint64>(g_variant_get_uint64(v), INT64_MAX));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) out = g_variant_get_int32(v);
  g_variant_unref(v);
  return out;
}

// The artists, joined by ", ".
std::string artists_of(GVariant* metadata) {
  GVariant* v = g_variant_lookup_value(metadata, "xesam:artist", G_VARIANT_TYPE_STRING_ARRAY);
  // A player may send a single string in place of the array.
  if (v == nullptr) return string_of(metadata, "xesam:artist");
  std::string out;
  gsize n = 0;
  // Only the array is allocated here; the strings in it belong to v. So the array alone is freed,
  // and v is released after the last name has been copied.
  const gchar** names = g_variant_get_strv(v, &n);
  // The text stops growing once it has passed the limit, so a very long list costs at most one
  // name too many; bounded_text() then makes the exact cut.
  for (gsize i = 0; i < n && out.size() <= kMaxMprisText; ++i) {
    if (!out.empty()) out += ", ";
    out += names[i];
  }
  g_free(names);
  g_variant_unref(v);
  return bounded_text(out.c_str());
}

MediaPlayback playback_of(const std::string& status) {
  if (status == "Playing") return MediaPlayback::Playing;
  if (status == "Paused") return MediaPlayback::Paused;
  if (status == "Stopped") return MediaPlayback::Stopped;
  return MediaPlayback::Unknown;
}

// Only the text is folded to lower case, so the prefix must be given in lower case: "DATA:"
// matches "data:", but no text would match "Data:".
bool ascii_iprefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (g_ascii_tolower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Answers 0 when the process has gone or its line cannot be parsed; that equals no process id
// app_id_of() compares it with.
int64_t parent_of(int64_t pid) {
  const auto text = read_file_start(fmt::format("/proc/{}/stat", pid), 4096);
  if (!text || text->empty()) return 0;
  const std::string line = text->substr(0, text->find('\n'));
  // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
  const auto close = line.rfind(')');
  // Searching from the end finds the parenthesis that closes the name: "42 (a) b) S 7 1" leaves "
  // S 7 1", so the state is "S" and the parent 7.
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  int64_t ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

// The file name a process runs (the last part of /proc/<pid>/exe); empty when
// it cannot be read. A program replaced on disk while it runs keeps its name.
std::string program_of(int64_t pid) {
  std::error_code error;
  std::string file = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), error).filename();
  if (error) return {};
  // The kernel adds this ending to the link's target once the file is gone from its path: "player
  // (deleted)" has 16 characters, and taking off 10 leaves "player".
  if (constexpr std::string_view deleted = " (deleted)"; file.ends_with(deleted)) file.resize(file.size() - deleted.size());
  return file;
}

bool ascii_same(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// The desktop entry of a running program: the one whose StartupWMClass names
// the program, else the first whose command runs a file of that name.
GDesktopAppInfo* desktop_entry_of_program(const std::string& program) {
  GList* all = g_app_info_get_all();
  GDesktopAppInfo* by_class = nullptr;
  GDesktopAppInfo* by_exec = nullptr;
  for (GList* item = all; item != nullptr; item = item->next) {
    if (!G_IS_DESKTOP_APP_INFO(item->data)) continue;
    auto* info = G_DESKTOP_APP_INFO(item->data);
    const char* wm_class = g_desktop_app_info_get_startup_wm_class(info);
    // The window class is compared without regard to case, the command's file name exactly. Each
    // candidate keeps its first match, and the loop runs to the end because a later match by class
    // still beats an earlier one by command.
    if (by_class == nullptr && wm_class != nullptr && ascii_same(wm_class, program)) by_class = info;
    const char* exec = g_app_info_get_executable(G_APP_INFO(info));
    if (by_exec == nullptr && exec != nullptr && std::filesystem::path(exec).filename() == program) by_exec = info;
  }
  GDesktopAppInfo* found = by_class != nullptr ? by_class : by_exec;
  // Both candidates are only borrowed from the list, whose entries are released on the next line,
  // so the chosen one takes a reference first. The caller has to release it.
  if (found != nullptr) g_object_ref(found);
  g_list_free_full(all, g_object_unref);
  return found;
}

// The id comes from the player and becomes part of a file name, so it may hold no slash and not
// begin with a dot: "org.example.Player" passes, "../x" and an empty id do not.
bool is_desktop_id(std::string_view id) {
  if (id.empty() || id.size() > 255 || id.front() == '.') return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// A picture encoded as `type` ("jpeg" or "png").
Result<MediaImage> encode(GdkPixbuf* pixbuf, const char* type, const char* content_type) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr)) return failed(error, "encoding");
  // The bytes are copied into the image, since the buffer belongs to GLib's allocator and is freed
  // right after.
  MediaImage image{content_type, std::vector<uint8_t>(buffer, buffer + size)};
  g_free(buffer);
  return image;
}

void fit_while_loading(GdkPixbufLoader* loader, int width, int height, gpointer) {
  // The signal arrives once the picture's dimensions are known and before its pixbuf exists; a
  // size set later would be ignored. Negative values are raised to 0 first, as the unsigned cast
  // would turn them into huge ones.
  const Size size = fit_to_box(static_cast<uint32_t>(std::max(width, 0)), static_cast<uint32_t>(std::max(height, 0)), 256);
  gdk_pixbuf_loader_set_size(loader, static_cast<int>(size.width), static_cast<int>(size.height));
}

// The picture file at `path`, which another program named: read without
// blocking and only when it is a regular file of at most kMaxMprisPicture
// bytes, checked on the descriptor it is read through.
Result<std::string> read_picture_file(const std::string& path) {
  auto read = read_chosen_file(path, kMaxMprisPicture);
  if (!read) return fail(ErrorCode::Io, fmt::format("{} is not a picture file of at most 16 MiB", path));
  return std::move(read).value();
}

// The picture in `bytes`, fitted within 256 pixels while it loads: the
// caller's reference.
Result<GdkPixbuf*> decode_picture(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  g_signal_connect(loader, "size-prepared", G_CALLBACK(fit_while_loading), nullptr);
  GError* error = nullptr;
  // Closing completes the decoding and is where truncated data shows, so its result counts as much
  // as that of the write. After a failed write it is skipped here and done below.
  const bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
                      gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr) {
    // A loader must be closed before its last reference goes, after a failure too. The first error
    // is already held, so this one is not asked for.
    if (!loaded) gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return failed(error, "decoding the picture");
  }
  // The loader owns the pixbuf, so without this reference it would go with the loader on the next
  // line.
  g_object_ref(pixbuf);
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

// --- the players' table ----------------------------------------------------------------

struct MprisSessions::Players {
  // One player, filed under the unique name of its connection: signals carry that name as their
  // sender, while bus_name is the well-known name it was found by.
  struct Player {
    std::string bus_name;
    std::string status;
    // False until the player has reported its status or been asked for it, and again once it
    // invalidates the property; current_session() asks those players.
    bool status_known = false;
    // The value of clock at the player's last change, larger meaning more recent. Each stamp is
    // taken with ++clock under the mutex, so no two players share one and the ranking in
    // current_session() has no ties.
    uint64_t changed = 0;
  };
  std::mutex mutex;  // guards everything below
  // While false the filter hands messages on without touching the table, though it stays
  // installed.
  bool watching = false;
  uint64_t clock = 0;
  std::map<std::string, Player> by_unique;
  Notify sessions_changed;
  // Keyed by unique name like the table but kept apart from it: an entry goes with
  // unwatch_session(), not when its player leaves.
  std::map<std::string, Notify> watched;
};

namespace {

using Players = MprisSessions::Players;

// Runs on the bus's own message thread: keeps the table and tells the worker.
GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
  // The filter sees all traffic of the connection, the replies that call() waits for included.
  // Returning the message lets it travel on; returning null would swallow it.
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL) return message;
  Players& players = **static_cast<std::shared_ptr<Players>*>(data);
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  const char* sender = g_dbus_message_get_sender(message);
  if (member == nullptr || body == nullptr) return message;
  // Callbacks are copied under the lock and run after it is released, because the mutex is not
  // recursive and one that came back into this class would lock itself out. They must not wait for
  // a bus reply either, as this same thread delivers the replies.
  std::vector<MediaSessions::Notify> notify;
  {
    std::lock_guard lock(players.mutex);
    if (!players.watching) return message;
    // The sender is checked too: only the bus itself knows who owns a name.
    if (g_strcmp0(member, "NameOwnerChanged") == 0 && g_strcmp0(sender, kBus) == 0 &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
      const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
      g_variant_get(body, "(&s&s&s)", &name, &old_owner, &new_owner);
      if (!starts_with(name, kPrefix)) return message;
      // An empty owner stands for none: ":1.7" to "" is a player leaving, "" to ":1.9" one
      // arriving, and two filled owners a handover. The old entry goes first, so that a handover
      // finds room even in a full table.
      if (*old_owner != '\0') players.by_unique.erase(old_owner);
      if (*new_owner != '\0' && players.by_unique.size() < kMaxMprisPlayers) {
        players.by_unique[new_owner] = Players::Player{name, "", false, ++players.clock};
      }
      if (players.sessions_changed) notify.push_back(players.sessions_changed);
    } else if (g_strcmp0(member, "PropertiesChanged") == 0 && sender != nullptr &&
               g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)"))) {
      const auto it = players.by_unique.find(sender);
      // Left before the body is unpacked, so there is nothing to free on this path.
      if (it == players.by_unique.end()) return message;
      const gchar* interface = nullptr;
      GVariant* changed = nullptr;
      const gchar** invalidated = nullptr;
      // The interface is borrowed from the body, changed is a new reference, and for invalidated
      // only the array is allocated. That is why one is unreferenced and the other freed below,
      // whatever the interface was.
      g_variant_get(body, "(&s@a{sv}^a&s)", &interface, &changed, &invalidated);
      if (g_strcmp0(interface, kPlayer) == 0) {
        it->second.changed = ++players.clock;
        if (GVariant* status = g_variant_lookup_value(changed, "PlaybackStatus", G_VARIANT_TYPE_STRING)) {
          it->second.status = g_variant_get_string(status, nullptr);
          it->second.status_known = true;
          g_variant_unref(status);
        }
        // An invalidated property is announced by name without its new value, so the stored status
        // no longer counts and has to be asked for.
        for (const gchar** name = invalidated; name && *name; ++name) {
          if (g_strcmp0(*name, "PlaybackStatus") == 0) it->second.status_known = false;
        }
        if (players.sessions_changed) notify.push_back(players.sessions_changed);
        if (auto w = players.watched.find(sender); w != players.watched.end()) notify.push_back(w->second);
      }
      g_variant_unref(changed);
      g_free(invalidated);
    } else if (g_strcmp0(member, "Seeked") == 0 && sender != nullptr &&
               g_strcmp0(g_dbus_message_get_interface(message), kPlayer) == 0 &&
               g_strcmp0(g_dbus_message_get_path(message), kPath) == 0) {
      // Only the watched session's timeline changed: which player is current does not.
      if (!players.by_unique.contains(sender)) return message;
      if (auto w = players.watched.find(sender); w != players.watched.end()) notify.push_back(w->second);
    }
  }
  for (const auto& n : notify) n();
  return message;
}

void free_players(gpointer data) { delete static_cast<std::shared_ptr<Players>*>(data); }

}  // namespace

// --- connection and calls ------------------------------------------------------------------

Result<std::shared_ptr<MprisSessions>> MprisSessions::connect(MprisOptions options) {
  GError* error = nullptr;
  std::string address = options.bus_address;
  if (address.empty()) {
    gchar* found = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (found == nullptr) return failed(error, "no session bus");
    address = found;
    g_free(found);
  }
  // A private connection and not the process's shared one from g_bus_get, so the destructor can
  // close it without cutting anybody else off. The second flag makes it introduce itself to the
  // bus and receive a unique name.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus == nullptr) return failed(error, "could not connect to the session bus");
  // Losing the session bus must not end the process: calls then fail and report their errors.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  return std::shared_ptr<MprisSessions>(new MprisSessions(std::move(options), bus));
}

MprisSessions::MprisSessions(MprisOptions options, GDBusConnection* bus)
    : options_(std::move(options)), bus_(bus), players_(std::make_shared<Players>()) {}

MprisSessions::~MprisSessions() {
  // Comes first because it still sends calls to take the match rules back, which a closed
  // connection could not carry.
  unwatch_sessions();
  if (filter_ != 0) g_dbus_connection_remove_filter(bus_, filter_);
  g_dbus_connection_close_sync(bus_, nullptr, nullptr);
  g_object_unref(bus_);
}

Result<GVariant*> MprisSessions::call(const std::string& destination, const char* path, const char* interface,
                                      const char* method, GVariant* parameters, const GVariantType* reply_type) {
  // Blocks for at most kMprisCallTimeoutMs, and does not start a service that is not running.
  // Floating parameters are consumed, and the caller must release the reply. The players' mutex
  // must not be held here: a signal arriving ahead of the reply would stop the bus's thread in the
  // filter, and the reply would wait behind it until the call times out.
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus_, destination.c_str(), path, interface, method, parameters,
                                                reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, kMprisCallTimeoutMs,
                                                nullptr, &error);
  if (reply == nullptr) return failed(error, fmt::format("{} of {}", method, destination));
  return reply;
}

void MprisSessions::match(bool add) {
  // The bus sends broadcast signals only to connections with a matching rule, and a rule is
  // removed by repeating its text, so both directions go through this one list. A rule that fails
  // is passed over and the others still take effect.
  for (const char* rule : {kNameRule, kPropertiesRule, kSeekedRule}) {
    if (auto reply = call(kBus, kBusPath, kBus, add ? "AddMatch" : "RemoveMatch", g_variant_new("(s)", rule), nullptr)) {
      g_variant_unref(*reply);
    }
  }
}

// --- watching ---------------------------------------------------------------------------

Status MprisSessions::watch_sessions(Notify changed) {
  {
    // The table is opened first, then the filter and the rules go in, and the names are listed
    // last. A player arriving in between is caught by the filter; with the listing first it would
    // be missed.
    std::lock_guard lock(players_->mutex);
    players_->watching = true;
    players_->sessions_changed = std::move(changed);
  }
  // The filter gets its own shared pointer to the table, freed by free_players. It runs on another
  // thread and can still be at work just after its removal, so the table must be able to outlive
  // this object. One filter serves repeated watching.
  if (filter_ == 0) filter_ = g_dbus_connection_add_filter(bus_, on_message, new std::shared_ptr<Players>(players_), free_players);
  match(true);
  auto names = call(kBus, kBusPath, kBus, "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!names) {
    // Takes the rules back and empties the table, so a failed start leaves nothing being watched.
    unwatch_sessions();
    return unexpected(names.error());
  }
  std::set<std::string> players;  // in the order of their names
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(*names, "(as)", &iter);
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (starts_with(name, kPrefix) && players.size() < kMaxMprisPlayers) players.insert(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(*names);
  for (const std::string& player : players) {
    auto owner = call(kBus, kBusPath, kBus, "GetNameOwner", g_variant_new("(s)", player.c_str()), G_VARIANT_TYPE("(s)"));
    // The player has left since the names were listed.
    if (!owner) continue;
    const gchar* unique = nullptr;
    g_variant_get(*owner, "(&s)", &unique);
    std::lock_guard lock(players_->mutex);
    // The filter may have entered this player already, and its entry is at least as recent, so it
    // is left alone. The stamps follow the order of the names: of two new players a and b, b gets
    // the larger stamp and ranks higher until either changes or plays.
    if (!players_->by_unique.count(unique) && players_->by_unique.size() < kMaxMprisPlayers) {
      players_->by_unique[unique] = Players::Player{player, "", false, ++players_->clock};
    }
    g_variant_unref(*owner);
  }
  return Ok{};
}

void MprisSessions::unwatch_sessions() {
  bool was = false;
  {
    std::lock_guard lock(players_->mutex);
    was = players_->watching;
    players_->watching = false;
    players_->sessions_changed = nullptr;
    players_->by_unique.clear();
  }
  // Called after the lock is released, as it waits for the bus, and only when rules had been
  // added. The filter stays until the destructor removes it.
  if (was) match(false);
}

Result<std::optional<MediaSessionId>> MprisSessions::current_session() {
  // The names are copied out so that the players can be asked without the mutex held.
  std::vector<std::string> unknown;
  {
    std::lock_guard lock(players_->mutex);
    for (const auto& [unique, player] : players_->by_unique) {
      if (!player.status_known) unknown.push_back(unique);
    }
  }
  for (const std::string& unique : unknown) {
    std::string status;
    if (auto reply = call(unique, kPath, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", kPlayer, "PlaybackStatus"), G_VARIANT_TYPE("(v)"))) {
      GVariant* value = nullptr;
      g_variant_get(*reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) status = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
      g_variant_unref(*reply);
    }
    std::lock_guard lock(players_->mutex);
    // Looked up afresh, as the player may have left during the call, or a signal may have brought
    // a newer status, which is then kept. After a failed call the status is stored as empty but
    // known, so a silent player does not cost its time limit on every call, only once until it
    // invalidates the property.
    if (auto it = players_->by_unique.find(unique); it != players_->by_unique.end() && !it->second.status_known) {
      it->second.status = status;
      it->second.status_known = true;
    }
  }
  std::lock_guard lock(players_->mutex);
  const std::string* best = nullptr;
  std::pair<bool, uint64_t> best_rank{false, 0};
  for (const auto& [unique, player] : players_->by_unique) {
    // Pairs compare by playing first and by stamp second: {true, 3} beats {false, 9}, and of
    // {false, 5} and {false, 9} the second wins. A playing player thus comes before one that
    // changed more recently.
    const std::pair<bool, uint64_t> rank{player.status == "Playing", player.changed};
    if (best == nullptr || rank > best_rank) {
      best = &unique;
      best_rank = rank;
    }
  }
  if (best == nullptr) return std::optional<MediaSessionId>();
  // best points into the table, so the name is copied out while the lock is still held.
  return std::optional<MediaSessionId>(*best);
}

Status MprisSessions::watch_session(const MediaSessionId& id, Notify updated) {
  std::lock_guard lock(players_->mutex);
  // Only a player in the table can be watched; the check and the entry share one lock, so it
  // cannot leave between them.
  if (!players_->by_unique.count(id)) return fail(ErrorCode::Other, fmt::format("the player {} has gone", id));
  players_->watched[id] = std::move(updated);
  return Ok{};
}

void MprisSessions::unwatch_session(const MediaSessionId& id) {
  std::lock_guard lock(players_->mutex);
  players_->watched.erase(id);
}

// --- reading and controlling a player ----------------------------------------------------------

std::string MprisSessions::app_id_of(const std::string& unique, const std::string& bus_name) {
  // Worked out once per connection: a bus does not give out a unique name a second time, so the
  // answer cannot pass to another player. app_ids_ and programs_ have no mutex, so they belong to
  // the calling thread alone.
  if (auto it = app_ids_.find(unique); it != app_ids_.end()) return it->second;
  std::string id;
  std::string program;  // the file the player's process runs
  if (auto pid = call(kBus, kBusPath, kBus, "GetConnectionUnixProcessID", g_variant_new("(s)", unique.c_str()),
                      G_VARIANT_TYPE("(u)"))) {
    guint32 value = 0;
    g_variant_get(*pid, "(u)", &value);
    g_variant_unref(*pid);
    const int64_t own = ::getpid();
    // A player run by this process or by a direct child of it counts as the app itself, without
    // asking for its own desktop entry. With no own_app_id set, the id stays empty and the steps
    // below apply.
    if (value != 0 && (value == own || parent_of(value) == own)) id = options_.own_app_id;
    if (value != 0) program = program_of(value);
  }
  if (id.empty()) {
    if (auto root = call(unique, kPath, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kRoot),
                         G_VARIANT_TYPE("(a{sv})"))) {
      GVariant* props = g_variant_get_child_value(*root, 0);
      id = string_of(props, "DesktopEntry");
      g_variant_unref(props);
      g_variant_unref(*root);
    }
  }
  if (id.empty()) {
    // The bus name's own part, without an ".instance…" ending.
    id = bus_name.substr(std::string_view(kPrefix).size());
    // "org.mpris.MediaPlayer2.player.instance42" has become "player.instance42"; the ending starts
    // at 6, which leaves "player". The prefix can be cut unchecked because only names that begin
    // with it enter the table. An ending at position 0 is kept, as the id would otherwise be
    // empty.
    if (const auto dot = id.rfind(".instance"); dot != std::string::npos && dot > 0) id.resize(dot);
  }
  // Entries of players that have left are not removed one by one, so the whole cache is dropped
  // once it outgrows four tables' worth. What is still needed is worked out again.
  if (app_ids_.size() > 4 * kMaxMprisPlayers) app_ids_.clear();
  app_ids_[unique] = id;
  if (programs_.size() > 4 * kMaxMprisPlayers) programs_.clear();
  // Filed by app id and not by connection, since the id is all render_app_icon() is given.
  if (!program.empty()) programs_[id] = program;
  return id;
}

Result<MediaSessionReading> MprisSessions::read_session(const MediaSessionId& id) {
  std::string bus_name;
  {
    std::lock_guard lock(players_->mutex);
    const auto it = players_->by_unique.find(id);
    if (it == players_->by_unique.end()) return fail(ErrorCode::Other, fmt::format("the player {} has gone", id));
    bus_name = it->second.bus_name;
  }
  // All properties come in one reply, so they describe one moment and a player that hangs costs
  // one time limit instead of one for each.
  auto all = call(id, kPath, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kPlayer),
                  G_VARIANT_TYPE("(a{sv})"));
  if (!all) return unexpected(all.error());
  // The child holds its own reference to the data, so the reply around it can be released at once.
  GVariant* props = g_variant_get_child_value(*all, 0);
  g_variant_unref(*all);
  MediaSessionReading r;
  r.app_id = app_id_of(id, bus_name);
  r.playback = playback_of(string_of(props, "PlaybackStatus"));
  // CanControl overrules the single abilities: a player that says CanPlay but not CanControl is
  // shown as unable to play. A missing property counts as false.
  const bool can_control = flag_of(props, "CanControl");
  r.can_play = can_control && flag_of(props, "CanPlay");
  r.can_pause = can_control && flag_of(props, "CanPause");
  r.can_next = can_control && flag_of(props, "CanGoNext");
  r.can_previous = can_control && flag_of(props, "CanGoPrevious");
  r.timeline.position_us = integer_of(props, "Position").value_or(0);
  if (GVariant* metadata = g_variant_lookup_value(props, "Metadata", G_VARIANT_TYPE_VARDICT)) {
    r.title = string_of(metadata, "xesam:title");
    r.artist = artists_of(metadata);
    r.album = string_of(metadata, "xesam:album");
    r.timeline.end_us = integer_of(metadata, "mpris:length").value_or(0);
    // Art from a file, inline, or on the web (which the worker fetches).
    const std::string art = string_of(metadata, "mpris:artUrl");
    // Art with any other kind of address is left out of the reading, which otherwise stays
    // complete.
    if (ascii_iprefix(art, "file://") || ascii_iprefix(art, "data:") || ascii_iprefix(art, "http://") ||
        ascii_iprefix(art, "https://")) {
      r.thumbnail = art;
    }
    g_variant_unref(metadata);
  }
  // Stamped only for a track of known length, and only when the options bring a clock.
  if (r.timeline.end_us > 0 && options_.now_ms) r.timeline.position_at_ms = options_.now_ms();
  g_variant_unref(props);
  return r;
}

Result<bool> MprisSessions::control(const MediaSessionId& id, MediaAction action) {
  // The abilities are read anew, as they may have changed since the last reading. False means the
  // player does not allow the action and nothing was sent; an error means that a bus call failed.
  auto all = call(id, kPath, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kPlayer),
                  G_VARIANT_TYPE("(a{sv})"));
  if (!all) return unexpected(all.error());
  GVariant* props = g_variant_get_child_value(*all, 0);
  g_variant_unref(*all);
  bool can = flag_of(props, "CanControl");
  const char* method = "PlayPause";
  switch (action) {
    // Either ability is enough, since the one method both starts and pauses.
    case MediaAction::PlayPause: can = can && (flag_of(props, "CanPlay") || flag_of(props, "CanPause")); break;
    case MediaAction::Next: can = can && flag_of(props, "CanGoNext"); method = "Next"; break;
    case MediaAction::Previous: can = can && flag_of(props, "CanGoPrevious"); method = "Previous"; break;
  }
  g_variant_unref(props);
  if (!can) return false;
  auto done = call(id, kPath, kPlayer, method, nullptr, nullptr);
  if (!done) return unexpected(done.error());
  g_variant_unref(*done);
  return true;
}

// --- pictures ----------------------------------------------------------------------------------

Result<MediaImage> MprisSessions::render_art(const std::string& thumbnail) {
  std::string bytes;
  if (ascii_iprefix(thumbnail, "data:")) {
    const auto comma = thumbnail.find(',');
    // The shortest head accepted is "data:;base64" with the comma at 12, a bound that also keeps
    // comma - 7 from wrapping below zero. Base64 writes 3 bytes as 4 characters, so the size is
    // judged from the text's length before anything is decoded.
    if (comma == std::string::npos || comma < 12 || thumbnail.compare(comma - 7, 7, ";base64") != 0 ||
        thumbnail.size() - comma > kMaxMprisPicture / 3 * 4 + 4) {
      return fail(ErrorCode::Other, "the picture's data address is not base64 of at most 16 MiB");
    }
    gsize size = 0;
    guchar* decoded = g_base64_decode(thumbnail.c_str() + comma + 1, &size);
    bytes.assign(reinterpret_cast<const char*>(decoded), size);
    g_free(decoded);
  } else {
    GError* error = nullptr;
    // Takes file addresses only: a web address fails here with an error.
    gchar* path = g_filename_from_uri(thumbnail.c_str(), nullptr, &error);
    if (path == nullptr) return failed(error, "the picture's address");
    const std::string file(path);
    g_free(path);
    auto read = read_picture_file(file);
    if (!read) return unexpected(std::move(read).error());
    bytes = std::move(read).value();
  }
  auto decoded = decode_picture(bytes);
  if (!decoded) return unexpected(std::move(decoded).error());
  GdkPixbuf* pixbuf = *decoded;
  // JPEG has no alpha: it is dropped.
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  // Rows can be padded, so each picture's own stride is used: 5 pixels of 3 bytes fill 15 bytes,
  // yet the next row may begin at 16. Within a row the source advances by 3 or 4 bytes a pixel and
  // the copy by 3, which leaves the alpha byte behind.
  const int in_stride = gdk_pixbuf_get_rowstride(pixbuf), out_stride = gdk_pixbuf_get_rowstride(rgb);
  const guchar* in = gdk_pixbuf_read_pixels(pixbuf);
  guchar* out = gdk_pixbuf_get_pixels(rgb);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) std::copy_n(in + y * in_stride + x * channels, 3, out + y * out_stride + x * 3);
  }
  auto image = encode(rgb, "jpeg", "image/jpeg");
  g_object_unref(rgb);
  g_object_unref(pixbuf);
  return image;
}

Result<MediaImage> MprisSessions::render_app_icon(const std::string& app_id) {
  if (!is_desktop_id(app_id)) return fail(ErrorCode::Other, "not a desktop entry's id");
  GDesktopAppInfo* info = g_desktop_app_info_new((app_id + ".desktop").c_str());
  // Else the entry of the program the player runs.
  if (info == nullptr) {
    // Filled by read_session() through app_id_of(), so this finds something only for an app id
    // that was read from a player before.
    if (auto program = programs_.find(app_id); program != programs_.end()) info = desktop_entry_of_program(program->second);
  }
  if (info == nullptr) return fail(ErrorCode::Other, fmt::format("no desktop entry {}.desktop", app_id));
  GIcon* icon = g_app_info_get_icon(G_APP_INFO(info));
  if (icon == nullptr) {
    g_object_unref(info);
    return fail(ErrorCode::Other, "the desktop entry names no icon");
  }
  // The icon is only lent by the entry, so it needs its own reference before the entry is
  // released.
  g_object_ref(icon);
  g_object_unref(info);
  // The theme is looked up on the main thread; an icon in a file (which the
  // entry may name outright) is read here, as any picture file another
  // program names is, and only one built into GTK (none, or a resource) is
  // loaded there.
  GdkPixbuf* pixbuf = nullptr;
  std::string file;
  std::string problem = "the icon theme has no such icon";
  // Captures the locals by reference, so on_main must not return before this has run. Without
  // on_main nothing is looked up, and the message preset in problem is what the caller gets.
  auto load = [&] {
    GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, 64, GTK_ICON_LOOKUP_USE_BUILTIN);
    if (found == nullptr) return;
    const gchar* name = gtk_icon_info_get_filename(found);
    // The name may be a resource path inside GTK and not a file on disk, which the resource lookup
    // tells apart. It belongs to found, so it is copied into file before found is released.
    if (name != nullptr && !g_resources_get_info(name, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr)) {
      file = name;
    } else {
      GError* error = nullptr;
      pixbuf = gtk_icon_info_load_icon(found, &error);
      if (error) {
        problem = error->message;
        g_error_free(error);
      }
    }
    g_object_unref(found);
  };
  if (options_.on_main) options_.on_main(load);
  g_object_unref(icon);
  if (!file.empty()) {
    auto read = read_picture_file(file);
    if (!read) return unexpected(std::move(read).error());
    auto decoded = decode_picture(*read);
    if (!decoded) return unexpected(std::move(decoded).error());
    pixbuf = *decoded;
  }
  if (pixbuf == nullptr) return fail(ErrorCode::Other, problem);
  // Icons from a file were only fitted within 256 pixels and those from the theme can differ from
  // the size asked for, so both are fitted to 64 here.
  const Size size = fit_to_box(static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf)),
                               static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf)), 64);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, static_cast<int>(size.width), static_cast<int>(size.height),
                                              GDK_INTERP_HYPER);
  g_object_unref(pixbuf);
  if (scaled == nullptr) return fail(ErrorCode::Other, "scaling the icon");
  auto image = encode(scaled, "png", "image/png");
  g_object_unref(scaled);
  return image;
}

std::vector<std::string> MprisSessions::browser_window_titles(const std::string& program) {
  std::vector<std::string> titles;
  // Without a supplier of windows, or with no program name to compare, the answer is an empty
  // list.
  if (!options_.window_titles || program.empty()) return titles;
  std::map<int64_t, bool> runs;  // by pid: whether it runs the program
  for (TitledWindow& window : options_.window_titles()) {
    if (window.pid <= 0) continue;
    auto [it, added] = runs.try_emplace(window.pid, false);
    // Done only for a pid not met before, so a process with three windows has its program read
    // from /proc once.
    if (added) it->second = ascii_same(program_of(window.pid), program);
    if (it->second) titles.push_back(std::move(window.title));
  }
  return titles;
}

// --- browser tabs over the accessibility bus ---------------------------------------------

namespace {

constexpr const char* kA11yBus = "org.a11y.Bus";
constexpr const char* kA11yBusPath = "/org/a11y/bus";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kAccessibleRoot = "/org/a11y/atspi/accessible/root";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kNullPath = "/org/a11y/atspi/null";

// AT-SPI roles (AtspiRole).
constexpr guint32 kRolePageTab = 37;
constexpr guint32 kRoleDocumentFrame = 82;
constexpr guint32 kRoleDocumentFirst = 92;  // spreadsheet, presentation, text, web, email
constexpr guint32 kRoleDocumentLast = 96;

bool is_document(guint32 role) {
  return role == kRoleDocumentFrame || (role >= kRoleDocumentFirst && role <= kRoleDocumentLast);
}

// An accessible object's full address: a path has meaning only within the application that owns
// the bus name.
struct Element {
  std::string bus_name;
  std::string path;
};

// One search of the accessibility bus: every call within its time limit, and
// the search as a whole within kMaxTabSearchCalls calls and kTabSearchTimeMs.
class TabSearch {
 public:
  // The time limit runs from construction. It is turned from milliseconds into the microseconds of
  // the monotonic clock, which changes to the system's time do not move.
  explicit TabSearch(GDBusConnection* bus)
      : bus_(bus), deadline_(g_get_monotonic_time() + int64_t{kTabSearchTimeMs} * 1000) {}

  // The applications the registry knows.
  std::vector<Element> applications() { return children({kRegistry, kAccessibleRoot}); }

  std::optional<guint32> pid_of(const std::string& bus_name) {
    GVariant* reply = call(kBus, kBusPath, kBus, "GetConnectionUnixProcessID", g_variant_new("(s)", bus_name.c_str()),
                           G_VARIANT_TYPE("(u)"));
    if (reply == nullptr) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
  }

  std::vector<Element> children(const Element& element) {
    std::vector<Element> out;
    GVariant* reply = call(element.bus_name.c_str(), element.path.c_str(), kAccessible, "GetChildren", nullptr,
                           G_VARIANT_TYPE("(a(so))"));
    if (reply == nullptr) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(reply, "(a(so))", &iter);
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    // The limit is tested before the next child is fetched. Both strings are borrowed from the
    // reply, and Element copies them before it is released.
    while (out.size() < kMaxTabSearchChildren && g_variant_iter_next(iter, "(&s&o)", &name, &path)) {
      if (g_strcmp0(path, kNullPath) == 0) continue;
      // A child of the same application may leave its bus name empty.
      out.push_back({*name != '\0' ? name : element.bus_name, path});
    }
    g_variant_iter_free(iter);
    g_variant_unref(reply);
    return out;
  }

  std::optional<guint32> role_of(const Element& element) {
    GVariant* reply =
        call(element.bus_name.c_str(), element.path.c_str(), kAccessible, "GetRole", nullptr, G_VARIANT_TYPE("(u)"));
    if (reply == nullptr) return std::nullopt;
    guint32 role = 0;
    g_variant_get(reply, "(u)", &role);
    g_variant_unref(reply);
    return role;
  }

  std::optional<std::string> name_of(const Element& element) {
    GVariant* reply = call(element.bus_name.c_str(), element.path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kAccessible, "Name"), G_VARIANT_TYPE("(v)"));
    if (reply == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::optional<std::string> name;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) name = bounded_text(g_variant_get_string(value, nullptr));
    g_variant_unref(value);
    g_variant_unref(reply);
    return name;
  }

  // Appends the names of the tabs below `element` (the window at depth 0):
  // a tab's own children and whatever lies inside a document are not visited.
  void collect_tab_names(const Element& element, int depth, std::vector<std::string>& names) {
    // The window has depth 0 and the children of an element at depth 12 are still looked at, so
    // tabs are found down to 13 levels below the window. The limit also ends the walk in a tree
    // that leads back to itself.
    if (depth > 12) return;
    for (const Element& child : children(element)) {
      // The list is shared by all windows of a search, so kMaxTabNames limits the total and not
      // each window.
      if (spent() || names.size() >= kMaxTabNames) return;
      // An element whose role cannot be read does not end the branch: it is searched like a plain
      // container.
      const std::optional<guint32> role = role_of(child);
      if (role && *role == kRolePageTab) {
        if (auto name = name_of(child)) names.push_back(std::move(*name));
      } else if (!role || !is_document(*role)) {
        collect_tab_names(child, depth + 1, names);
      }
    }
  }

  // Once true it stays true, as the count only grows and the clock only advances. From then on
  // call() answers null at once, so the walk winds up quickly and keeps the names it has.
  bool spent() const { return calls_ >= kMaxTabSearchCalls || g_get_monotonic_time() >= deadline_; }

 private:
  GVariant* call(const char* destination, const char* path, const char* interface, const char* method,
                 GVariant* parameters, const GVariantType* reply_type) {
    if (spent()) {
      // A call that is made consumes the floating parameters; one that is refused has to take them
      // over and release them itself, or they would leak.
      if (parameters != nullptr) g_variant_unref(g_variant_ref_sink(parameters));
      return nullptr;
    }
    ++calls_;
    const int64_t left_ms = (deadline_ - g_get_monotonic_time()) / 1000;
    // A call gets no more time than the search has left. With 400 microseconds left the division
    // gives 0, which is raised to 1 so that the timeout stays positive.
    const int timeout = static_cast<int>(std::clamp<int64_t>(left_ms, 1, kMprisCallTimeoutMs));
    GVariant* reply = g_dbus_connection_call_sync(bus_, destination, path, interface, method, parameters, reply_type,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, nullptr);
    return reply;
  }

  GDBusConnection* bus_;
  const int64_t deadline_;  // monotonic microseconds
  std::size_t calls_ = 0;
};

}  // namespace

std::vector<std::string> MprisSessions::browser_tab_names(const std::string& program) {
  std::vector<std::string> names;
  if (program.empty()) return names;
  // The accessibility bus of this session; none when no bus launcher runs.
  auto address_reply = call(kA11yBus, kA11yBusPath, kA11yBus, "GetAddress", nullptr, G_VARIANT_TYPE("(s)"));
  if (!address_reply) return names;
  const gchar* address = nullptr;
  g_variant_get(*address_reply, "(&s)", &address);
  // The accessibility bus is a bus of its own, apart from the session bus, so it needs a second
  // connection. The address points into the reply, which is therefore released only afterwards.
  GDBusConnection* a11y = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_variant_unref(*address_reply);
  if (a11y == nullptr) return names;
  {
    // The search holds the connection without a reference, so it gets its own scope, which ends
    // before the connection is closed.
    TabSearch search(a11y);
    std::map<guint32, bool> runs;  // by pid: whether it runs the program
    for (const Element& app : search.applications()) {
      // Asked on the accessibility bus, because the application's name there means nothing on the
      // session bus. Several entries can share a process, so the comparison is remembered by pid.
      const std::optional<guint32> pid = search.pid_of(app.bus_name);
      if (!pid || *pid == 0) continue;
      auto [it, added] = runs.try_emplace(*pid, false);
      if (added) it->second = ascii_same(program_of(*pid), program);
      if (!it->second) continue;
      for (const Element& window : search.children(app)) search.collect_tab_names(window, 0, names);
      // Running out of time or calls is no failure: the names found so far are returned.
      if (search.spent()) break;
    }
  }
  g_dbus_connection_close_sync(a11y, nullptr, nullptr);
  g_object_unref(a11y);
  return names;
}

}  // namespace tobri::fw::gtk
