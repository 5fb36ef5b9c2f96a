// The seam between the framework and a windowing backend. A backend owns the
// event loop of the main thread, the windows with their web views, and the
// transport that carries pages' calls in and events out. It implements only
// the `*_impl` hooks below; the rules every backend shares (label syntax,
// taken labels, main-thread dispatch, exit and restart) live once in the
// framework, which is the only caller of these hooks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "framework/desktop.h"
#include "framework/dialogs.h"
#include "framework/ipc.h"
#include "framework/media_session.h"
#include "framework/location.h"
#include "framework/notifications.h"
#include "framework/scheme.h"
#include "framework/shortcuts.h"
#include "framework/tray.h"
#include "framework/types.h"

namespace tobri::fw {

// One event on its way to a page. The page runs the callbacks it registered
// under the numbers in `handlers` (see the "plugin:event|listen" command).
struct PageEvent {
  std::string event;
  Json payload;
  std::vector<uint64_t> handlers;
};

// The edge or corner a resize drag starts from.
enum class ResizeDirection { East, North, NorthEast, NorthWest, South, SouthEast, SouthWest, West };
// The page interface's names: "East", "NorthEast", ...; none for any other text.
std::optional<ResizeDirection> resize_direction_from_name(std::string_view name);
std::string_view resize_direction_name(ResizeDirection direction);

// The origins a backend's pages are seen on, as a content security policy
// names them.
struct PageOrigins {
  std::string app;                   // the app's own pages, where their IPC channel is
  std::vector<std::string> schemes;  // one per scheme asked about, in that order
  // The other origins of the IPC channel that pages connect to: the headless
  // backend's events WebSocket (ws://app.localhost:PORT).
  std::vector<std::string> channel;
};

// What a backend needs to start serving its pages and schemes.
struct ServeSetup {
  std::vector<std::string> schemes;  // registered scheme names, e.g. "qx-0"
  Paths paths;                       // the app's folders; the runtime folder may not exist yet
};

// What a backend reports to the framework and asks of it. The framework
// implements it; it outlives the backend's threads.
class BackendHost {
 public:
  // --- main thread ---------------------------------------------------------
  // A page called a command. The backend has bound the calling window's label.
  virtual void on_invoke(Invoke call) = 0;
  // A window moved, resized, was asked to close, was destroyed, ...
  virtual void on_window_event(WindowEvent event) = 0;
  // The user clicked a notification the backend showed (`action` ""), or one
  // of its buttons (the action's id).
  virtual void on_notification_action(const std::string& notification, const std::string& action) = 0;
  // A registered global shortcut (by its id) was pressed or released.
  virtual void on_shortcut(uint32_t id, ShortcutState state) = 0;
  // The user clicked an item of a tray icon's menu.
  virtual void on_tray_menu(const std::string& tray, const std::string& item) = 0;
  // The app's own window road, for backends that open or close windows on an
  // outside request (a test controller, the window manager's close button).
  virtual Result<WindowState> create_window(const WindowOptions& options) = 0;
  virtual Status request_close(const std::string& label) = 0;
  virtual Status destroy_window(const std::string& label) = 0;

  // --- any thread ------------------------------------------------------------
  // A page called a command, seen first on the transport's own thread: true
  // when the app took the call there; false gives it back untouched, for
  // on_invoke on the main thread.
  virtual bool invoke_off_main(Invoke& call) = 0;
  // A request on a registered scheme; answered through the responder.
  virtual void on_scheme_request(const std::string& scheme, SchemeRequest request,
                                 Responder responder) = 0;
  // A request on the app's own origin; none when the app serves no pages.
  virtual std::optional<SchemeResponse> serve_page(const SchemeRequest& request) = 0;
  virtual AppHandle app() = 0;

 protected:
  ~BackendHost() = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // "headless", "gtk".
  virtual std::string_view name() const = 0;
  // The origin of the app's pages and of each of the registered `schemes`, as
  // the pages see them (so a page's policy can name what it connects to and
  // frames). Any thread, once the backend serves.
  virtual PageOrigins page_origins(const std::vector<std::string>& schemes) const = 0;

 protected:
  friend class AppCore;

  // Set by the framework before any hook is called.
  BackendHost& host() const { return *host_; }

