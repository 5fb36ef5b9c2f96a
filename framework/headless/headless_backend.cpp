// The headless backend's loop, windows and monitors, and how it starts and
// stops serving (the bridge's address, token and control file).
#include "framework/headless/headless_backend.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/http_server.h"
#include "framework/headless/secrets.h"
#include "framework/headless/window_url.h"
#include "framework/log.h"
#include "framework/paths.h"

namespace tobri::fw::headless {
namespace {

// The control token is drawn once per start of serving, while every window gets a secret of its
// own when it is created.
constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kWindowSecretBytes = 32;

// Stands in when the options name no monitor. At scale 1.0 logical and physical coordinates
// coincide, and the work area equals the bounds, so nothing is set aside for panels.
Monitor default_monitor() {
  Monitor monitor;
  monitor.id = "headless-0";
  monitor.name = "Headless";
  monitor.bounds = Rect{0, 0, 1920, 1080};
  monitor.work_area = monitor.bounds;
  monitor.scale = 1.0;
  monitor.primary = true;
  return monitor;
}

// Halves round away from zero: 101 at scale 1.5 is 151.5 and becomes 152, and -101 becomes -152.
int32_t to_physical(double logical, double scale) {
  return static_cast<int32_t>(std::lround(logical * scale));
}

uint32_t to_physical_size(double logical, double scale) {
  const double physical = std::round(logical * scale);
  // Written as a negated comparison so that NaN also ends up as 0; `physical <= 0` would be false
  // for NaN and let it reach the cast.
  if (!(physical > 0)) return 0;
  // Clamped before the cast, because converting a double beyond the target's range is undefined
  // behaviour.
  if (physical > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(physical);
}

// The port of "127.0.0.1:PORT".
Result<uint16_t> parse_bridge_address(const std::string& text) {
  const std::string prefix = "127.0.0.1:";
  const auto bad = [&] {
    return fail(ErrorCode::Other, fmt::format("{} must be 127.0.0.1:PORT, not `{}`", kHeadlessAddrEnv, text));
  };
  // rfind with position 0 can only match at the start, so this is a prefix test that does not
  // search the rest of the text.
  if (text.rfind(prefix, 0) != 0) return bad();
  const std::string digits = text.substr(prefix.size());
  // Checked before std::stoul, which would skip leading spaces, accept a sign and throw on an
  // empty or huge number. "+80" is refused here; "99999" passes, having five digits, and is
  // refused by the range check below.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return bad();
  const unsigned long port = std::stoul(digits);
  if (port > 65535) return bad();
  return static_cast<uint16_t>(port);
}

}  // namespace

// monitors_ copies from options_, not from the parameter, which has been moved from by then. This
// relies on options_ being declared before monitors_ in the class.
HeadlessBackend::HeadlessBackend(HeadlessOptions options)
    : options_(std::move(options)), monitors_(options_.monitors) {
  // monitor_at takes monitors_.front() without a check, so the list must never be empty.
  if (monitors_.empty()) monitors_.push_back(default_monitor());
  add_builtin_control_routes();
}

// Members declared after server_, windows_ among them, are destroyed before it. The server's
// callbacks capture `this` and use those members, so it is stopped here while they still exist.
// After shutdown_impl both calls are a repeat.
HeadlessBackend::~HeadlessBackend() {
  queue_.close();
  if (server_) server_->stop();
}

// 0 until start_serving_impl has opened the server; control_url() is built from it and is just as
// meaningless before then.
uint16_t HeadlessBackend::port() const { return port_; }
std::string HeadlessBackend::control_url() const { return fmt::format("http://127.0.0.1:{}", port_); }
std::string HeadlessBackend::app_origin() const { return app_origin_; }
std::filesystem::path HeadlessBackend::control_file() const { return control_file_; }

// --- the loop ---------------------------------------------------------------------------

void HeadlessBackend::run_impl() { queue_.run(); }
void HeadlessBackend::quit_impl() { queue_.quit(); }
bool HeadlessBackend::post_impl(std::function<void()> work) { return queue_.post(std::move(work)); }

// --- serving ------------------------------------------------------------------------------

Status HeadlessBackend::start_serving_impl(const ServeSetup& setup) {
  uint16_t port = 0;
  // An empty variable counts as unset. A malformed one fails the start instead of falling back to
  // another port.
  if (const char* address = std::getenv(kHeadlessAddrEnv); address != nullptr && *address != '\0') {
    auto parsed = parse_bridge_address(address);
    if (!parsed) return unexpected(std::move(parsed).error());
    port = *parsed;
  }
  // The token and the server stay in locals until both exist, so a failure of either leaves the
  // members untouched.
  auto token = random_hex(kTokenBytes);
  if (!token) return unexpected(std::move(token).error());
  auto server = HttpServer::open(port, options_.http);
  if (!server) {
    return fail(ErrorCode::Io, fmt::format("could not listen on 127.0.0.1:{}: {}", port, server.error().message));
  }

  // From here to start() the order matters: the bridge's thread reads these members without a
  // lock, so they must have their final values before it runs.
  token_ = std::move(token).value();
  schemes_ = setup.schemes;
  server_ = std::move(server).value();
  // Asked of the server rather than copied from `port`, which is 0 when no address was given.
  // Every address below is built from this value.
  port_ = server_->port();
  app_origin_ = fmt::format("http://app.localhost:{}", port_);
  app_host_ = fmt::format("app.localhost:{}", port_);
  scheme_host_suffix_ = fmt::format(".localhost:{}", port_);
  control_host_ = fmt::format("127.0.0.1:{}", port_);
  localhost_host_ = fmt::format("localhost:{}", port_);

  // The folder is made private before the file goes in, because the file holds the token.
  if (auto made = ensure_private_dir(setup.paths.runtime); !made) return made;
  control_file_ = setup.paths.runtime / "headless.json";
  const Json control{{"url", control_url()}, {"appOrigin", app_origin_}, {"token", token_}, {"pid", ::getpid()}};
  // The token is new on each start and clients learn it from this file, so a failed write fails
  // the start.
  if (auto written = write_private_file(control_file_, control.dump(2) + "\n"); !written) return written;

  // Added before start(), so that the first request can already find the clock routes.
  if (const auto time = host().app().time(); time->as_test() != nullptr) add_clock_control_routes(time);
  // The start counts as the user's last input.
  desktop_.set_idle(host().app().time()->monotonic(), 0);
  // check_head decides on the head alone, before a body is read; handle_request gets only what
  // passed. All the callbacks capture `this`, so the server must be stopped before the backend
  // goes.
  server_->start([this](SchemeRequest request, Responder responder) { handle_request(std::move(request), std::move(responder)); },
                 [this](const SchemeRequest& head) { return check_head(head); },
                 [this] { release_free_memory_soon(); },
                 [this](SchemeRequest head, std::shared_ptr<Stream> stream) {
                   return start_events_stream(head, std::move(stream));
                 });
  // Logs where the control file is, but not the token in it.
  log::info(kFrameworkLogTarget, "headless bridge on {} (control file {})", control_url(), control_file_.string());
  return Ok{};
}

// The queue closes and the server stops before the windows go, so that requests are no longer
// served from records being torn down. Unlike destroy_window_impl, this reports no Destroyed
// events.
void HeadlessBackend::shutdown_impl() {
  queue_.close();
  if (server_) server_->stop();
  remove_run_files_impl();
  // Declared outside the locked block so that the records, with any waiters and streams they hold,
  // are destroyed after windows_mutex_ is released.
  std::map<std::string, WindowRecord> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
}

void HeadlessBackend::remove_run_files_impl() {
  // Empty when serving never got as far as choosing the file. The error_code overload does not
  // throw, and a file already gone is no error, so a second call is harmless.
  if (control_file_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(control_file_, ignored);
}

// --- windows ------------------------------------------------------------------------------

const Monitor& HeadlessBackend::monitor_at(std::optional<double> x, std::optional<double> y) const {
  // The first monitor serves as primary when none is flagged.
  const Monitor* primary = &monitors_.front();
  for (const auto& monitor : monitors_) {
    if (monitor.primary) {
      primary = &monitor;
      break;
    }
  }
  // One coordinate alone does not pick a monitor; both are needed.
  if (!x || !y) return *primary;
  for (const auto& monitor : monitors_) {
    // Bounds are physical while the point is logical, so each monitor is divided by its own scale:
    // one at x 1920, 3840 wide, at scale 2 covers 960 up to 2880.
    const double left = monitor.bounds.x / monitor.scale;
    const double top = monitor.bounds.y / monitor.scale;
    const double right = left + monitor.bounds.width / monitor.scale;
    const double bottom = top + monitor.bounds.height / monitor.scale;
    // Right and bottom edges are exclusive, so a point on the border of two adjoining areas
    // belongs to one of them. Where logical areas overlap, the first in the list wins.
    if (*x >= left && *x < right && *y >= top && *y < bottom) return monitor;
  }
  return *primary;
}

Result<WindowState> HeadlessBackend::create_window_impl(const WindowOptions& options) {
  // Drawn before anything is recorded, so a failure leaves no half-made window.
  auto secret = random_hex(kWindowSecretBytes);
  if (!secret) return unexpected(std::move(secret).error());
  const Monitor& monitor = monitor_at(options.x, options.y);
  const double scale = monitor.scale;

  WindowState state;
  state.label = options.label;
  state.title = options.title;
  state.scale = scale;
  // The minimum is applied in logical pixels, before scaling: width 300 with minimum 400 at scale
  // 1.5 gives 600.
  state.size.width = to_physical_size(std::max(options.width, options.min_width.value_or(0.0)), scale);
  state.size.height = to_physical_size(std::max(options.height, options.min_height.value_or(0.0)), scale);
  // A missing coordinate centres the window on that axis of the monitor.
  state.position.x = options.x ? to_physical(*options.x, scale)
                               : monitor.bounds.x + (static_cast<int32_t>(monitor.bounds.width) -
                                                     static_cast<int32_t>(state.size.width)) / 2;
  // The casts to signed matter for a window larger than the monitor: height 1200 on 1080 gives
  // -120 / 2, so it starts 60 above the top edge instead of wrapping round to a huge number.
  state.position.y = options.y ? to_physical(*options.y, scale)
                               : monitor.bounds.y + (static_cast<int32_t>(monitor.bounds.height) -
                                                     static_cast<int32_t>(state.size.height)) / 2;
  state.visible = options.visible;
  // A window created hidden does not get the focus, even when the options ask for it.
  state.focused = options.visible && options.focused;
  state.decorations = options.decorations;
  state.transparent = options.transparent;
  state.shadow = options.shadow;
  state.always_on_top = options.always_on_top;
  state.always_on_bottom = options.always_on_bottom;
  state.skip_taskbar = options.skip_taskbar;
  state.click_through = options.click_through;
  state.resizable = options.resizable;
  state.theme = options.theme;
  state.background_color = options.background_color;

  // state.url is the address reported in the window's state; open_url is the one that also carries
  // the secret.
  const auto urls = window_urls(app_origin_, options.url, options.label, *secret);
  state.url = urls.url;

  std::lock_guard lock(windows_mutex_);
  // At most one window holds the focus, so a focused newcomer takes it from the others.
  if (state.focused) {
    for (auto& [label, record] : windows_) record.state.focused = false;
  }
  // The secret is moved into the record here, so window_urls has to read it first. The empty
  // braces stand for min_size, which is filled in next.
  auto [made, inserted] = windows_.emplace(
      options.label, WindowRecord{state, std::move(secret).value(), urls.open_url, EventQueue(options_.events_kept), {},
                                  options.min_width, options.min_height});
  made->second.min_size = Size{to_physical_size(options.min_width.value_or(0.0), scale),
                               to_physical_size(options.min_height.value_or(0.0), scale)};
  return state;
}

Status HeadlessBackend::destroy_window_impl(const std::string& label) {
  std::vector<EventQueue::Waiter> waiters;
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
    // Taken out before the erase, which would otherwise destroy the polls and streams along with
    // the record. They are answered and closed below, once the lock is released.
    waiters = it->second.events.take_waiters();
    streams = it->second.events.take_streams();
    windows_.erase(it);
  }
  window_records_.destroyed(label);
  // Ends a waiting poll at once instead of leaving the page to wait for its timeout.
  for (auto& waiter : waiters) waiter.responder.respond(error_response(410, "the window was destroyed"));
  for (auto& stream : streams) stream->close("the window was destroyed");
  // Reported last and without the lock: by now the label is no longer found, and a handler that
  // calls back into the backend can take windows_mutex_, which is not recursive.
  report(WindowEvent{label, WindowEventKind::Destroyed, {}, {}, 1.0, nullptr});
  return Ok{};
}

Result<WindowState> HeadlessBackend::window_state_impl(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
  return it->second.state;
}

Status HeadlessBackend::set_visible_impl(const std::string& label, bool visible) {
  bool lost_focus = false;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
    it->second.state.visible = visible;
    // Hiding the focused window costs it the focus; showing it again does not give the focus back.
    // Only the loss of focus is reported, not the change of visibility.
    if (!visible && it->second.state.focused) {
      it->second.state.focused = false;
      lost_focus = true;
    }
  }
  if (lost_focus) report(WindowEvent{label, WindowEventKind::Unfocused, {}, {}, 1.0, nullptr});
  return Ok{};
}

Status HeadlessBackend::set_focus_impl(const std::string& label) {
  std::vector<std::string> unfocused;
  bool gained = false;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    // An unknown label is refused before any other window loses its focus.
    if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
    for (auto& [other, record] : windows_) {
      if (other != label && record.state.focused) {
        record.state.focused = false;
        unfocused.push_back(other);
      }
    }
    // Read before the flag is set, so that focusing the window that already has the focus reports
    // nothing.
    gained = !it->second.state.focused;
    it->second.state.focused = true;
  }
  // The loss is reported before the gain, so a listener following the events does not see two
  // focused windows.
  for (const auto& other : unfocused) report(WindowEvent{other, WindowEventKind::Unfocused, {}, {}, 1.0, nullptr});
  if (gained) report(WindowEvent{label, WindowEventKind::Focused, {}, {}, 1.0, nullptr});
  return Ok{};
}

