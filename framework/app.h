// The application framework: build an application from schemes, facilities, a
// command handler and a set-up hook, then hand the main thread to the event
// loop of a backend. AppHandle is the cheap, copyable, thread-safe way in from
// everywhere else.
#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/desktop.h"
#include "framework/ipc.h"
#include "framework/runtime.h"
#include "framework/scheme.h"
#include "framework/time.h"
#include "framework/types.h"

namespace tobri::fw {

class Backend;
class AppCore;
class Window;
class Dialogs;        // framework/dialogs.h
class Notifications;  // framework/notifications.h
class Clipboard;      // framework/clipboard.h
class Opener;         // framework/opener.h
class Sound;          // framework/sound/sound.h
class MediaSessions;  // framework/media_session.h
class GlobalShortcuts;  // framework/shortcuts.h
class Tray;             // framework/tray.h
struct Shortcut;        // framework/shortcuts.h
enum class ShortcutState;

// The per-user folders of the application (XDG on Linux).
struct Paths {
  std::filesystem::path app_data;  // $XDG_DATA_HOME/<identifier>
  std::filesystem::path app_log;   // $XDG_STATE_HOME/<identifier>/logs
  std::filesystem::path runtime;   // $XDG_RUNTIME_DIR/<identifier>, or a 0700 folder in the temp dir
};
// Resolves the folders for an identifier from the environment, creating none.
Result<Paths> resolve_paths(const std::string& identifier);

// The configuration the builder needs beyond its registrations.
struct AppConfig {
  std::string identifier;    // "galdrum.tobri.desktop"
  std::string product_name;  // "Tobri Galdrum"
  std::vector<std::string> deep_link_schemes;
  std::vector<std::string> args;  // the process's command line, program first
};

// Events the event loop reports to the run-event handler.
struct RunEvent {
  enum class Kind {
    Ready,          // the loop started and the set-up hook has run
    ExitRequested,  // someone asked the loop to end; prevent() cancels it
    Exit,           // the loop is ending; nothing can stop it now
  };
  Kind kind;
  // ExitRequested: the code asked for, if any (none when the last window
  // went away and the window-event handler made none again). Exit: the code
  // the loop ends with.
  std::optional<int> exit_code;
  // ExitRequested only: keeps the loop running.
  std::function<void()> prevent;
};
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

// The exit code that means "restart": the process starts itself again.
inline constexpr int kRestartExitCode = 2147483647;

class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<AppCore> core);

  // --- managed state, keyed by type --------------------------------------
  // Publishes a state. A second state of the same type is refused (false).
  template <class T>
  bool manage(std::shared_ptr<T> state) const {
    return manage_any(typeid(T), std::shared_ptr<void>(std::move(state)));
  }
  // The state of that type, or null when none was published.
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(state_any(typeid(T)));
  }

  // --- events --------------------------------------------------------------
  // Sends an event to every window and every in-process listener. Listeners
  // run on the calling thread after the framework's own locks are released;
  // pages receive it on the main thread (queued when called elsewhere).
  // Event names use letters, digits and - / : _ only.
  Status emit(const std::string& event, const Json& payload) const;
  // Sends an event to the one window with that label: to the listeners its
  // page registered for that label or for any target.
  Status emit_to(const std::string& label, const std::string& event, const Json& payload) const;
  // In-process listener for events emitted to all (by the app or by pages).
  using Listener = std::function<void(const Json& payload)>;
  uint64_t listen(const std::string& event, Listener listener) const;
  void unlisten(uint64_t id) const;
  // Whether the page in window `label` has a listener for `event` (whatever
  // its target).
  bool page_listens(const std::string& label, const std::string& event) const;

  // --- threads ---------------------------------------------------------------
  bool on_main_thread() const;
  // Runs `work` on the main thread: inline when called there, else queued
  // (FIFO). Fails with EventLoopClosed after the loop has ended.
  Status run_on_main(std::function<void()> work) const;
  Runtime& runtime() const;

  // --- time ------------------------------------------------------------------
  // The application's time source: the monotonic reading for waits and
  // durations, and the wall clock the core services read (it is their
  // core::Clock). The runtime's timed tasks wait on it.
  std::shared_ptr<TimeSource> time() const;

  // --- windows ---------------------------------------------------------------
  // Creates a window; must be called on the main thread (or it is run there
  // and waited for). A label in use is refused with WindowLabelTaken.
  Result<Window> create_window(const WindowOptions& options) const;
  std::optional<Window> window(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  std::vector<Monitor> monitors() const;
  std::optional<Monitor> primary_monitor() const;

  // --- the desktop around the app (any thread; never waits for the main thread) --
  Result<PointerState> pointer() const;
  Result<uint64_t> idle_ms() const;
  // The pointer and the idle time read together: one exchange with the
  // window system where it allows it. Fails only when neither can be read.
  Result<InputSample> input_sample() const;
  // Every top-level window, topmost first.
  Result<std::vector<DesktopWindow>> desktop_windows() const;
  Result<std::optional<ForegroundWindow>> foreground_window() const;
  Status activate_window(NativeWindowId id) const;
  // The backend's media sessions (framework/media_session.h); Unsupported
  // when it has none. Any thread.
  Result<std::shared_ptr<MediaSessions>> media_sessions() const;
  // The origin of each registered scheme (such as "qx-0") as the backend's
  // pages see it, in the order asked; any thread, once the app is built.
  std::vector<std::string> scheme_origins(const std::vector<std::string>& schemes) const;

  // --- facilities ------------------------------------------------------------
  // Native dialogs, notifications, the clipboard's text and the opener of URLs
  // and files; each callable from any thread (see its header).
  Dialogs dialogs() const;
  Notifications notifications() const;
  Clipboard clipboard() const;
  Opener opener() const;
  // The player slot for WAV images and the system sound (framework/sound/sound.h).
  Sound sound() const;
  // Global shortcuts and tray icons (framework/shortcuts.h, framework/tray.h).
  GlobalShortcuts shortcuts() const;
  Tray tray() const;

  // --- process ---------------------------------------------------------------
  const Paths& paths() const;
  const AppConfig& config() const;
  // Asks the loop to end with `code`; comes back to the run-event handler as
  // ExitRequested. When the loop is gone the process ends at once.
  void exit(int code) const;
  // Answers every location request still waiting that the app is ending
  // (the shutdown does too); for a quit, while the pages can still hear it.
  void end_location_requests() const;
  // exit(kRestartExitCode): when let through, the process starts itself again.
  void restart() const;
  // Ends the process at once with `code`, without the run events: for a start
  // that cannot go on. The files that announce the running app go first and
  // the log is written out.
  [[noreturn]] void end_process(int code) const;

  AppCore& core() const { return *core_; }
  explicit operator bool() const { return core_ != nullptr; }

 private:
  bool manage_any(std::type_index type, std::shared_ptr<void> state) const;
  std::shared_ptr<void> state_any(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

// A window by label. Every call runs on the main thread (queued and waited for
// when called elsewhere) and fails with WindowNotFound once the window is gone.
class Window {
 public:
  Window(AppHandle app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }

  // What the app knows of the window: its last requests, and what the window
  // system reported since.
  Result<WindowState> state() const;
  // Where the window system shows the window now: its outer position and its
  // inner size, physical pixels, read from the window system itself. Fails
  // while the window does not show (hidden, or not yet mapped).
  Result<Rect> shown_frame() const;
  Status show() const;
  Status hide() const;
  Status set_focus() const;
  Status set_position(Point physical) const;
  Status set_size(Size physical) const;
  Status set_click_through(bool on) const;
  // Above every other window; on turns always-on-bottom off.
  Status set_always_on_top(bool on) const;
  // Below every other window; on turns always-on-top off.
  Status set_always_on_bottom(bool on) const;
  // What of a transparent window shows where the window system cannot blend
  // it: the union of `shape`'s rectangles (logical pixels of the inner area);
  // empty: the whole window. With a compositor the whole window shows, and
  // the page's own transparency does the rest.
  Status set_shape(const std::vector<Rect>& shape) const;
  // Keeps the frames inside the window's page on the addresses `allowed`
  // lets through: a frame's document at any other address is refused before
  // it shows. A backend whose pages run in an outside browser keeps it but
  // cannot act on it.
  Status set_frame_guard(std::function<bool(const std::string& uri)> allowed) const;
  Status navigate(const std::string& url) const;
  // Asks the window to close: the window-event handler sees CloseRequested
  // and may prevent it; otherwise the window is destroyed.
  Status close() const;
  Status destroy() const;
  std::optional<Monitor> current_monitor() const;
  Status emit(const std::string& event, const Json& payload) const {
    return app_.emit_to(label_, event, payload);
  }

 private:
  AppHandle app_;
  std::string label_;
};

// A facility adds a service to the application while it is built, in the
// order the builder received it. A facility may end the process (the
// single-instance facility does, in a second start).
struct Facility {
  std::string name;
  std::function<void(AppHandle&)> setup;
};

using SetupHook = std::function<Status(AppHandle&)>;
using SecondInstanceHandler =
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>;
using WindowEventHandler = std::function<void(const AppHandle&, const WindowEvent&)>;

class Builder {
 public:
  explicit Builder(std::unique_ptr<Backend> backend);
  ~Builder();
  Builder(Builder&&) noexcept;

  // An asynchronous scheme such as "qx-0" (seen by pages as http://qx-0.localhost).
  Builder& register_scheme(std::string name, SchemeHandler handler);
  // The pages of the app origin.
  Builder& page_server(PageServer server);
  Builder& facility(Facility facility);
  Builder& command_handler(CommandHandler handler);
  // Offered each call first on the transport's own thread (when it has one):
  // takes the calls that need nothing of the main thread (true) and gives the
  // others back (false) for the command handler on the main thread.
  Builder& off_main_command_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHandler handler);
  // Receives every press and release of every registered global shortcut.
  Builder& shortcut_handler(std::function<void(const AppHandle&, const Shortcut&, ShortcutState)> handler);
  // The time source; by default the one time_source_from_environment()
  // chooses (the real clocks unless TOBRI_TEST_CLOCK=1).
  Builder& time_source(std::shared_ptr<TimeSource> time);

  // Sets the facilities up in order. The application then exists, but the
  // event loop has not started.
  Result<std::unique_ptr<class App>> build(AppConfig config) &&;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core);
  ~App();
  AppHandle handle() const;
  // Runs the event loop on this (the main) thread: first the set-up hook, whose
  // error is fatal, then events until an exit is let through. Returns the exit
  // code; a restart has already started the new process when it returns.
  int run(RunEventHandler on_event);

 private:
  std::shared_ptr<AppCore> core_;
};

// Facilities the framework provides itself.
Facility single_instance_facility(SecondInstanceHandler on_second_instance);
// The app is ending: a later start is no longer handed to it but told so,
// and waits to run in its place once this process has gone.
void refuse_later_starts(const AppHandle& app);
Facility deep_link_facility();

// The deep-link facility's state (managed by type once the facility is set up).
class DeepLinks {
 public:
  virtual ~DeepLinks() = default;
  // Links are read by the URL Standard and kept as it writes them.
  // The links the process was started with; none when there were none.
  virtual std::optional<std::vector<std::string>> start_links() const = 0;
  // Takes a second start's command line: exactly one argument after the
  // program that parses as a URL of a configured scheme becomes the current
  // link and goes out as "deep-link://new-url" with a one-element array.
  virtual void handle_cli_arguments(const std::vector<std::string>& args) = 0;
  virtual std::optional<std::string> current() const = 0;
};

}  // namespace tobri::fw