  // --- the loop --------------------------------------------------------------
  // Runs the main thread's loop on the calling thread until quit_impl(). When
  // it returns the loop is closed: queued work is dropped (destroyed, not
  // run) and post_impl() fails from then on.
  virtual void run_impl() = 0;
  // Main thread, inside the loop: the loop returns after the current work.
  virtual void quit_impl() = 0;
  // Any thread: queues `work` for the main thread, first in first out, also
  // before the loop runs. False once the loop is closed; `work` is then
  // dropped. Never runs `work` inline.
  virtual bool post_impl(std::function<void()> work) = 0;

  // --- serving ---------------------------------------------------------------
  // Main thread, once, when the app is built (after its facilities): starts
  // serving the app origin, the schemes and the page transport.
  virtual Status start_serving_impl(const ServeSetup& setup) = 0;
  // Main thread, once, when the app goes away: closes the loop if it is
  // still open, stops serving and joins the backend's threads, and forgets
  // every window without reporting events. No host call happens afterwards.
  virtual void shutdown_impl() = 0;
  // Any thread, just before the process ends without shutdown_impl (a start
  // that cannot go on): removes the files that announce this running app to
  // others, such as a control file, and does nothing else.
  virtual void remove_run_files_impl() {}

  // --- windows (main thread; the label is valid and known) --------------------
  // Creates and records a window; the label is free.
  virtual Result<WindowState> create_window_impl(const WindowOptions& options) = 0;
  // Destroys the window and reports Destroyed before it returns.
  virtual Status destroy_window_impl(const std::string& label) = 0;
  virtual Result<WindowState> window_state_impl(const std::string& label) = 0;
  // Where the window system shows the window now (its outer position and
  // inner size), read from the window system rather than from the app's last
  // requests; fails while the window does not show. By default the recorded
  // state of a visible window.
  virtual Result<Rect> shown_frame_impl(const std::string& label);
  virtual Status set_visible_impl(const std::string& label, bool visible) = 0;
  virtual Status set_focus_impl(const std::string& label) = 0;
  virtual Status set_position_impl(const std::string& label, Point physical) = 0;
  virtual Status set_size_impl(const std::string& label, Size physical) = 0;
  virtual Status set_click_through_impl(const std::string& label, bool on) = 0;
  // Keeps the window above every other one (_NET_WM_STATE_ABOVE on X11);
  // turning it on turns always-on-bottom off.
  virtual Status set_always_on_top_impl(const std::string& label, bool on) = 0;
  // Keeps the window below every other one (_NET_WM_STATE_BELOW on X11);
  // turning it on turns always-on-top off.
  virtual Status set_always_on_bottom_impl(const std::string& label, bool on) = 0;
  // `url` as in WindowOptions::url: a page path on the app origin.
  virtual Status navigate_impl(const std::string& label, const std::string& url) = 0;
  // Hands an event to the window's page.
  virtual void deliver_event_impl(const std::string& label, const PageEvent& event) = 0;
  // Starts a resize drag of the window from an edge or corner, as when the
  // user presses the pointer on the window's frame there (the pinned widget
  // page's resize corner).
  virtual Status start_resize_dragging_impl(const std::string& label, ResizeDirection direction) = 0;
  // Records the window's shape (WindowState::shape; empty: the whole window).
  // A backend whose window system shows transparent windows unblended cuts a
  // transparent window to it while no compositor blends them, and shows the
  // whole window again once one does.
  virtual Status set_shape_impl(const std::string& /*label*/, const std::vector<Rect>& /*shape*/) {
    return fail(ErrorCode::Unsupported, "no window shapes");
  }

  // Keeps the frames of the window's page on the addresses `allowed` lets
  // through (Window::set_frame_guard).
  virtual Status set_frame_guard_impl(const std::string& /*label*/,
                                      std::function<bool(const std::string& uri)> /*allowed*/) {
    return fail(ErrorCode::Unsupported, "no frame guard");
  }

  // --- screens (main thread) -----------------------------------------------------
  virtual std::vector<Monitor> monitors_impl() = 0;

