// The single-instance facility: the first start keeps the instance server as
// a managed state and hands every later start's command line to the app on
// the main thread; a later start hands itself over and ends with code 0
// before it logs or writes anything.
#include <cstdlib>
#include <filesystem>
#include <variant>

#include "framework/app.h"
#include "framework/app_core.h"
#include "framework/log.h"
#include "framework/single_instance.h"

namespace tobri::fw {
namespace {

// Keeps the first instance's server for the app's life, and its lock for the
// process's: a later start takes this one's place only once the process has
// gone, and with it the data it holds.
struct SingleInstance {
  std::unique_ptr<InstanceServer> server;
  ~SingleInstance() {
    if (server) server->hold_lock_until_exit();
  }
};

}  // namespace

void refuse_later_starts(const AppHandle& app) {
  if (auto single = app.try_state<SingleInstance>(); single && single->server) single->server->refuse_hand_overs();
}

Facility single_instance_facility(SecondInstanceHandler on_second_instance) {
  return Facility{"single-instance", [on_second_instance = std::move(on_second_instance)](AppHandle& app) {
                    std::error_code ec;
                    const auto cwd = std::filesystem::current_path(ec);
                    InstanceMessage self{app.config().args, ec ? std::string() : cwd.string()};
                    std::weak_ptr<AppCore> weak = app.core().weak_from_this();
                    auto claimed = claim_single_instance(
                        app.paths().runtime, self, [weak, on_second_instance](InstanceMessage message) {
                          const auto core = weak.lock();
                          if (!core || !on_second_instance) return;
                          AppHandle handle(core);
                          (void)handle.run_on_main([handle, on_second_instance, message = std::move(message)] {
                            on_second_instance(handle, message.args, message.cwd);
                          });
                        });
                    if (std::holds_alternative<HandedOver>(claimed)) std::_Exit(0);
                    if (auto* failure = std::get_if<Error>(&claimed)) {
                      log::warn(kFrameworkLogTarget, "single instance is not available: {}", failure->message);
                      return;
                    }
                    auto single = std::make_shared<SingleInstance>();
                    single->server = std::move(std::get<std::unique_ptr<InstanceServer>>(claimed));
                    app.manage(std::move(single));
                  }};
}

}  // namespace tobri::fw
