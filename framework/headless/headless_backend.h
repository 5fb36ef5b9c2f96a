// The headless backend: the whole framework without a window system. The main
// loop is a queue drained on the thread that runs the app; windows are records
// of their state on one simulated monitor; pages are real web pages (opened,
// say, in Chromium) that reach the app over an HTTP bridge on 127.0.0.1:
//   app.localhost:PORT   the app origin: pages, IPC (/__tobri/ipc) and events
//                        (/__tobri/events: a WebSocket the pages hold, which a
//                        browser does not count against its six connections
//                        per host, or a long poll), per-window secrets
//   qx-N.localhost:PORT  the registered schemes, through their handlers
//   127.0.0.1:PORT       the control interface for tests and tools, with the
//                        per-run token from headless.json in the runtime folder
// docs/headless.md describes every route.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backend.h"
#include "framework/headless/desktop_records.h"
#include "framework/headless/event_queue.h"
#include "framework/headless/facility_records.h"
#include "framework/headless/headless_location.h"
#include "framework/http_server.h"
#include "framework/headless/main_queue.h"
#include "framework/headless/media_records.h"
#include "framework/headless/route_table.h"
#include "framework/headless/shell_records.h"
#include "framework/headless/sound_records.h"
#include "framework/headless/window_records.h"

namespace tobri::fw::headless {

struct HeadlessOptions {
  // The simulated screens; none: one 1920x1080 monitor "headless-0" at 0,0, scale 1.
  std::vector<Monitor> monitors;
  // How long an events poll waits for something to happen.
  std::chrono::milliseconds poll_timeout{25000};
  // How many events each window keeps for its page.
  std::size_t events_kept = 1000;
  // What the bridge's clients may hold: sizes, deadlines, connections, and
  // the pages' events streams (as many as the connections, beside them).
  HttpLimits http = [] {
    HttpLimits limits;
    limits.max_streams = limits.max_connections;
    return limits;
  }();
};

// The environment variable that fixes the bridge's address, "127.0.0.1:PORT".
inline constexpr const char* kHeadlessAddrEnv = "TOBRI_HEADLESS_ADDR";

// The largest step of one POST /control/clock/advance: a day.
inline constexpr int64_t kMaxClockAdvanceMs = 86'400'000;

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(HeadlessOptions options = {});
  ~HeadlessBackend() override;
  std::string_view name() const override { return "headless"; }
  PageOrigins page_origins(const std::vector<std::string>& schemes) const override;  // page_origins.cpp

  // Once the app is built:
  uint16_t port() const;
  std::string control_url() const;  // "http://127.0.0.1:PORT"
  std::string app_origin() const;   // "http://app.localhost:PORT"
  std::filesystem::path control_file() const;

  // How many times the app has read the desktop through each call since the
  // backend was made, for the tests of what a watch asks for. Any thread.
  struct DesktopReads {
    uint64_t pointer = 0;
    uint64_t idle = 0;
    uint64_t input_sample = 0;
    uint64_t windows = 0;
    uint64_t foreground = 0;
  };
  DesktopReads desktop_reads() const;

  // Adds a control route (see RouteTable), e.g.
  //   add_control_route("POST", "/control/windows/{label}/close", handler);
  // The handler runs on the bridge's thread; work that touches the app goes
  // through answer_on_main().
  void add_control_route(std::string method, std::string pattern, ControlHandler handler);
  // Runs `work` on the main thread and answers with its result; 503 when the
  // loop has ended.
  void answer_on_main(Responder responder, std::function<SchemeResponse()> work);

  // A window's secret and the address its page is opened with; none for an
  // unknown window. Any thread.
  std::optional<std::string> window_secret(const std::string& label) const;
  std::optional<std::string> open_url(const std::string& label) const;
  // The events kept for a window's page, as the events poll would return them
  // after 0. Any thread.
  Json page_events(const std::string& label) const;
  // How many events streams the window holds (those that ended may count
  // until the next stream or event of the window); none for an unknown
  // window. Any thread.
  std::optional<std::size_t> page_streams(const std::string& label) const;

  // A JSON answer with status `status`.
  static SchemeResponse json_response(int status, const Json& body);
  // After a large answer: gives the allocator's free memory back a moment later.
  void release_free_memory_soon();
  // A JSON answer already written as text.
  static SchemeResponse text_response(int status, std::string body);
  // {"error": text} with status `status`.
  static SchemeResponse error_response(int status, const std::string& text);