  // --- the desktop around the app (any thread) ------------------------------------
  // What the shell's watches read many times a second. They must not wait for
  // the main thread. A backend without one answers Unsupported.
  // The pointer's position and button.
  virtual Result<PointerState> pointer_impl() { return fail(ErrorCode::Unsupported, "no pointer"); }
  // Milliseconds since the user's last keyboard or pointer input.
  virtual Result<uint64_t> idle_ms_impl() { return fail(ErrorCode::Unsupported, "no idle time"); }
  // Both of the above at once, asked of the window system together where it
  // can: fails only when neither can be read. By default the two calls above.
  virtual Result<InputSample> input_sample_impl();
  // Every top-level window of every program, the app's own included
  // (carrying its pid), topmost first.
  virtual Result<std::vector<DesktopWindow>> desktop_windows_impl() {
    return fail(ErrorCode::Unsupported, "no window stack");
  }
  // The window with the keyboard focus; none when no window has it.
  virtual Result<std::optional<ForegroundWindow>> foreground_window_impl() {
    return fail(ErrorCode::Unsupported, "no foreground window");
  }
  // Brings another program's window to the foreground.
  virtual Status activate_window_impl(NativeWindowId /*id*/) {
    return fail(ErrorCode::Unsupported, "cannot activate windows");
  }

  // --- media sessions (any thread) ---------------------------------------------------
  // The platform's media sessions; asked once, by the media worker's thread.
  virtual Result<std::shared_ptr<MediaSessions>> media_sessions_impl() {
    return fail(ErrorCode::Unsupported, "no media sessions");
  }

  // --- location (any thread) ---------------------------------------------------------
  // The platform's location service (framework/location.h).
  virtual Result<std::shared_ptr<LocationService>> location_service_impl() {
    return fail(ErrorCode::Unsupported, "no location service");
  }

  // --- facilities (main thread; the framework has checked the input) -------------
  // A modal message box; returns when it is closed, with the index of the
  // button pressed (the last one when it was closed another way). The loop
  // may run nested meanwhile (gtk_dialog_run does). `dialog.buttons` has at
  // least one label.
  virtual Result<std::size_t> show_message_impl(const MessageDialog& dialog) = 0;
  // A modal open-file (or folder) dialog, run like show_message_impl. The
  // parent, when set, names a live window. Answers absolute paths, or none
  // when cancelled.
  virtual Result<PickedPaths> pick_files_impl(const FileDialog& dialog) = 0;
  // Shows a notification; its id is set. One with the id of a notification
  // shown before replaces that one. Clicks come back through
  // BackendHost::on_notification_action on the main thread.
  virtual Status notify_impl(const Notification& notification) = 0;
  // The system clipboard as text: replaced, and read ("" when it holds none).
  virtual Status write_clipboard_text_impl(const std::string& text) = 0;
  virtual Result<std::string> read_clipboard_text_impl() = 0;
  // Hands a URL (with a scheme) or an absolute path to the system's default
  // handler; returns once the handler was started or refused.
  virtual Status open_url_impl(const std::string& url) = 0;
  virtual Status open_path_impl(const std::filesystem::path& path) = 0;

  // --- sound (any thread; framework/sound/sound.h) ----------------------------------
  // The framework calls these one at a time, under its player-slot lock, and
  // never once shutdown_impl() has begun; they must not wait for the main
  // thread. Playing a WAV image (a RIFF/WAVE image the framework has checked)
  // stops whatever this player still plays first, then starts the image and
  // returns without waiting for it to end; the backend keeps `wav` alive
  // while it plays. The system sound is the desktop's alert sound.
  virtual Status play_wav_impl(std::shared_ptr<const std::vector<uint8_t>> wav) = 0;
  virtual Status play_system_sound_impl() = 0;

  // --- global shortcuts (main thread; parsed, and not held by the app yet) ---------------
  // Takes the combination system-wide; fails with a text when another
  // program holds it. Presses and releases go to BackendHost::on_shortcut.
  virtual Status register_shortcut_impl(const Shortcut& /*shortcut*/) {
    return fail(ErrorCode::Unsupported, "no global shortcuts");
  }
  virtual Status unregister_shortcut_impl(const Shortcut& /*shortcut*/) {
    return fail(ErrorCode::Unsupported, "no global shortcuts");
  }

  // --- tray icons (main thread; checked, the id is free or known) ----------------------------
  // Clicks on menu items go to BackendHost::on_tray_menu.
  virtual Status create_tray_impl(const TrayIcon& /*icon*/) { return fail(ErrorCode::Unsupported, "no tray"); }
  virtual Status set_tray_tooltip_impl(const std::string& /*id*/, const std::string& /*tooltip*/) {
    return fail(ErrorCode::Unsupported, "no tray");
  }
  virtual Status set_tray_checked_impl(const std::string& /*id*/, const std::string& /*item*/, bool /*checked*/) {
    return fail(ErrorCode::Unsupported, "no tray");
  }

 private:
  BackendHost* host_ = nullptr;
};

}  // namespace tobri::fw
