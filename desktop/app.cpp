// Building the application: the 16 frame schemes, the facilities in their
// fixed order, the configuration (built on a thread with an 8 MiB stack), the
// command dispatcher and the set-up hook.
#include "desktop/app.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "desktop/appearance/placement.h"
#include "desktop/context.h"
#include "desktop/dispatch.h"
#include "desktop/native.h"
#include "desktop/pages/pages.h"
#include "desktop/plugins/frame_scheme.h"
#include "desktop/setup.h"
#include "desktop/shutdown.h"
#include "framework/app.h"
#include "framework/headless/headless.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr const char* kTarget = "tobri_desktop_lib";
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

fw::Facility logging_facility() {
  return {"logging", [](fw::AppHandle& app) {
            log::Config config;
            config.level = log::Level::Info;
            config.to_stdout = true;
            config.file = app.paths().app_log / (std::string(kProductName) + ".log");
            config.max_file_bytes = 40000;
            log::init(config);
          }};
}

}  // namespace

int run_app(std::vector<std::string> args) {
  // Before any thread exists, so that every thread inherits the mask.
  block_quit_signals();

  // The headless backend serves the pages and the bridge on 127.0.0.1; it is
  // the only backend built so far, whatever the display.
  auto backend = std::make_unique<fw::headless::HeadlessBackend>();
  const fw::headless::HeadlessBackend* headless = backend.get();  // owned by the app from here on
  fw::Builder builder(std::move(backend));

  for (int slot = 0; slot < kFrameSlots; ++slot) {
    builder.register_scheme(frame_scheme_name(slot), frame_scheme_handler);
  }

  // Facilities, in this order: single instance first, so that a second start
  // hands over and ends before it logs or touches anything.
  builder.facility(fw::single_instance_facility(on_second_instance))
      .facility(fw::deep_link_facility())
      .facility(logging_facility());

  AppContext context = build_context_on_large_stack();

  // The pages on the app origin, under a policy that names the headless
  // bridge's origins, and the page command permissions.
  pages::register_pages(builder, [headless] { return pages::bridge_origins("headless", headless->port()); });

  builder.command_handler([](const fw::AppHandle& app, fw::Invoke& invoke) {
    return dispatch_command(app, invoke);
  });
  builder.setup(setup_app);
  builder.on_window_event(on_main_window_event);

  fw::AppConfig config;
  config.identifier = context.identifier;
  config.product_name = context.product_name;
  config.deep_link_schemes = context.deep_link_schemes;
  config.args = std::move(args);

  auto app = std::move(builder).build(std::move(config));
  if (!app) {
    log::error(kTarget, "the application framework failed to start: {}", app.error().message);
    show_startup_error(app.error().message);
    return 0;
  }
  return app.value()->run(on_run_event);
}

}  // namespace tobri::desktop
