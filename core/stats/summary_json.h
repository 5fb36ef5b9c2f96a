// The wire forms of the stats summary: each entry as {pluginId, pluginName,
// metric, days}, and a stat declaration as {id, label, unit, agg,
// retention}.
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "core/plugins/stat_declarations.h"
#include "core/stats/stats_service.h"

namespace tobri::core::stats {

// {"id","label","unit","agg","retention"}: retention a bare number of days
// or "forever". The manifest's "stats" entries are written alike.
nlohmann::ordered_json write_metric_spec_json(const plugins::MetricSpec& metric);

// [{"pluginId","pluginName","metric","days":[{"day","value"}]}], days in
// ascending order; a value that is not finite is null.
nlohmann::ordered_json stat_summaries_json(std::span<const StatSummary> summaries);

}  // namespace tobri::core::stats
