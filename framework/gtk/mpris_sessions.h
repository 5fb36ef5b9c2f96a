// Media sessions on Linux: the MPRIS players on the D-Bus session bus
// (org.mpris.MediaPlayer2.*), over GIO on a private connection of their own.
//
// MPRIS has no "current session". The current player is chosen by this
// rule: among the players whose PlaybackStatus is Playing, the one that
// changed most recently; when none plays, the one that changed most
// recently. A player changes when it appears on the bus and whenever it
// reports a changed property of its Player interface; players found already
// running when the watch starts count as changed in the order of their bus
// names.
//
// Every D-Bus call has a time limit of 800 ms, so one stuck player holds the
// worker well below the 3 s its requesters wait. Album art is read here from
// file: and data: addresses; an http(s) address is handed on as it is (the
// media worker fetches it); app icons only
// from the desktop entry whose id the app id is, else from the entry of the
// program the player runs (by StartupWMClass, then by its command). A
// browser's windows are those whose owning process runs a program file of the
// name asked for; its tabs are read from the accessibility bus (AT-SPI).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/gtk/x11_desktop.h"
#include "framework/media_session.h"

namespace tobri::fw::gtk {

struct MprisOptions {
  // The session bus's address; empty: the one of this session.
  std::string bus_address;
  // The wall clock, Unix milliseconds: when a position was read.
  std::function<int64_t()> now_ms;
  // The app id shown for a player of this process or of one of its children
  // (the app's own web views).
  std::string own_app_id;
  // Runs GTK work on the main thread and waits for it (the icon theme is
  // GTK's and main-thread only).
  std::function<void(std::function<void()>)> on_main;
  // The shown top-level windows with their titles and owners (X11Desktop's);
  // unset: no window is read.
  std::function<std::vector<TitledWindow>()> window_titles;
};

inline constexpr int kMprisCallTimeoutMs = 800;
inline constexpr std::size_t kMaxMprisPlayers = 32;
inline constexpr std::size_t kMaxMprisText = 4096;              // bytes of one text
inline constexpr std::size_t kMaxMprisPicture = 16 * 1024 * 1024;  // bytes of one picture file
// One search of a browser's tabs over the accessibility bus.
inline constexpr std::size_t kMaxTabSearchCalls = 4000;
inline constexpr int kTabSearchTimeMs = 2000;
inline constexpr std::size_t kMaxTabSearchChildren = 1000;  // of one element
inline constexpr std::size_t kMaxTabNames = 256;

class MprisSessions final : public MediaSessions {
 public:
  // Connects to the session bus; an error when it cannot.
  static Result<std::shared_ptr<MprisSessions>> connect(MprisOptions options);
  ~MprisSessions() override;

  Status watch_sessions(Notify changed) override;
  void unwatch_sessions() override;
  Result<std::optional<MediaSessionId>> current_session() override;
  Status watch_session(const MediaSessionId& id, Notify updated) override;
  void unwatch_session(const MediaSessionId& id) override;
  Result<MediaSessionReading> read_session(const MediaSessionId& id) override;
  Result<bool> control(const MediaSessionId& id, MediaAction action) override;
  Result<MediaImage> render_art(const std::string& thumbnail) override;
  Result<MediaImage> render_app_icon(const std::string& app_id) override;
  // The titles of the shown windows whose process runs a program file of
  // that name (the last part of /proc/<pid>/exe; ASCII case ignored).
  std::vector<std::string> browser_window_titles(const std::string& program) override;
  // The names of the page tabs (AT-SPI role page tab) in the windows of the
  // applications on the accessibility bus whose process runs a program file
  // of that name: down to 13 levels below each window, not inside a
  // document, within kMaxTabSearchCalls calls and kTabSearchTimeMs.
  std::vector<std::string> browser_tab_names(const std::string& program) override;

  // The state the bus's message thread updates (mpris_sessions.cpp).
  struct Players;

 private:
  MprisSessions(MprisOptions options, GDBusConnection* bus);
  Result<GVariant*> call(const std::string& destination, const char* path, const char* interface, const char* method,
                         GVariant* parameters, const GVariantType* reply_type);
  void match(bool add);
  std::string app_id_of(const std::string& unique_name, const std::string& bus_name);

  const MprisOptions options_;
  GDBusConnection* bus_;
  std::shared_ptr<Players> players_;
  guint filter_ = 0;
  std::map<std::string, std::string> app_ids_;   // by unique name; the worker's thread only
  std::map<std::string, std::string> programs_;  // the program file a player runs, by app id; the same

};

}  // namespace tobri::fw::gtk
