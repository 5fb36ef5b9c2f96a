// The public handles onto the application's core (AppHandle, Window), the
// builder that assembles an application, and App, which runs it.
#include "framework/app.h"

#include <algorithm>

#include <fmt/format.h>

#include "framework/app_core.h"
#include "framework/backend.h"

namespace tobri::fw {

// --- AppHandle --------------------------------------------------------------------------

AppHandle::AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

// The pointer goes in with its type erased, and the type_index is the only record of what it
// points to. The manage and try_state templates both pass typeid(T), which is what makes the
// static cast on the way out valid.
bool AppHandle::manage_any(std::type_index type, std::shared_ptr<void> state) const {
  return core_->manage(type, std::move(state));
}
std::shared_ptr<void> AppHandle::state_any(std::type_index type) const { return core_->state(type); }

// Ok does not mean that a page has seen the event: off the main thread the pages' share is only
// queued when this returns.
Status AppHandle::emit(const std::string& event, const Json& payload) const {
  return core_->emit(event, EventTarget::any(), payload);
}
Status AppHandle::emit_to(const std::string& label, const std::string& event, const Json& payload) const {
  return core_->emit(event, EventTarget::labelled(label), payload);
}
// The id is what unlisten takes. A listener not taken back stays until the core's shutdown clears
// the event table, and one that captured an AppHandle keeps the core alive until then.
uint64_t AppHandle::listen(const std::string& event, Listener listener) const {
  return core_->events().listen(event, EventTarget::app(), std::move(listener));
}
void AppHandle::unlisten(uint64_t id) const { core_->events().unlisten(id); }
bool AppHandle::page_listens(const std::string& label, const std::string& event) const {
  return core_->events().page_listens(label, event);
}

bool AppHandle::on_main_thread() const { return core_->on_main_thread(); }
Status AppHandle::run_on_main(std::function<void()> work) const { return core_->run_on_main(std::move(work)); }
Runtime& AppHandle::runtime() const { return core_->runtime(); }
std::shared_ptr<TimeSource> AppHandle::time() const { return core_->time(); }

// The WindowState the core returns is dropped. A Window holds only the handle and the label, so
// each later call looks the window up again.
Result<Window> AppHandle::create_window(const WindowOptions& options) const {
  auto created = core_->create_window(options);
  if (!created) return unexpected(std::move(created).error());
  return Window(*this, options.label);
}
// A snapshot: the window may go away between this check and the first use of the returned Window.
std::optional<Window> AppHandle::window(const std::string& label) const {
  if (!core_->has_window(label)) return std::nullopt;
  return Window(*this, label);
}
std::vector<std::string> AppHandle::window_labels() const { return core_->window_labels(); }
std::vector<Monitor> AppHandle::monitors() const { return core_->monitors(); }
// With monitors A and B and only B marked primary the answer is B; with neither marked it is A,
// the first listed. An empty list, which is also what a failed query gives, yields nullopt.
std::optional<Monitor> AppHandle::primary_monitor() const {
  const auto all = monitors();
  for (const auto& monitor : all) {
    if (monitor.primary) return monitor;
  }
  if (!all.empty()) return all.front();
  return std::nullopt;
}

const Paths& AppHandle::paths() const { return core_->paths(); }
std::vector<std::string> AppHandle::scheme_origins(const std::vector<std::string>& schemes) const {
  return core_->scheme_origins(schemes);
}
const AppConfig& AppHandle::config() const { return core_->config(); }
// The request goes through the core's post, also from the main thread, so the caller must not
// count on being stopped here. If post refuses it, the process ends inside this call.
void AppHandle::exit(int code) const { core_->request_exit(code); }
void AppHandle::end_location_requests() const { core_->end_location_requests(); }
// The code travels like any other exit code, so the run-event handler can prevent it. AppCore::run
// compares it once the loop has ended and the Exit event is delivered.
void AppHandle::restart() const { core_->request_exit(kRestartExitCode); }
void AppHandle::end_process(int code) const { core_->end_process(code); }

// --- Window -----------------------------------------------------------------------------------

Result<WindowState> Window::state() const { return app_.core().window_state(label_); }
Result<Rect> Window::shown_frame() const { return app_.core().shown_frame(label_); }
Status Window::show() const { return app_.core().set_visible(label_, true); }
Status Window::hide() const { return app_.core().set_visible(label_, false); }
Status Window::set_focus() const { return app_.core().set_focus(label_); }
Status Window::set_position(Point physical) const { return app_.core().set_position(label_, physical); }
Status Window::set_size(Size physical) const { return app_.core().set_size(label_, physical); }
Status Window::set_click_through(bool on) const { return app_.core().set_click_through(label_, on); }
Status Window::set_shape(const std::vector<Rect>& shape) const { return app_.core().set_shape(label_, shape); }
Status Window::set_frame_guard(std::function<bool(const std::string& uri)> allowed) const {
  return app_.core().set_frame_guard(label_, std::move(allowed));
}
Status Window::set_always_on_top(bool on) const { return app_.core().set_always_on_top(label_, on); }
Status Window::set_always_on_bottom(bool on) const { return app_.core().set_always_on_bottom(label_, on); }
Status Window::navigate(const std::string& url) const { return app_.core().navigate(label_, url); }
Status Window::close() const { return app_.core().request_close(label_); }
// Skips what close() goes through: the CloseRequested event, the page's say and the time limit.
Status Window::destroy() const { return app_.core().destroy_window(label_); }
// Gives nullopt both when the window is gone and when it lies on no monitor.
std::optional<Monitor> Window::current_monitor() const { return app_.core().current_monitor(label_); }

// --- Builder ------------------------------------------------------------------------------------

struct Builder::Parts {
  std::unique_ptr<Backend> backend;
  // Filled by the setters, then moved whole into AppCore by build.
  Registrations registrations;
  std::vector<Facility> facilities;
  std::vector<std::string> problems;  // registrations refused; the build fails with the first
};

namespace {

// Scheme names as URI schemes allow them, lower case: a letter, then letters,
// digits, "+", "-" or ".".
bool is_valid_scheme_name(const std::string& name) {
  // The first character has a test of its own because digits and signs may only follow it: "qx-0"
  // passes, while "0-qx", "Qx" and the empty name do not.
  if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

// A null backend is accepted here; build reports it.
Builder::Builder(std::unique_ptr<Backend> backend) : parts_(std::make_unique<Parts>()) {
  parts_->backend = std::move(backend);
}
// Defaulted here and not in the header, because unique_ptr can delete Parts only where the struct
// is complete.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

// The setters return the builder, so a refusal is noted in problems and surfaces in build.
// Registering "qx-0" twice keeps the first handler, and build then fails with "the scheme `qx-0`
// is registered twice".
Builder& Builder::register_scheme(std::string name, SchemeHandler handler) {
  auto& schemes = parts_->registrations.schemes;
  if (!is_valid_scheme_name(name) || name == "app") {
    parts_->problems.push_back(fmt::format("`{}` cannot be a scheme name", name));
  } else if (std::any_of(schemes.begin(), schemes.end(), [&](const auto& s) { return s.first == name; })) {
    parts_->problems.push_back(fmt::format("the scheme `{}` is registered twice", name));
  } else {
    schemes.emplace_back(std::move(name), std::move(handler));
  }
  return *this;
}
// A second call replaces the first server without a problem being noted, unlike a scheme
// registered twice.
Builder& Builder::page_server(PageServer server) {
  parts_->registrations.page_server = std::move(server);
  return *this;
}
// Facilities add up instead of replacing each other. One that needs another's state must be added
// after it.
Builder& Builder::facility(Facility facility) {
  parts_->facilities.push_back(std::move(facility));
  return *this;
}
Builder& Builder::command_handler(CommandHandler handler) {
  parts_->registrations.command_handler = std::move(handler);
  return *this;
}
Builder& Builder::off_main_command_handler(CommandHandler handler) {
  parts_->registrations.off_main_command_handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  parts_->registrations.setup = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHandler handler) {
  parts_->registrations.window_events = std::move(handler);
  return *this;
}
Builder& Builder::shortcut_handler(std::function<void(const AppHandle&, const Shortcut&, ShortcutState)> handler) {
  parts_->registrations.shortcuts = std::move(handler);
  return *this;
}
// Null counts as not set: build then chooses the source itself.
Builder& Builder::time_source(std::shared_ptr<TimeSource> time) {
  parts_->registrations.time = std::move(time);
  return *this;
}

// Uses the builder up. Call it on the thread that will later call App::run, because the core takes
// the thread it is constructed on for the main thread. The checks come before the core exists; a
// failure after that has to shut the core down first.
Result<std::unique_ptr<App>> Builder::build(AppConfig config) && {
  auto parts = std::move(parts_);
  if (!parts || !parts->backend) return fail(ErrorCode::Other, "the builder has no backend");
  if (!parts->problems.empty()) return fail(ErrorCode::Other, parts->problems.front());
  auto paths = resolve_paths(config.identifier);
  if (!paths) return unexpected(std::move(paths).error());
  // Must be settled before the core is made, since its constructor passes this source to the
  // runtime.
  if (!parts->registrations.time) parts->registrations.time = time_source_from_environment();

  auto core = std::make_shared<AppCore>(std::move(parts->backend), std::move(config), std::move(paths).value(),
                                        std::move(parts->registrations));
  AppHandle app(core);
  for (auto& facility : parts->facilities) {
    try {
      if (facility.setup) facility.setup(app);
    } catch (const std::exception& e) {
      // Facilities set up before this one may have published states that hold the core through an
      // AppHandle. The shutdown drops them, which a mere release of this pointer would not.
      core->shutdown();
      return fail(ErrorCode::Other, fmt::format("facility {} failed: {}", facility.name, e.what()));
    }
  }
  // Comes after the facilities, so the states they publish are in place before the backend is told
  // to serve.
  if (auto served = core->start_serving(); !served) {
    core->shutdown();
    return unexpected(std::move(served).error());
  }
  return std::make_unique<App>(core);
}

// --- App -------------------------------------------------------------------------------------------

App::App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
// Copies of the handle can keep the core alive beyond the App, so the shutdown is asked for
// outright and not left to the core's destructor.
App::~App() {
  if (core_) core_->shutdown();
}
AppHandle App::handle() const { return AppHandle(core_); }
int App::run(RunEventHandler on_event) { return core_->run(std::move(on_event)); }

}  // namespace tobri::fw
