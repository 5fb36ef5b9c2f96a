// The application's core: state, windows, the command path, the loop's run
// events and the way the process ends or starts itself again.
#include "framework/app_core.h"

#include <fcntl.h>
#include <unistd.h>
#include <linux/close_range.h>
#include <sys/syscall.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "framework/acl.h"
#include "framework/children.h"
#include "framework/log.h"

namespace tobri::fw {
namespace {

Unexpected<Error> window_not_found(const std::string& label) {
  return fail(ErrorCode::WindowNotFound, fmt::format("window `{}` not found", label));
}

// Every descriptor above standard error closes on exec, so a restarted
// process does not inherit sockets or the instance lock.
void close_descriptors_on_exec() {
  // The range runs from 3 to the largest unsigned value, leaving standard input, output and error
  // alone. The flag only marks the descriptors, so they stay usable if the exec fails. Where the
  // kernel refuses the call, the walk below does the same one by one.
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  std::error_code ec;
  std::vector<int> fds;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  }
  for (const int fd : fds) {
    if (fd <= 2) continue;
    // A negative answer means the number no longer names an open descriptor, as with the one the
    // directory walk itself used.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// The area of overlap of two rectangles.
int64_t overlap(const Rect& a, const Rect& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x);
  const int64_t top = std::max<int64_t>(a.y, b.y);
  // The sums are made in 64 bits, so a position near the end of a narrower type's range does not
  // overflow when the width is added.
  const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  // Rectangles that only touch share nothing: with spans 0 to 1920 and 1920 to 3840, left and
  // right are both 1920. Without this test two negative differences would multiply to a positive
  // area.
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

}  // namespace

// The constructing thread becomes the main thread for good. Members are initialized in the order
// the class declares them, and runtime_ reads registrations_.time, so registrations_ has to be
// declared before it.
AppCore::AppCore(std::unique_ptr<Backend> backend, AppConfig config, Paths paths,
                 Registrations registrations)
    : backend_(std::move(backend)),
      config_(std::move(config)),
      paths_(std::move(paths)),
      program_file_([] {
        // Read at the start, while the link still gives the plain path; once the file is replaced
        // or deleted, Linux marks the link's text as deleted. A restart through the kept path then
        // starts whatever file is there by that time. Empty when the link cannot be read.
        std::error_code ec;
        auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : path.string();
      }()),
      registrations_(std::move(registrations)),
      main_thread_(std::this_thread::get_id()),
      runtime_(AsioRuntime::with_default_sizes(registrations_.time ? registrations_.time
                                                                   : std::make_shared<SystemTime>())) {
  // The backend reports events, calls and requests through this pointer. It can be a plain one
  // because the core owns the backend.
  backend_->host_ = this;
}

// For a core that nobody shut down before. By now weak_from_this pointers no longer lock, so
// callbacks still waiting elsewhere find no core and return.
AppCore::~AppCore() { shutdown(); }

// --- life ---------------------------------------------------------------------------

Status AppCore::start_serving() {
  ServeSetup setup;
  // Only the names go to the backend. The handlers stay here, and requests come back by name
  // through on_scheme_request.
  for (const auto& [name, handler] : registrations_.schemes) setup.schemes.push_back(name);
  setup.paths = paths_;
  return backend_->start_serving_impl(setup);
}

// The set-up hook, Ready, the backend's loop, Exit and a possible restart follow in this order.
// fail_setup ends the process, so the checks before them need no return.
int AppCore::run(RunEventHandler handler) {
  if (!on_main_thread()) {
    fail_setup("the application must run on the thread that built it");
  }
  if (ran_ || shut_down_) fail_setup("the application's event loop can run only once");
  ran_ = true;
  run_handler_ = std::move(handler);
  if (time()->as_test() != nullptr) {
    log::warn(kFrameworkLogTarget, "the test clock is on: time moves only when it is advanced");
  }

  if (registrations_.setup) {
    Status status = Ok{};
    try {
      auto app = handle();
      status = registrations_.setup(app);
    } catch (const std::exception& e) {
      status = fail(ErrorCode::Other, e.what());
    }
    // An error returned by the hook and an exception it threw end alike here, before Ready is
    // delivered.
    if (!status) fail_setup(status.error().message);
  }
  deliver_run_event(RunEvent{RunEvent::Kind::Ready, std::nullopt, nullptr});

  backend_->run_impl();

  deliver_run_event(RunEvent{RunEvent::Kind::Exit, exit_code_, nullptr});
  // A successful restart replaces this process and does not come back. If it fails, the restart
  // code itself is returned below.
  if (exit_code_ == kRestartExitCode) restart_process();
  return exit_code_;
}

void AppCore::shutdown() {
  // One caller gets through; a later one returns at once, even while the first is still at work.
  // The flag goes up before anything is taken down, so post, manage and invoke_off_main already
  // refuse.
  if (shut_down_.exchange(true)) return;
  // Before the runtime's workers are joined: one may wait for a position.
  end_location_requests();
  // A sound hook still running ends before the backend shuts down; later ones see the flag.
  { std::lock_guard sound_lock(sound_mutex_); }
  { std::unique_lock desktop_lock(desktop_mutex_); }
  // The backend stops first because it is what calls into the core, then the runtime's workers.
  // Only after both are the listeners, states and handlers they could use let go.
  backend_->shutdown_impl();
  runtime_->shutdown();
  events_.clear();
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  {
    std::lock_guard lock(mutex_);
    states.swap(states_);
    windows_.clear();
  }
  // Dropped outside the lock: a state may stop threads that call back in.
  states.clear();
  // Handlers own whatever they captured, so these are swapped out under their lock and destroyed
  // once it is released. The tray handlers below go the same way.
  std::map<uint64_t, NotificationActionHandler> notification_handlers;
  {
    std::lock_guard lock(notification_mutex_);
    notification_handlers.swap(notification_handlers_);
  }
  notification_handlers.clear();
  std::map<std::string, TrayMenuHandler> trays;
  {
    std::lock_guard lock(shell_mutex_);
    trays.swap(trays_);
    shortcuts_.clear();
  }
  trays.clear();
  // Registered handlers may hold an AppHandle and with it this core. Clearing them, and the run
  // handler next, breaks that circle.
  registrations_ = Registrations{};
  run_handler_ = nullptr;
}

void AppCore::fail_setup(const std::string& text) {
  log::error(kFrameworkLogTarget, "the application could not start: {}", text);
  log::flush();
  std::fprintf(stderr, "the application could not start: %s\n", text.c_str());
  // end_process leaves through _Exit, which is not bound to write out stdio buffers.
  std::fflush(stderr);
  end_process(101);
}

void AppCore::end_process(int code) {
  backend_->remove_run_files_impl();
  log::flush();
  // No destructors, no atexit handlers and no shutdown() run from here, so whatever must still
  // happen belongs above this line.
  std::_Exit(code);
}

void AppCore::restart_process() {
  std::vector<std::string> args = config_.args;
  // By convention the first argument names the program, so an empty command line is given one.
  if (args.empty()) args.push_back("/proc/self/exe");
  log::info(kFrameworkLogTarget, "restarting");
  // Exec replaces the process without running destructors, so the teardown and the last log lines
  // have to be done before it.
  shutdown();
  log::flush();
  close_descriptors_on_exec();
  // The new start gets the limits this one started with, and raises them itself.
  if (!program_file_.empty()) (void)exec_program(program_file_, args);
  // Reached when the kept path was empty or its exec failed, since a successful exec does not
  // return. The link leads to the file this process is running, even if its path is gone.
  const int error = exec_program("/proc/self/exe", args);
  log::error(kFrameworkLogTarget, "could not restart: {}", std::strerror(error));
}

// An exception from the handler stops here. For ExitRequested that counts as consent, unless
// prevent() was called before the throw.
void AppCore::deliver_run_event(const RunEvent& event) {
  if (!run_handler_) return;
  try {
    run_handler_(handle(), event);
  } catch (const std::exception& e) {
    log::error(kFrameworkLogTarget, "the run-event handler failed: {}", e.what());
  }
}

// --- threads --------------------------------------------------------------------------

bool AppCore::post(std::function<void()> work) {
  if (shut_down_) return false;
  return backend_->post_impl([work = std::move(work)] {
    try {
      work();
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "work on the main thread failed: {}", e.what());
    } catch (...) {
      log::error(kFrameworkLogTarget, "work on the main thread failed with an unknown exception");
    }
  });
}

Status AppCore::run_on_main(std::function<void()> work) {
  // Inline work runs ahead of anything already queued, and its exceptions reach the caller, unlike
  // those of posted work. After shutdown even the main thread takes the way through post, which
  // refuses.
  if (on_main_thread() && !shut_down_) {
    work();
    return Ok{};
  }
  if (!post(std::move(work))) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  return Ok{};
}

// --- managed state ------------------------------------------------------------------------

bool AppCore::manage(std::type_index type, std::shared_ptr<void> state) {
  std::lock_guard lock(mutex_);
  // Read under the lock on purpose. shutdown raises the flag before it takes this mutex to swap
  // the states out, so a state either gets in before the swap and is dropped by it, or is refused
  // here.
  if (shut_down_) return false;
  return states_.emplace(type, std::move(state)).second;
}

// The caller gets a share of the ownership, so the state stays alive in its hands even if shutdown
// drops the table's share meanwhile.
std::shared_ptr<void> AppCore::state(std::type_index type) const {
  std::lock_guard lock(mutex_);
  const auto it = states_.find(type);
  return it == states_.end() ? nullptr : it->second;
}

// --- events ----------------------------------------------------------------------------------

Status AppCore::emit(const std::string& event, const EventTarget& to, const Json& payload) {
  if (!is_valid_event_name(event)) {
    return fail(ErrorCode::Other,
                fmt::format("invalid event name `{}`: use letters, digits and - / : _ only", event));
  }
  auto route = events_.route(event, to);
  for (const auto& listener : route.listeners) {
    try {
      // Each listener has its own try block, so one that throws does not keep the event from the
      // next.
      listener(payload);
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "a listener of {} failed: {}", event, e.what());
    }
  }
  // With no page listening there is nothing for the main thread to do, so this succeeds without
  // needing the loop.
  if (route.pages.empty()) return Ok{};
  // The work may wait in the queue: it must not keep the core alive, and it takes copies of the
  // event and payload because the caller's may be gone by then.
  std::weak_ptr<AppCore> weak = weak_from_this();
  return run_on_main([weak, event, payload, pages = std::move(route.pages)] {
    const auto self = weak.lock();
    if (!self) return;
    for (const auto& [label, handlers] : pages) {
      // Asked at delivery, since the window may have been destroyed while the work was queued.
      if (self->has_window(label)) self->backend_->deliver_event_impl(label, PageEvent{event, payload, handlers});
    }
  });
}