 protected:
  void run_impl() override;
  void quit_impl() override;
  bool post_impl(std::function<void()> work) override;
  Status start_serving_impl(const ServeSetup& setup) override;
  void shutdown_impl() override;
  void remove_run_files_impl() override;
  Result<WindowState> create_window_impl(const WindowOptions& options) override;
  Status destroy_window_impl(const std::string& label) override;
  Result<WindowState> window_state_impl(const std::string& label) override;
  Status set_visible_impl(const std::string& label, bool visible) override;
  Status set_focus_impl(const std::string& label) override;
  Status set_position_impl(const std::string& label, Point physical) override;
  Status set_size_impl(const std::string& label, Size physical) override;
  Status set_click_through_impl(const std::string& label, bool on) override;
  // Records the shape; the control state shows it.
  Status set_shape_impl(const std::string& label, const std::vector<Rect>& shape) override;
  // Accepted and kept nowhere: the pages run in an outside browser, which
  // the backend cannot steer.
  Status set_frame_guard_impl(const std::string& label, std::function<bool(const std::string& uri)> allowed) override;
  Status set_always_on_top_impl(const std::string& label, bool on) override;
  Status set_always_on_bottom_impl(const std::string& label, bool on) override;
  Status navigate_impl(const std::string& label, const std::string& url) override;
  void deliver_event_impl(const std::string& label, const PageEvent& event) override;
  // Recorded: there is no pointer to drag with.
  Status start_resize_dragging_impl(const std::string& label, ResizeDirection direction) override;
  std::vector<Monitor> monitors_impl() override;
  // Facilities (headless_facilities.cpp): recorded for the control interface.
  Result<std::size_t> show_message_impl(const MessageDialog& dialog) override;
  Result<PickedPaths> pick_files_impl(const FileDialog& dialog) override;
  Status notify_impl(const Notification& notification) override;
  Status write_clipboard_text_impl(const std::string& text) override;
  Result<std::string> read_clipboard_text_impl() override;
  Status open_url_impl(const std::string& url) override;
  Status open_path_impl(const std::filesystem::path& path) override;
  // Sound (headless_sound.cpp): recorded for the control interface.
  Status play_wav_impl(std::shared_ptr<const std::vector<uint8_t>> wav) override;
  Status play_system_sound_impl() override;
  // The desktop around the app (headless_desktop.cpp): scripted through the
  // control interface.
  Result<PointerState> pointer_impl() override;
  Result<uint64_t> idle_ms_impl() override;
  Result<InputSample> input_sample_impl() override;
  Result<std::vector<DesktopWindow>> desktop_windows_impl() override;
  Result<std::optional<ForegroundWindow>> foreground_window_impl() override;
  Status activate_window_impl(NativeWindowId id) override;
  // Media sessions (headless_media.cpp): scripted through the control interface.
  Result<std::shared_ptr<MediaSessions>> media_sessions_impl() override;
  // Location (headless_location.cpp): scripted through the control interface.
  Result<std::shared_ptr<LocationService>> location_service_impl() override;
  // Global shortcuts and tray icons (headless_shell.cpp): recorded, and
  // driven through the control interface.
  Status register_shortcut_impl(const Shortcut& shortcut) override;
  Status unregister_shortcut_impl(const Shortcut& shortcut) override;
  Status create_tray_impl(const TrayIcon& icon) override;
  Status set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) override;
  Status set_tray_checked_impl(const std::string& id, const std::string& item, bool checked) override;

 private:
  struct WindowRecord {
    WindowState state;
    std::string secret;    // hex; names the window in the page's requests
    std::string open_url;  // the page's address with the secret in the fragment
    EventQueue events;
    Size min_size;  // the smallest inner size a user's resize leaves it
    std::optional<double> min_width;  // logical pixels, as created
    std::optional<double> min_height;
  };

  // Routing by Host (bridge thread).
  struct Route {
    enum Kind { App, Scheme, UnknownScheme, Control, UnknownHost } kind;
    std::string scheme;  // for Scheme
  };
  Route route_of(const SchemeRequest& request) const;
  // Everything a request's head decides (route, method, Origin, window
  // secret, token): the refusal, or none when the body may be read; a
  // frame's request is a guest's, a window's call or a control request that
  // passed a known client's.
  HeadVerdict check_head(const SchemeRequest& request) const;
  // The same for a request already routed; `caller`, when given, receives
  // the calling window's label of a bridge request that passed.
  std::optional<SchemeResponse> check_routed(const SchemeRequest& request, const Route& route,
                                             std::optional<std::string>* caller) const;
  std::optional<SchemeResponse> check_app_origin(const SchemeRequest& request,
                                                 std::optional<std::string>* caller) const;
  std::optional<SchemeResponse> check_control(const SchemeRequest& request) const;
  // Requests whose head passed the checks.
  void handle_request(SchemeRequest request, Responder responder);
  // `caller`: the label check_app_origin found for a bridge request.
  void handle_app_origin(std::optional<std::string> caller, SchemeRequest request, Responder responder);
  // A body past kInlineJsonBytes is read on the blocking pool rather than
  // on the bridge's thread; a control route's handler then runs on the
  // bridge's thread again.
  void handle_control(SchemeRequest request, Responder responder);
  // A control call with its body read; none when the body is refused, which
  // `responder` has answered then. Any thread.
  std::optional<ControlCall> read_control_call(std::map<std::string, std::string> params, SchemeRequest request,
                                               Responder& responder);
  void handle_ipc(const std::string& label, SchemeRequest request, Responder responder);
  void take_ipc(const std::string& label, std::string_view text, Responder responder);
  void handle_events_poll(const std::string& label, SchemeRequest request, Responder responder);
  void take_events_poll(const std::string& label, std::string_view text, Responder responder);
  // Runs `read` where a body of `size` bytes is read: here, or on the
  // blocking pool past kInlineJsonBytes.
  void read_body_where_it_fits(std::size_t size, std::function<void()> read);
  // Room in the bridge's budget for bodies for what reading `text` as JSON
  // holds of memory, taken before it is read and held until the handle goes;
  // or the answer that refuses the body: 400 with `not_json` when it is not
  // JSON (or nests too deep), 413 when its value could never fit, 503 when
  // it does not fit now.
  Expected<std::shared_ptr<const void>, SchemeResponse> hold_for_json(std::string_view text,
                                                                    std::string_view not_json) const;
  // The label of the window whose secret the request carries: in
  // X-Tobri-Window, or for the events stream in its offered subprotocols.
  std::optional<std::string> caller_of(const SchemeRequest& request) const;
  std::optional<std::string> caller_with(std::string_view secret) const;
  // The events stream whose head passed the checks: the window's events
  // above the `after` it asked for, then as they come.
  StreamSource start_events_stream(const SchemeRequest& head, std::shared_ptr<Stream> stream);
  void add_builtin_control_routes();
  void add_window_record_routes();
  void add_facility_control_routes();
  void add_sound_control_routes();
  void add_desktop_control_routes();  // headless_desktop.cpp
  void add_media_control_routes();    // headless_media.cpp
  void add_shell_control_routes();    // headless_shell.cpp
  void add_location_control_routes();  // headless_location.cpp
  // Main thread: another program's window (or none) takes the foreground;
  // the app's focused window loses the focus.
  void move_foreground(std::optional<NativeWindowId> id);
  // Only when the app runs on the test clock.
  void add_clock_control_routes(std::shared_ptr<TimeSource> time);
  Json window_entry(const std::string& label) const;  // main thread
  Json monitors_json() const;                         // main thread
  // The monitor whose logical area holds the point; the primary when none does.
  const Monitor& monitor_at(std::optional<double> x, std::optional<double> y) const;
  void report(WindowEvent event);

  const HeadlessOptions options_;
  MainQueue queue_;
  RouteTable routes_;
  std::vector<Monitor> monitors_;  // main thread

  // Set by start_serving_impl (main thread) before the bridge's thread starts.
  std::unique_ptr<HttpServer> server_;
  uint16_t port_ = 0;
  std::string token_;
  std::string app_origin_;
  // The Host values that route_of tells apart, in lower case: "app.localhost:PORT",
  // ".localhost:PORT" (after a scheme's name), "127.0.0.1:PORT", "localhost:PORT".
  std::string app_host_;
  std::string scheme_host_suffix_;
  std::string control_host_;
  std::string localhost_host_;
  std::vector<std::string> schemes_;
  std::filesystem::path control_file_;

  // Written on the main thread, read also by the bridge's thread.
  mutable std::mutex windows_mutex_;  // guards windows_, next_waiter_
  std::map<std::string, WindowRecord> windows_;
  uint64_t next_waiter_ = 1;

  // Destroyed windows and resize drags; guards itself.
  WindowRecords window_records_;

  // The facilities' records; each guards itself.
  DialogRecords dialogs_;
  NotificationRecords notifications_;
  ClipboardText clipboard_;
  OpenedRecords opened_;
  SoundRecords sounds_;
  DesktopRecords desktop_;
  std::atomic<uint64_t> pointer_reads_{0};
  std::atomic<uint64_t> idle_reads_{0};
  std::atomic<uint64_t> input_sample_reads_{0};
  std::atomic<uint64_t> windows_reads_{0};
  std::atomic<uint64_t> foreground_reads_{0};
  std::shared_ptr<FakeMediaSessions> media_ = std::make_shared<FakeMediaSessions>();
  std::shared_ptr<ScriptedLocation> location_ = std::make_shared<ScriptedLocation>();
  ShellRecords shell_;
};

}  // namespace tobri::fw::headless

namespace tobri::fw {

// The headless backend, for Builder.
std::unique_ptr<Backend> make_headless_backend(headless::HeadlessOptions options = {});

}  // namespace tobri::fw
