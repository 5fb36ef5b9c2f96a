// The application's core, shared by every backend: managed state by type,
// event listeners, the window label registry, the command path from pages
// (built-in "plugin:" commands, the permission seam, the app's handler),
// main-thread dispatch, the run events and exit/restart. AppHandle and Window
// are thin handles onto it. Private to the framework and its backends.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "framework/asio_runtime.h"
#include "framework/backend.h"
#include "framework/event_bus.h"

namespace tobri::fw {

class CommandPermissions;  // framework/acl.h

// The log target of the framework's own lines.
inline constexpr std::string_view kFrameworkLogTarget = "tobri_desktop_lib";

// The event a window's page gets when its close is asked for, if it listens:
// the page then closes the window itself (or keeps it). A page that has not
// closed it when the limit has passed on the app's clock sees it destroyed.
inline constexpr const char* kCloseRequestedEvent = "tobri://close-requested";
inline constexpr std::chrono::milliseconds kCloseRequestLimit{3000};

// What the builder hands to the core.
struct Registrations {
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  PageServer page_server;
  CommandHandler command_handler;
  CommandHandler off_main_command_handler;  // any thread; see Builder
  SetupHook setup;
  WindowEventHandler window_events;
  ShortcutHandler shortcuts;
  std::shared_ptr<TimeSource> time;  // the runtime's; the real clocks when none
};

class AppCore final : public BackendHost, public std::enable_shared_from_this<AppCore> {
 public:
  // The calling thread becomes the main thread.
  AppCore(std::unique_ptr<Backend> backend, AppConfig config, Paths paths, Registrations registrations);
  ~AppCore();
  AppCore(const AppCore&) = delete;
  AppCore& operator=(const AppCore&) = delete;

  // --- life ------------------------------------------------------------------------
  // Build step after the facilities: the backend starts serving.
  Status start_serving();
  // See App::run.
  int run(RunEventHandler handler);
  // Main thread; idempotent. Stops the backend and the runtime and drops every
  // registration, state and listener, so nothing holds the core any more.
  void shutdown();
  AppHandle handle() { return AppHandle(shared_from_this()); }

  // --- threads -----------------------------------------------------------------------
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Inline on the main thread, else queued; EventLoopClosed once the loop is closed.
  Status run_on_main(std::function<void()> work);
  // Runs `work` on the main thread and waits for its result (inline there).
  template <class T>
  Result<T> call_on_main(std::function<Result<T>()> work);
  Runtime& runtime() { return *runtime_; }
  AsioRuntime& asio_runtime() { return *runtime_; }
  const std::shared_ptr<TimeSource>& time() const { return runtime_->time_source(); }