Status HeadlessBackend::set_position_impl(const std::string& label, Point physical) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
    it->second.state.position = physical;
  }
  // Reported even when the position is the same as before.
  report(WindowEvent{label, WindowEventKind::Moved, physical, {}, 1.0, nullptr});
  return Ok{};
}

Status HeadlessBackend::set_size_impl(const std::string& label, Size physical) {
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
    // Stored as given: min_size limits a user's resize, not a size the program sets.
    it->second.state.size = physical;
  }
  report(WindowEvent{label, WindowEventKind::Resized, {}, physical, 1.0, nullptr});
  return Ok{};
}

Status HeadlessBackend::set_click_through_impl(const std::string& label, bool on) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
  it->second.state.click_through = on;
  return Ok{};
}

// No window is looked up, so this succeeds for an unknown label too.
Status HeadlessBackend::set_frame_guard_impl(const std::string& /*label*/,
                                            std::function<bool(const std::string& uri)> /*allowed*/) {
  return Ok{};
}

Status HeadlessBackend::set_shape_impl(const std::string& label, const std::vector<Rect>& shape) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
  // Replaces the whole earlier shape; rectangles are not added to it.
  it->second.state.shape = shape;
  return Ok{};
}

Status HeadlessBackend::set_always_on_top_impl(const std::string& label, bool on) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
  it->second.state.always_on_top = on;
  // On top and on bottom exclude each other, so turning one on clears the other. Turning this one
  // off leaves always_on_bottom as it was.
  if (on) it->second.state.always_on_bottom = false;
  return Ok{};
}

