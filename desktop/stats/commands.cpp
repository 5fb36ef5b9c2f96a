// The stats command: the metrics of the enabled plug-ins per day since a
// day, after their expired raw values are rolled up. Emits no event.
#include "desktop/stats/stats.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "core/stats/summary_json.h"
#include "desktop/ipc/result.h"

namespace tobri::desktop {
namespace {

nlohmann::ordered_json summaries_json(const std::vector<core::stats::StatSummary>& summaries) {
  return core::stats::stat_summaries_json(summaries);
}

fw::Task<CommandResult> stats_summary(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string since = call.text("since");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->stats.summarize_stats(since), summaries_json);
  });
}

}  // namespace

CommandRows stats_commands() {
  static constexpr std::array kCommands = {
      async_command("stats_summary", stats_summary),
  };
  return kCommands;
}

CommandRows register_stats(fw::AppHandle& /*app*/, const std::shared_ptr<core::Core>& /*core*/) { return stats_commands(); }

}  // namespace tobri::desktop