  // --- managed state -------------------------------------------------------------------
  bool manage(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<void> state(std::type_index type) const;

  // --- events ----------------------------------------------------------------------------
  Status emit(const std::string& event, const EventTarget& to, const Json& payload);
  EventBus& events() { return events_; }

  // --- windows ---------------------------------------------------------------------------
  Result<WindowState> create_window(const WindowOptions& options) override;
  bool has_window(const std::string& label) const;
  std::vector<std::string> window_labels() const;
  Result<WindowState> window_state(const std::string& label);
  Result<Rect> shown_frame(const std::string& label);
  Status set_visible(const std::string& label, bool visible);
  Status set_focus(const std::string& label);
  Status set_position(const std::string& label, Point physical);
  Status set_size(const std::string& label, Size physical);
  Status set_click_through(const std::string& label, bool on);
  Status set_always_on_top(const std::string& label, bool on);
  Status set_always_on_bottom(const std::string& label, bool on);
  Status set_shape(const std::string& label, const std::vector<Rect>& shape);
  Status set_frame_guard(const std::string& label, std::function<bool(const std::string& uri)> allowed);
  Status navigate(const std::string& label, const std::string& url);
  Status request_close(const std::string& label) override;
  Status destroy_window(const std::string& label) override;
  std::vector<Monitor> monitors();
  std::optional<Monitor> current_monitor(const std::string& label);
  // The backend's desktop hooks, run on the calling thread (desktop.cpp);
  // EventLoopClosed once the app shuts down.
  Result<PointerState> pointer();
  Result<uint64_t> idle_ms();
  Result<InputSample> input_sample();
  Result<std::vector<DesktopWindow>> desktop_windows();
  Result<std::optional<ForegroundWindow>> foreground_window();
  Status activate_window(NativeWindowId id);
  // The backend's media sessions (media_session.cpp).
  Result<std::shared_ptr<MediaSessions>> media_sessions();
  // The backend's location service (location.cpp).
  Result<std::shared_ptr<LocationService>> location_service();
  // Keeps a request that waits for a position, so that the shutdown can end
  // it; false (the request untouched) once the app shuts down (location.cpp).
  bool track_location(const std::shared_ptr<LocationRequest>& request);
  // The backend's origins of registered schemes (Backend::page_origins).
  std::vector<std::string> scheme_origins(const std::vector<std::string>& schemes) const {
    return backend_->page_origins(schemes).schemes;
  }

  // --- facilities (defined in dialogs.cpp, notifications.cpp, clipboard.cpp, opener.cpp) ----
  // Each checks its input, then runs the backend's hook on the main thread
  // (inline there, else queued and waited for).
  Result<std::size_t> show_message(const MessageDialog& dialog);
  Result<PickedPaths> pick_files(const FileDialog& dialog);
  Status notify(const Notification& notification);
  uint64_t add_notification_handler(NotificationActionHandler handler);
  void remove_notification_handler(uint64_t id);
  Status write_clipboard_text(const std::string& text);
  Result<std::string> read_clipboard_text();
  Status open_url(const std::string& url);
  Status open_path(const std::filesystem::path& path);
  // The player slot (sound/sound.cpp): checked, then the backend's hook under
  // the slot's lock; any thread.
  Status play_wav(std::shared_ptr<const std::vector<uint8_t>> wav);
  Status play_system_sound();

  // --- global shortcuts and tray icons (shortcuts.cpp, tray.cpp; any thread) ----
  Status register_shortcut(std::string_view accelerator);
  Status unregister_shortcut(std::string_view accelerator);
  bool shortcut_registered(std::string_view accelerator) const;
  Status create_tray(const TrayIcon& icon, TrayMenuHandler on_menu);
  bool tray_exists(const std::string& id) const;
  Status set_tray_tooltip(const std::string& id, const std::string& tooltip);
  Status set_tray_checked(const std::string& id, const std::string& item, bool checked);

  // --- process -------------------------------------------------------------------------------
  // Queues an exit request (ExitRequested); ends the process at once with the
  // code when the loop is closed.
  void request_exit(std::optional<int> code);
  // AppHandle::end_process.
  [[noreturn]] void end_process(int code);
  const Paths& paths() const { return paths_; }
  const AppConfig& config() const { return config_; }

  // --- page command permissions ---------------------------------------------------------------
  // While the app is built (a facility): the table every later page call of
  // a built-in command is checked against. None: everything is allowed.
  void set_command_permissions(std::shared_ptr<const CommandPermissions> table);

  // --- BackendHost -----------------------------------------------------------------------------
  void on_invoke(Invoke call) override;
  bool invoke_off_main(Invoke& call) override;
  void on_window_event(WindowEvent event) override;
  void on_notification_action(const std::string& notification, const std::string& action) override;
  void on_shortcut(uint32_t id, ShortcutState state) override;
  void on_tray_menu(const std::string& tray, const std::string& item) override;
  void on_scheme_request(const std::string& scheme, SchemeRequest request, Responder responder) override;
  std::optional<SchemeResponse> serve_page(const SchemeRequest& request) override;
  AppHandle app() override { return handle(); }

 private:
  // The page command permission check: whether the calling window may run
  // the command. Runs before the built-in commands and the app's handler; a
  // refusal is the rejection the page receives. Only "plugin:" commands are
  // checked, against the table the app installed (everything is allowed
  // when it installed none).
  std::optional<Json> check_command_permission(const Invoke& call) const;
  // The "plugin:" commands (event_commands.cpp); the window and opener areas
  // (window_commands.cpp, opener_commands.cpp).
  void run_builtin(Invoke& call);
  void run_window_builtin(Invoke& call);
  void run_opener_builtin(Invoke& call);
  void handle_exit_request(std::optional<int> code);
  void deliver_run_event(const RunEvent& event);
  [[noreturn]] void fail_setup(const std::string& text);
  void restart_process();
  // Queues work for the main thread; an exception that escapes it is logged.
  bool post(std::function<void()> work);
  template <class F>
  Status window_op(const std::string& label, F op);

  std::unique_ptr<Backend> backend_;
  const AppConfig config_;
  const Paths paths_;
  // The program's file by the path the process was started from, resolved
  // at start: a restart starts what that path holds then, so a program
  // replaced on disk (an update) starts as the new file.
  const std::string program_file_;
  // Set at construction; read on any thread, changed only by shutdown() (main).
  Registrations registrations_;
  const std::thread::id main_thread_;
  std::unique_ptr<AsioRuntime> runtime_;
  EventBus events_;

  mutable std::mutex mutex_;  // guards states_ and windows_
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::set<std::string> windows_;  // labels of the live windows; changed on the main thread

  // The notification click handlers, by the id on_action gave them; dropped
  // by shutdown(). Any thread.
  std::mutex notification_mutex_;  // guards notification_handlers_, next_notification_handler_
  std::map<uint64_t, NotificationActionHandler> notification_handlers_;
  uint64_t next_notification_handler_ = 1;
  std::atomic<uint64_t> next_notification_id_{1};  // for notifications shown without an id

  // The player slot: the WAV image played last, kept until the next one.
  // The lock also makes each sound hook call one step that shutdown() waits for.
  std::mutex sound_mutex_;  // guards sound_slot_
  // Held shared while a desktop hook runs; shutdown() takes it once after
  // setting its flag, so no hook runs while the backend shuts down.
  std::shared_mutex desktop_mutex_;
  std::shared_ptr<const std::vector<uint8_t>> sound_slot_;

  // The location requests still waiting: the shutdown answers them, so no
  // worker waits for a service that will not answer any more.
  std::mutex location_mutex_;  // guards location_requests_
  std::vector<std::weak_ptr<LocationRequest>> location_requests_;

 public:
  // Answers every location request still waiting that the app is ending; the
  // quit does so while the pages can still hear the answers, and the
  // shutdown again for any that came later.
  void end_location_requests();

 private:

  // Set while the app is built, before pages can call; read on the main thread.
  std::shared_ptr<const CommandPermissions> permissions_;

  // The shortcuts the app holds, by id, and the tray icons' menu handlers.
  mutable std::mutex shell_mutex_;  // guards shortcuts_, trays_
  std::map<uint32_t, Shortcut> shortcuts_;
  std::map<std::string, TrayMenuHandler> trays_;

  // Main thread only.
  // Windows whose page was asked about a close and may still answer: the
  // ticket the deadline checks, so a later window of the same label is safe.
  std::map<std::string, uint64_t> close_waits_;
  uint64_t next_close_wait_ = 1;
  RunEventHandler run_handler_;
  bool ran_ = false;
  bool exiting_ = false;  // an exit request was let through
  int exit_code_ = 0;
  std::atomic<bool> shut_down_{false};
};

template <class T>
Result<T> AppCore::call_on_main(std::function<Result<T>()> work) {
  if (on_main_thread()) return work();
  auto task = std::make_shared<std::packaged_task<Result<T>()>>(std::move(work));
  auto answer = task->get_future();
  if (!post([task] { (*task)(); })) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The loop closed with the work still queued.
    return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  } catch (const std::exception& e) {
    return fail(ErrorCode::Other, e.what());
  }
}

}  // namespace tobri::fw
