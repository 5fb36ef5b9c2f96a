// The GTK backend: the GLib main loop as the event loop, one GtkWindow with one
// WebKitWebView per window (all on one WebKitWebContext), the app's pages on
// the custom scheme "tobri" and each registered scheme ("qx-0" …) as an origin
// of its own, the page bridge (a script message handler with reply, the
// window bound by the backend, taking messages only while the window shows an
// app page, and a per-window secret injected into the top frame of the app
// origin's documents only), windows kept on the app origin (a link elsewhere
// goes to the app's opener), GTK dialogs, the GTK clipboard, GIO's default
// handlers, D-Bus notifications and the session manager. Private to
// framework/gtk.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/backend.h"
#include "framework/gtk/gtk.h"
#include "framework/gtk/page_origins.h"
#include "framework/gtk/x11_desktop.h"

namespace tobri::fw::gtk {

class NotificationClient;
}  // namespace tobri::fw::gtk
namespace tobri::fw {
class GstSoundOutput;
}  // namespace tobri::fw
namespace tobri::fw::gtk {
class SessionClient;
class LogindClient;

// Asks the window manager for the dark or light frame of a realized window
// ("dark", "light"); nothing off X11 (gtk_shell.cpp).
void set_theme_variant(GtkWidget* window, const char* variant);

// Lets the X errors that say a window or its surface is gone (a window of
// the app destroyed by another client) pass on GDK's connection instead of
// ending the process: no error GDK's own traps leave ends it (x11_errors.cpp).
// Once, after the display is open.
void tolerate_vanished_windows();
// Whether it has: GDK's handler then stays in place for good, and takes the
// errors of the app's other X connections too (it only warns of them).
bool vanished_windows_tolerated();

// Where a realized toplevel shows, as the X server has it now, in GDK's
// units: the place of its frame (GTK asks for the window manager's frame
// extents) and the window's own size. Nothing when the server no longer has
// the window: another client destroyed it and its DestroyNotify has not been
// handled yet, when every read answers with an error and leaves its values
// unset (x11_errors.cpp).
std::optional<GdkRectangle> read_shown_geometry(GtkWindow* toplevel);

// Whether the focus change the window system is reporting now comes from a
// keyboard grab (a global shortcut's key taken by its grab, or released):
// the app's window did not really lose or gain the focus (gtk_shell.cpp).
bool focus_change_by_grab();

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(GtkOptions options);
  ~GtkBackend() override;
  std::string_view name() const override { return "gtk"; }
  PageOrigins page_origins(const std::vector<std::string>& schemes) const override { return gtk_page_origins(schemes); }

  // For tests: the events handed to a window's page so far, oldest first,
  // each {"event", "payload", "handlers"}. Any thread.
  std::vector<Json> delivered_events(const std::string& label) const;
  // For tests: the addresses a window's web view was kept from, oldest first
  // (refused navigations, refused documents, documents it was taken back
  // from). Any thread.
  std::vector<std::string> refused_navigations(const std::string& label) const;
  // For tests: the opener's answers to the links of a window handed to it,
  // oldest first, each {"url", "ok", "value"}. Any thread.
  std::vector<Json> opener_answers(const std::string& label) const;

