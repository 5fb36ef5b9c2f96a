// The set-up hook.
#include "desktop/setup.h"

namespace tobri::desktop {

fw::Status setup_app(fw::AppHandle& /*app*/) { return Ok{}; }

void on_second_instance(const fw::AppHandle& app, std::vector<std::string> args,
                        std::string /*cwd*/) {
  if (auto links = app.try_state<fw::DeepLinks>()) links->handle_cli_arguments(args);
}

void on_run_event(const fw::AppHandle& /*app*/, const fw::RunEvent& /*event*/) {}

}  // namespace tobri::desktop