// --- windows ------------------------------------------------------------------------------------

Result<WindowState> AppCore::create_window(const WindowOptions& options) {
  if (!is_valid_window_label(options.label)) {
    return fail(ErrorCode::InvalidLabel,
                fmt::format("window label `{}` is invalid: use letters, digits and - _ : / only", options.label));
  }
  // The label check and the insert both happen on the main thread, so two threads asking for the
  // same label cannot both pass. The options are captured by reference because the caller waits
  // for the result.
  return call_on_main<WindowState>([this, &options]() -> Result<WindowState> {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    if (has_window(options.label)) {
      return fail(ErrorCode::WindowLabelTaken,
                  fmt::format("a window with the label `{}` already exists", options.label));
    }
    // Called without holding mutex_, so a callback from the backend can still use has_window and
    // the like.
    auto created = backend_->create_window_impl(options);
    // The label is recorded only on success; a failed creation leaves it free for another try.
    if (created) {
      std::lock_guard lock(mutex_);
      windows_.insert(options.label);
    }
    return created;
  });
}

bool AppCore::has_window(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return windows_.count(label) != 0;
}

std::vector<std::string> AppCore::window_labels() const {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

// The common path of the window operations. The label is checked on the main thread, where
// on_window_event also removes labels, so no Destroyed event from the loop can slip in between the
// check and the operation.
template <class F>
Status AppCore::window_op(const std::string& label, F op) {
  return call_on_main<Ok>([this, &label, &op]() -> Status {
    if (!has_window(label)) return window_not_found(label);
    return op();
  });
}

// Does not use window_op, whose Status could not carry the value back.
Result<WindowState> AppCore::window_state(const std::string& label) {
  return call_on_main<WindowState>([this, &label]() -> Result<WindowState> {
    if (!has_window(label)) return window_not_found(label);
    return backend_->window_state_impl(label);
  });
}

// Builds the frame from the backend's own window state: its position gives the corner, its size
// the extent. A hidden window is an error, not an empty rectangle.
Result<Rect> Backend::shown_frame_impl(const std::string& label) {
  auto state = window_state_impl(label);
  if (!state) return unexpected(std::move(state).error());
  if (!state->visible) return fail(ErrorCode::Other, fmt::format("window `{}` does not show", label));
  return Rect{state->position.x, state->position.y, state->size.width, state->size.height};
}

Result<Rect> AppCore::shown_frame(const std::string& label) {
  return call_on_main<Rect>([this, &label]() -> Result<Rect> {
    if (!has_window(label)) return window_not_found(label);
    return backend_->shown_frame_impl(label);
  });
}

Status AppCore::set_visible(const std::string& label, bool visible) {
  return window_op(label, [&] { return backend_->set_visible_impl(label, visible); });
}
Status AppCore::set_focus(const std::string& label) {
  return window_op(label, [&] { return backend_->set_focus_impl(label); });
}
Status AppCore::set_position(const std::string& label, Point physical) {
  return window_op(label, [&] { return backend_->set_position_impl(label, physical); });
}
Status AppCore::set_size(const std::string& label, Size physical) {
  return window_op(label, [&] { return backend_->set_size_impl(label, physical); });
}
Status AppCore::set_click_through(const std::string& label, bool on) {
  return window_op(label, [&] { return backend_->set_click_through_impl(label, on); });
}
Status AppCore::set_always_on_top(const std::string& label, bool on) {
  return window_op(label, [&] { return backend_->set_always_on_top_impl(label, on); });
}
Status AppCore::set_always_on_bottom(const std::string& label, bool on) {
  return window_op(label, [&] { return backend_->set_always_on_bottom_impl(label, on); });
}
Status AppCore::set_frame_guard(const std::string& label, std::function<bool(const std::string& uri)> allowed) {
  // Moving the guard out of the parameter works because window_op runs the operation at most once.
  return window_op(label, [&] { return backend_->set_frame_guard_impl(label, std::move(allowed)); });
}

Status AppCore::set_shape(const std::string& label, const std::vector<Rect>& shape) {
  return window_op(label, [&] { return backend_->set_shape_impl(label, shape); });
}
Status AppCore::navigate(const std::string& label, const std::string& url) {
  return window_op(label, [&] {
    // The old document's listeners go with it.
    events_.forget_window(label);
    // The backend is asked only after the listeners are forgotten. The other way round, listeners
    // the new document had already registered could be wiped.
    return backend_->navigate_impl(label, url);
  });
}

// The say passes from the window-event handler to the page. If the handler does not prevent it, a
// window whose page has no close listener is destroyed at once; a listening page is asked and gets
// kCloseRequestLimit to act. Ok therefore does not mean that the window is gone.
Status AppCore::request_close(const std::string& label) {
  return window_op(label, [&]() -> Status {
    // On the heap and shared, because a handler may copy the event and call prevent() after this
    // function has returned.
    auto prevented = std::make_shared<std::atomic<bool>>(false);
    WindowEvent event{label, WindowEventKind::CloseRequested, {}, {}, 1.0,
                      [prevented] { prevented->store(true); }};
    if (registrations_.window_events) {
      try {
        registrations_.window_events(handle(), event);
      } catch (const std::exception& e) {
        log::error(kFrameworkLogTarget, "the window-event handler failed: {}", e.what());
      }
    }
    // The handler may have destroyed the window itself, which leaves nothing to do.
    if (prevented->load() || !has_window(label)) return Ok{};
    if (!events_.page_listens(label, kCloseRequestedEvent)) return backend_->destroy_window_impl(label);
    // The page decides, within the limit. A second request while it is
    // deciding asks again and keeps the first deadline.
    if (auto asked = emit(kCloseRequestedEvent, EventTarget::labelled(label), Json()); !asked) {
      return backend_->destroy_window_impl(label);
    }
    if (close_waits_.count(label) != 0) return Ok{};
    // Tells this wait from a later one for the same label. Say the wait has ticket 7, the window
    // closes, and a new window of that name is asked to close under ticket 8: the old timer finds
    // 8 instead of 7 and leaves the new window alone.
    const uint64_t ticket = next_close_wait_++;
    close_waits_[label] = ticket;
    std::weak_ptr<AppCore> weak = weak_from_this();
    // The timer only posts. close_waits_ has no lock and belongs to the main thread, so the ticket
    // is looked up there.
    runtime_->post_after(kCloseRequestLimit, [weak, label, ticket] {
      const auto self = weak.lock();
      if (!self) return;
      (void)self->post([weak, label, ticket] {
        const auto self = weak.lock();
        if (!self || self->shut_down_) return;
        const auto it = self->close_waits_.find(label);
        if (it == self->close_waits_.end() || it->second != ticket) return;
        self->close_waits_.erase(it);
        if (!self->has_window(label)) return;
        log::warn(kFrameworkLogTarget, "window {} did not close within {} ms of the request; closing it", label,
                  kCloseRequestLimit.count());
        (void)self->backend_->destroy_window_impl(label);
      });
    });
    return Ok{};
  });
}

Status AppCore::destroy_window(const std::string& label) {
  return window_op(label, [&] { return backend_->destroy_window_impl(label); });
}

// A failed query gives an empty list, so callers cannot tell it from having no monitors.
std::vector<Monitor> AppCore::monitors() {
  auto listed = call_on_main<std::vector<Monitor>>(
      [this]() -> Result<std::vector<Monitor>> { return backend_->monitors_impl(); });
  if (!listed) return {};
  return std::move(listed).value();
}

std::optional<Monitor> AppCore::current_monitor(const std::string& label) {
  auto state = window_state(label);
  if (!state) return std::nullopt;
  const Rect frame{state->position.x, state->position.y, state->size.width, state->size.height};
  std::optional<Monitor> best;
  int64_t best_area = 0;
  for (const auto& monitor : monitors()) {
    const int64_t area = overlap(frame, monitor.bounds);
    // Strictly greater, so a tie goes to the monitor listed first and no overlap picks none. A 400
    // by 300 frame at x 1800, over two monitors that meet at 1920, covers 120 * 300 = 36000 on the
    // left and 280 * 300 = 84000 on the right, so the right one wins.
    if (area > best_area) {
      best_area = area;
      best = monitor;
    }
  }
  return best;
}

// --- process ------------------------------------------------------------------------------------

void AppCore::request_exit(std::optional<int> code) {
  std::weak_ptr<AppCore> weak = weak_from_this();
  // Uses post and not run_on_main, also on the main thread, so that the run-event handler is left
  // to the loop and not called from inside the code that asked.
  const bool queued = post([weak, code] {
    if (const auto self = weak.lock()) self->handle_exit_request(code);
  });
  if (queued) return;
  // Nobody is left to ask: end the process now.
  end_process(code.value_or(0));
}

void AppCore::handle_exit_request(std::optional<int> code) {
  // Once an exit was let through, later requests are ignored and the first code stands. A
  // prevented one leaves the flag down, so the next request asks the handler again.
  if (exiting_) return;
  auto prevented = std::make_shared<std::atomic<bool>>(false);
  deliver_run_event(RunEvent{RunEvent::Kind::ExitRequested, code, [prevented] { prevented->store(true); }});
  if (prevented->load()) return;
  exiting_ = true;
  // Stored before the loop is told to quit, because run reads it when the loop returns. A request
  // without a code, such as the last window going away, ends with 0.
  exit_code_ = code.value_or(0);
  backend_->quit_impl();
}

// --- BackendHost ------------------------------------------------------------------------------------

void AppCore::set_command_permissions(std::shared_ptr<const CommandPermissions> table) {
  permissions_ = std::move(table);
}

std::optional<Json> AppCore::check_command_permission(const Invoke& call) const {
  // rfind with position 0 tests for the prefix alone. Other commands are not subject to the table,
  // nor is any command while no table is set. In this function nullopt means that the call may go
  // on.
  if (!permissions_ || call.command.rfind("plugin:", 0) != 0) return std::nullopt;
  if (permissions_->allows(call.command, call.window)) return std::nullopt;
  return Json(acl_refusal(call.command));
}

// The permission check comes first, then the built-in commands, then the application's handler. A
// handler that returns true has taken over the reply; after false, or without a handler, the call
// is rejected here so that the page gets an answer.
void AppCore::on_invoke(Invoke call) {
  assert(on_main_thread());
  if (auto refusal = check_command_permission(call)) {
    call.reply.reject(std::move(*refusal));
    return;
  }
  if (call.command.rfind("plugin:", 0) == 0) {
    run_builtin(call);
    return;
  }
  bool handled = false;
  if (registrations_.command_handler) {
    try {
      handled = registrations_.command_handler(handle(), call);
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "command {} failed: {}", call.command, e.what());
      call.reply.reject(Json(fmt::format("command {} failed: {}", call.command, e.what())));
      return;
    }
  }
  if (!handled) call.reply.reject(Json(fmt::format("Command {} not found", call.command)));
}