Status HeadlessBackend::set_always_on_bottom_impl(const std::string& label, bool on) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
  it->second.state.always_on_bottom = on;
  // The mirror of set_always_on_top_impl: the latest one turned on wins.
  if (on) it->second.state.always_on_top = false;
  return Ok{};
}

Status HeadlessBackend::navigate_impl(const std::string& label, const std::string& url) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
  // The window keeps its secret across navigations; only the addresses built from it change.
  const auto urls = window_urls(app_origin_, url, label, it->second.secret);
  it->second.state.url = urls.url;
  it->second.open_url = urls.open_url;
  // A new document starts without the old one's events.
  it->second.events.clear();
  return Ok{};
}

void HeadlessBackend::deliver_event_impl(const std::string& label, const PageEvent& event) {
  std::vector<std::pair<Responder, Json>> answers;
  {
    std::lock_guard lock(windows_mutex_);
    const auto it = windows_.find(label);
    // An event for a window that is already gone is dropped without an error.
    if (it == windows_.end()) return;
    auto& events = it->second.events;
    // Pushed before the waiters are collected, so that their answers include it. Each waiter gets
    // its own body: one that asked after 7 receives the kept events above 7.
    events.push(event);
    events.wake_streams();
    for (auto& waiter : events.take_waiters()) {
      answers.emplace_back(std::move(waiter.responder), events.after(waiter.after));
    }
  }
  // Sent after the lock is released; the bodies were built under it, so they match the queue as it
  // was then.
  for (auto& [responder, body] : answers) responder.respond(json_response(200, body));
}

