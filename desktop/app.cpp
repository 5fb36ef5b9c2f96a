// Building the application: the 16 frame schemes, the facilities in their
// fixed order, the configuration (built on a thread with an 8 MiB stack), the
// command dispatcher and the set-up hook.
#include "desktop/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/context.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/startup_error.h"
#include "desktop/pages/pages.h"
#include "desktop/plugins/plugins.h"
#include "desktop/setup.h"
#include "desktop/shell/shell.h"
#include "framework/app.h"
#include "framework/backend_module.h"
#include "framework/dialogs.h"
#include "framework/headless/headless.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr const char* kAppLog = "tobri_desktop_lib";
constexpr size_t kContextStack = 8u * 1024 * 1024;

// Runs build_app_context on a thread of its own with an 8 MiB stack and waits.
AppContext build_context_on_large_stack() {
  struct Job {
    AppContext context;
    bool failed = false;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* job = static_cast<Job*>(p);
        try {
          job->context = build_app_context();
        } catch (...) {
          job->failed = true;
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    fmt::print(stderr, "unable to create thread with 8MiB stack: {}\n", std::strerror(rc));
    std::abort();
  }
  pthread_join(thread, nullptr);
  if (job.failed) {
    fmt::print(stderr, "the configuration context panicked during creation\n");
    std::exit(101);
  }
  return std::move(job.context);
}

// `--headless` among the arguments, or TOBRI_BACKEND=headless, keeps the app
// off the display.
bool headless_requested(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kHeadlessOption) return true;
  }
  const char* chosen = std::getenv("TOBRI_BACKEND");
  return chosen != nullptr && std::string_view(chosen) == "headless";
}

#ifdef TOBRI_GTK_MODULE
// The icon themes beside the program's folder: share/icons, which the build
// renders the app's icon into and `ninja install` installs (bin/../share).
std::filesystem::path icon_themes_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (program.parent_path() / ".." / "share" / "icons").lexically_normal();
}

// The windowing backend (GTK), made when a display is named and the app is not
// asked to stay headless. It comes from its module beside the program, which
// is loaded only then; none when the display cannot be opened (the app then
// runs headless, as without a display). A module that is missing or cannot be
// loaded is a failed start, never a quiet fall-back to the headless backend.
fw::Result<std::unique_ptr<fw::Backend>> make_windowed_backend() {
  auto loaded = fw::load_backend_module(TOBRI_GTK_MODULE);
  if (!loaded) return fw::fail(loaded.error().code, "the GTK backend could not be loaded: " + loaded.error().message);
  const fw::BackendModule& gtk = *loaded.value();
  if (!gtk.open_display()) return std::unique_ptr<fw::Backend>();
  fw::WindowedOptions options;
  options.app_id = kIdentifier;
  options.app_name = kProductName;
  options.session_end_reason = kSessionEndReason;
  options.icon_name = kAppIconName;
  options.icon_themes = icon_themes_folder();
  options.desktop_entry = kDesktopEntryName;
  options.allow_device_info = [app = gtk.app_origin()](const std::string& origin) {
    return device_labels_allowed(origin, app);
  };
  const char* probe = std::getenv(gtk.probe_pages_env);
  options.probe_pages = probe != nullptr && std::string_view(probe) == "1";
  // A start that fails before the app exists says so in a GTK message box.
  fw::set_startup_message_presenter(gtk.startup_message_presenter());
  return gtk.make_backend(std::move(options));
}
#else
fw::Result<std::unique_ptr<fw::Backend>> make_windowed_backend() { return std::unique_ptr<fw::Backend>(); }
#endif

log::Config log_config(const fw::Paths& paths) {
  log::Config config;
  config.level = log::Level::Info;
  config.to_stdout = true;
  config.file = paths.app_log / (std::string(kProductName) + ".log");
  config.max_file_bytes = 40000;
  return config;
}