 protected:
  void run_impl() override;
  void quit_impl() override;
  bool post_impl(std::function<void()> work) override;
  Status start_serving_impl(const ServeSetup& setup) override;
  void shutdown_impl() override;
  Result<WindowState> create_window_impl(const WindowOptions& options) override;
  Status destroy_window_impl(const std::string& label) override;
  Result<WindowState> window_state_impl(const std::string& label) override;
  Result<Rect> shown_frame_impl(const std::string& label) override;
  Status set_visible_impl(const std::string& label, bool visible) override;
  Status set_focus_impl(const std::string& label) override;
  Status set_position_impl(const std::string& label, Point physical) override;
  Status set_size_impl(const std::string& label, Size physical) override;
  Status set_click_through_impl(const std::string& label, bool on) override;
  Status set_always_on_top_impl(const std::string& label, bool on) override;
  Status set_always_on_bottom_impl(const std::string& label, bool on) override;
  Status navigate_impl(const std::string& label, const std::string& url) override;
  void deliver_event_impl(const std::string& label, const PageEvent& event) override;
  Status start_resize_dragging_impl(const std::string& label, ResizeDirection direction) override;
  // The bounding shape (the X Shape extension through GDK) of a transparent
  // window while no compositor runs; none while one does.
  Status set_shape_impl(const std::string& label, const std::vector<Rect>& shape) override;
  Status set_frame_guard_impl(const std::string& label, std::function<bool(const std::string& uri)> allowed) override;
  std::vector<Monitor> monitors_impl() override;
  // The desktop around the app (x11_desktop.cpp), on a connection of its own.
  Result<PointerState> pointer_impl() override;
  Result<uint64_t> idle_ms_impl() override;
  Result<InputSample> input_sample_impl() override;
  Result<std::vector<DesktopWindow>> desktop_windows_impl() override;
  Result<std::optional<ForegroundWindow>> foreground_window_impl() override;
  Status activate_window_impl(NativeWindowId id) override;
  Result<std::size_t> show_message_impl(const MessageDialog& dialog) override;
  Result<PickedPaths> pick_files_impl(const FileDialog& dialog) override;
  Status notify_impl(const Notification& notification) override;
  Status write_clipboard_text_impl(const std::string& text) override;
  Result<std::string> read_clipboard_text_impl() override;
  Status open_url_impl(const std::string& url) override;
  Status open_path_impl(const std::filesystem::path& path) override;
  // Through GStreamer to the sound server; the alert sound is the desktop
  // theme's message sound, else the display's beep.
  Status play_wav_impl(std::shared_ptr<const std::vector<uint8_t>> wav) override;
  Status play_system_sound_impl() override;
  // MPRIS players on the session bus (gtk_media.cpp), connected on first use.
  Result<std::shared_ptr<MediaSessions>> media_sessions_impl() override;
  Result<std::shared_ptr<LocationService>> location_service_impl() override;  // gtk_location.cpp
  // Global shortcuts through X key grabs on the root window (by key code and
  // modifier mask, with the lock-key variants), tray icons through Ayatana
  // AppIndicator (gtk_shell.cpp).
  Status register_shortcut_impl(const Shortcut& shortcut) override;
  Status unregister_shortcut_impl(const Shortcut& shortcut) override;
  Status create_tray_impl(const TrayIcon& icon) override;
  Status set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) override;
  Status set_tray_checked_impl(const std::string& id, const std::string& item, bool checked) override;

 public:
  // One window; owned by windows_, reached by the signal handlers.
  struct Win {
    GtkBackend* backend = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::string secret;
    WindowState state;
    // Transparent with a visual that has alpha: blended by a compositor, cut
    // to its shape without one.
    bool see_through = false;
    // The web view's drawing policy where a compositor runs (the engine's own);
    // without one it draws without the GPU.
    WebKitHardwareAccelerationPolicy blended_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    // The shown document was made while the view could draw with the GPU: it
    // keeps drawing so whatever the policy says later.
    bool document_on_gpu = false;
    // Whether the page may load again when its web process ends: once, and
    // again only after a load that finished (a page that kills its process
    // while loading stays down instead of loading forever).
    bool may_reload = true;
    uint64_t next_seq = 1;
    // The window system has mapped the window since it was last shown: only
    // from then on are its reads of the window's place and size the window
    // system's (before, GTK answers with what it was asked for, or a window
    // manager's frame on its way to its place).
    bool mapped = false;
    // A move or resize asked for and not yet confirmed by the window system,
    // and the geometry before it: until a report confirms the request, a
    // report of that geometry is stale (GTK has not sent the request yet).
    std::optional<Point> pending_position, previous_position;
    std::optional<Size> pending_size, previous_size;
    // What the documents of the page's frames may be; none: anything the
    // window's navigation rules let through.
    std::function<bool(const std::string& uri)> frame_guard;
  };

  // Signal handlers (gtk_windows.cpp, gtk_bridge.cpp) and scheme callbacks.
  void on_configure(Win& win);
  void on_focus(Win& win, bool in);
  void on_scale(Win& win);
  void on_composited_changed();
  void on_page_message(Win& win, JSCValue* value, WebKitScriptMessageReply* reply);
  void on_load_committed(Win& win);
  void on_load_finished(Win& win);
  void on_web_process_ended(Win& win, WebKitWebProcessTerminationReason reason);
  // The window was destroyed by someone other than the app: forgotten, and
  // reported destroyed.
  void on_destroyed_outside(Win& win);
  bool on_decide_policy(Win& win, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_new_window(Win& win, WebKitNavigationAction* action);
  bool on_permission(Win& win, WebKitPermissionRequest* request);
  void on_app_request(WebKitURISchemeRequest* request);
  void on_frame_request(const std::string& scheme, WebKitURISchemeRequest* request);
  void on_tray_item(const std::string& tray, const std::string& item);
  BackendHost& backend_host() const { return host(); }
  // Runs on the main thread later; false once the loop is closed.
  bool later(std::function<void()> work) { return post_impl(std::move(work)); }
  // What runs once a scheme request has been read whole, on the main thread.
  using ReadRequest = std::function<void(WebKitURISchemeRequest* request, SchemeRequest read)>;

 private:
  Win* find(const std::string& label);
  Result<Win*> require(const std::string& label);
  // The page's address on the app origin for a window's url option; an
  // error for an address off the app origin.
  static Result<std::string> page_uri(const std::string& url);
  void report(WindowEvent event);
  void drain();
  // Reads a scheme request, its body off the main thread and up to the
  // bridge's cap, then runs `then` on the main thread; a body over the cap
  // is answered 413 and `then` does not run.
  void read_request(WebKitURISchemeRequest* request, ReadRequest then);
  void finish(WebKitURISchemeRequest* request, const SchemeResponse& response);
  void forget(Win& win);
  // Cuts a transparent window to its shape while no compositor blends it,
  // and shows it whole otherwise (gtk_windows.cpp).
  void apply_shape(Win& win);
  // The app's icon as every window's default icon, from its PNGs in the icon
  // themes folder; set with serving (gtk_windows.cpp).
  void set_default_icon();
  // The app's icon file of one size in the icon themes folder (none without
  // an icon name).
  std::string icon_file(int size) const;
  // Follows the screen's compositor: started with serving, stopped at shutdown.
  void watch_compositor();
  void unwatch_compositor();
  // A filter on GDK's X events, from serving to shutdown: a window of the app
  // that another client destroyed is forgotten (on_destroyed_outside) when
  // its DestroyNotify arrives, before GDK and GTK take the window down, while
  // its frame clock still exists; GTK then has nothing of it left to tear
  // down and finds no window it did not expect to lose (x11_errors.cpp).
  static GdkFilterReturn watch_destroyed_windows(GdkXEvent* xevent, GdkEvent* event, gpointer backend);
  // Decides a navigation of a window's web view (a new window when
  // `new_window`), hands it to the opener where that is the decision, and
  // says whether the web view may go on.
  bool decide(Win& win, WebKitNavigationAction* action, bool new_window);
  // Keeps a note of an address kept from a window (for tests).
  void note_refused(const std::string& label, const std::string& uri);
  // Asks the app's opener, as the window's page would, to open what the
  // window was kept from.
  void hand_to_opener(const std::string& label, const std::string& uri);

  const GtkOptions options_;

  // The queue of work for the main thread: FIFO, drained by one idle source.
  mutable std::mutex queue_mutex_;  // guards the four below
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  bool quitting_ = false;
  guint drain_source_ = 0;

  GMainLoop* loop_ = nullptr;  // while run_impl runs
  WebKitWebContext* context_ = nullptr;
  std::vector<std::string> schemes_;
  std::map<std::string, std::unique_ptr<Win>> windows_;  // main thread
  gulong composited_handler_ = 0;  // the screen's "composited-changed", main thread

  // Cancelled at shutdown: body reads still running let go of their request.
  GCancellable* reads_cancelled_ = nullptr;

  // What each window's page has been handed, and what each window was kept
  // from, for tests.
  mutable std::mutex delivered_mutex_;  // guards the three below
  std::map<std::string, std::deque<Json>> delivered_;
  std::map<std::string, std::deque<std::string>> refused_;
  std::map<std::string, std::deque<Json>> opener_answers_;

  std::unique_ptr<NotificationClient> notifications_;
  X11Desktop desktop_;  // guards itself
  std::unique_ptr<SessionClient> session_;
  std::unique_ptr<LogindClient> logind_;

  // Main thread: the keys grabbed (by shortcut id) and the tray icons; let
  // go at shutdown.
  struct Grab {
    Shortcut shortcut;
    unsigned keycode = 0;
    unsigned modifiers = 0;  // the X modifier mask of the combination
    unsigned ignored = 0;    // the lock keys' masks, grabbed in every state
    std::vector<unsigned> variants;  // the masks grabbed; empty once let go
    bool held = false;  // pressed and not released yet: a key held down repeats its press
  };
  struct TrayRecord {
    GtkBackend* backend = nullptr;
    std::string id;
    GObject* indicator = nullptr;  // the AppIndicator
    GtkWidget* menu = nullptr;
    std::map<std::string, GtkWidget*> items;
    bool setting = false;  // a check mark set by the app, not clicked
  };
  std::map<uint32_t, std::unique_ptr<Grab>> grabs_;
  std::map<std::string, std::unique_ptr<TrayRecord>> trays_;
  bool keys_watched_ = false;
  gulong keys_changed_handler_ = 0;
  // gtk_shell.cpp: the grabs of a combination's key for every state of the
  // lock keys, taken whole or not at all, and let go; a root window filter
  // handing the grabbed keys' presses and releases on; the grabs taken again
  // when the keyboard's map changes.
  Status take_keys(Grab& grab);
  void let_go_of_keys(Grab& grab);
  static GdkFilterReturn watch_keys(GdkXEvent* xevent, GdkEvent* event, gpointer backend);
  void on_key_pressed(unsigned keycode, unsigned state);
  void on_key_released(unsigned keycode);
  void on_keys_changed();
  void release_shell();  // gtk_shell.cpp, from shutdown_impl

  // The players of WAV images and of the alert sound (gtk_sound.cpp).
  GstSoundOutput& sound_output();
  std::mutex sound_mutex_;  // guards sound_, made on first use
  std::unique_ptr<GstSoundOutput> sound_;
};

}  // namespace tobri::fw::gtk
