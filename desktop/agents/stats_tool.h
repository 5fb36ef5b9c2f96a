// The agents' get_stats tool: per-day focus minutes, pomodoros and tasks
// done, the focus streak and the plug-in metrics. Reads only.
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "core/stats/stats_service.h"
#include "desktop/ipc/error.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// [{"days": [{"day","value"}], "metric": label, "plugin": name, "unit"}].
nlohmann::json plugin_metrics_json(std::span<const core::stats::StatSummary> summaries);

// The arguments object {days?} (1 to 90, default 7); the result object
// {"days", "focusStreakDays", "pluginMetrics", "today"}.
Expected<nlohmann::json, CommandError> run_stats_tool(core::Core& core, const fw::AppHandle& app,
                                                      const nlohmann::json& args);

}  // namespace tobri::desktop