fw::Facility logging_facility() {
  return {"logging", [](fw::AppHandle& app) { log::init(log_config(app.paths())); }};
}

// A start that failed before there is an app to log it: the log is set up as
// the app would have set it up, the error goes there and into the start-up
// error message, and the process ends with status 1.
int failed_start(const std::string& message) {
  if (auto paths = fw::resolve_paths(kIdentifier)) log::init(log_config(paths.value()));
  log::error(kAppLog, "{}", message);
  show_startup_error(message);
  log::flush();
  return 1;
}

// No data folder can be resolved (neither its variable nor HOME is set): a
// data failure before there is an app. The log folder is not known either,
// so the line goes to standard output only; the process ends with status 1.
int failed_data_folder(const std::string& error) {
  log::init(log::Config{});
  log::error(kAppLog, "could not open data: {}", error);
  show_startup_error(data_failure_message(error, "(unknown)"));
  log::flush();
  return 1;
}

}  // namespace

int run_app(std::vector<std::string> args) {
  // First: a quit signal from now on waits for the quit sequence.
  catch_quit_signals();
  if (auto paths = fw::resolve_paths(kIdentifier); !paths) return failed_data_folder(paths.error().message);

  // Real windows when a display can be opened (and the GTK backend is built);
  // otherwise, or when asked for, the headless backend, which serves the pages
  // and the bridge on 127.0.0.1.
  std::unique_ptr<fw::Backend> backend;
  if (!headless_requested(args) && fw::display_named()) {
    auto windowed = make_windowed_backend();
    if (!windowed) return failed_start(windowed.error().message);
    backend = std::move(windowed.value());
  }
  if (!backend) backend = fw::make_headless_backend();
  const fw::Backend* chosen = backend.get();  // owned by the app from here on
  fw::Builder builder(std::move(backend));

  register_frame_schemes(builder);

  // Facilities, in this order: single instance first, so that a second start
  // hands over and ends before it logs or touches anything; then the data
  // folder's own lock, which reaches the app that holds the data from another
  // runtime folder, also before anything is logged.
  builder.facility(fw::single_instance_facility(on_second_instance))
      .facility(data_folder_facility())
      .facility(fw::deep_link_facility())
      .facility(logging_facility());

  AppContext context = build_context_on_large_stack();
  // The updater, last: its endpoint and key from the configuration.
  builder.facility(fw::updater_facility(context.updater));

  // The pages on the app origin, under a policy that names the origins the
  // backend reports for its pages and the frame slots, and the page command
  // permissions.
  pages::register_pages(builder, [chosen] {
    std::vector<std::string> frames;
    for (int slot = 0; slot < kFrameSlots; ++slot) frames.push_back(frame_scheme_name(slot));
    fw::PageOrigins reported = chosen->page_origins(frames);
    std::vector<std::string> connect{std::move(reported.app)};
    for (auto& origin : reported.channel) connect.push_back(std::move(origin));
    return pages::BridgeOrigins{std::move(connect), std::move(reported.schemes)};
  });

  builder.command_handler([](const fw::AppHandle& app, fw::Invoke& invoke) {
    return dispatch_command(app, invoke);
  });
  builder.off_main_command_handler([](const fw::AppHandle& app, fw::Invoke& invoke) {
    return dispatch_off_main(app, invoke);
  });
  builder.setup(setup_app);
  builder.on_window_event(route_window_event);
  builder.shortcut_handler(hotkey_handler);

  fw::AppConfig config;
  config.identifier = context.identifier;
  config.product_name = context.product_name;
  config.deep_link_schemes = context.deep_link_schemes;
  config.args = std::move(args);

  auto app = std::move(builder).build(std::move(config));
  if (!app) {
    log::error(kAppLog, "the application framework failed to start: {}", app.error().message);
    show_startup_error(app.error().message);
    return 0;
  }
  return app.value()->run(on_run_event);
}

}  // namespace tobri::desktop
