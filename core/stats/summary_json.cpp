// Writing stat summaries for the pages and the agents.
#include "core/stats/summary_json.h"

#include <cmath>
#include <vector>

#include "core/plugins/stat_json.h"

namespace tobri::core::stats {

// The one-entry vector is there because write_stats_field writes a whole "stats" array; element 0
// of that array is the single declaration wanted here.
nlohmann::ordered_json write_metric_spec_json(const plugins::MetricSpec& metric) {
  // The manifest writer's own form of one entry.
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  plugins::write_stats_field(record, std::vector<plugins::MetricSpec>{metric});
  return record["stats"][0];
}

// ordered_json keeps insertion order, so the order of the assignments is the key order on the
// wire. Starting from array() makes an empty span come out as [] and not null.
nlohmann::ordered_json stat_summaries_json(std::span<const StatSummary> summaries) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const StatSummary& s : summaries) {
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["pluginId"] = s.plugin_id;
    entry["pluginName"] = s.plugin_name;
    entry["metric"] = write_metric_spec_json(s.metric);
    nlohmann::ordered_json days = nlohmann::ordered_json::array();
    for (const DayValue& d : s.days) {
      nlohmann::ordered_json day = nlohmann::ordered_json::object();
      day["day"] = d.day;
      // JSON has no NaN or infinity. Writing null keeps the day in the list, so a reader still
      // sees its date.
      day["value"] = std::isfinite(d.value) ? nlohmann::ordered_json(d.value)
                                            : nlohmann::ordered_json(nullptr);
      days.push_back(std::move(day));
    }
    entry["days"] = std::move(days);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace tobri::core::stats