// False hands the call back for the main thread, so the handler must not have answered it by then.
bool AppCore::invoke_off_main(Invoke& call) {
  // Built-in commands and their permissions stay on the main thread. The
  // registrations change only in shutdown(), after the backend has stopped.
  if (shut_down_ || !registrations_.off_main_command_handler || call.command.rfind("plugin:", 0) == 0) return false;
  try {
    return registrations_.off_main_command_handler(handle(), call);
  } catch (const std::exception& e) {
    log::error(kFrameworkLogTarget, "command {} failed: {}", call.command, e.what());
    call.reply.reject(Json(fmt::format("command {} failed: {}", call.command, e.what())));
    // True although the command failed: the call is already rejected, and false would offer it
    // again and lead to a second answer.
    return true;
  }
}

void AppCore::on_window_event(WindowEvent event) {
  assert(on_main_thread());
  const bool destroyed = event.kind == WindowEventKind::Destroyed;
  bool known = false;
  if (destroyed) {
    std::lock_guard lock(mutex_);
    // False for a label that was not recorded or is already removed, so a repeated Destroyed event
    // does not ask for the exit again. The label goes before the handler runs, which lets the
    // handler create a window under the same name.
    known = windows_.erase(event.label) != 0;
  }
  if (destroyed) events_.forget_window(event.label);
  if (destroyed) close_waits_.erase(event.label);
  if (registrations_.window_events) {
    try {
      registrations_.window_events(handle(), event);
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "the window-event handler failed: {}", e.what());
    }
  }
  // The last window going away asks the loop to end, without a code; the
  // handler may have made a window again (one the app keeps open).
  if (known && !exiting_ && !shut_down_ && window_labels().empty()) request_exit(std::nullopt);
}

void AppCore::on_scheme_request(const std::string& scheme, SchemeRequest request, Responder responder) {
  for (const auto& [name, handler] : registrations_.schemes) {
    if (name != scheme) continue;
    try {
      // The responder moves into the handler, which may keep it and answer after this call has
      // returned.
      handler(handle(), scheme, std::move(request), std::move(responder));
    } catch (const std::exception& e) {
      log::error(kFrameworkLogTarget, "the handler of scheme {} failed: {}", scheme, e.what());
    }
    // The builder refuses a second scheme of the same name, so the first match is the only one.
    return;
  }
  // No handler took the responder, so the request is answered here.
  responder.respond(SchemeResponse{404, {}, {}});
}

std::optional<SchemeResponse> AppCore::serve_page(const SchemeRequest& request) {
  // Without a page server the backend gets nullopt, not a 404 response as for an unknown scheme.
  if (!registrations_.page_server) return std::nullopt;
  return registrations_.page_server(request);
}

}  // namespace tobri::fw