Status HeadlessBackend::start_resize_dragging_impl(const std::string& label, ResizeDirection direction) {
  // The label is not checked against windows_, and windows_mutex_ is not needed because these
  // records guard themselves.
  window_records_.resize_drag(label, resize_direction_name(direction));
  return Ok{};
}

std::vector<Monitor> HeadlessBackend::monitors_impl() { return monitors_; }

// The callers in this file release windows_mutex_ first, since the host's handler may ask the
// backend about a window.
void HeadlessBackend::report(WindowEvent event) { host().on_window_event(std::move(event)); }

// --- probes ---------------------------------------------------------------------------------

std::optional<std::string> HeadlessBackend::window_secret(const std::string& label) const {
  // The probes may run on any thread, so they look up under the lock and return copies, not
  // references into a record that could be erased.
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.secret;
}

std::optional<std::string> HeadlessBackend::open_url(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.open_url;
}

std::optional<std::size_t> HeadlessBackend::page_streams(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.events.stream_count();
}

Json HeadlessBackend::page_events(const std::string& label) const {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  // A null value marks an unknown window, which keeps it apart from a known window that has no
  // events yet.
  if (it == windows_.end()) return Json();
  return it->second.events.after(0);
}

}  // namespace tobri::fw::headless

namespace tobri::fw {

// Only constructs the backend; no port is opened and no control file written until serving starts.
std::unique_ptr<Backend> make_headless_backend(headless::HeadlessOptions options) {
  return std::make_unique<headless::HeadlessBackend>(std::move(options));
}

}  // namespace tobri::fw
