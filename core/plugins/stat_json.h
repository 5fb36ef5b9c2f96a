// Reading and writing the "stats" section of a manifest.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/read.h"
#include "core/plugins/stat_declarations.h"

namespace tobri::core::plugins {

// "stats": an array of MetricSpec records; unknown members are skipped.
json::Result<std::vector<MetricSpec>> read_metric_specs(const json::Value& v);
json::Result<MetricUnit> read_metric_unit(const json::Value& v);
json::Result<MetricAgg> read_metric_agg(const json::Value& v);
// A whole number of days up to 4294967295 (digits only), or the string
// "forever"; any other string and any other value are refused with their own
// messages.
json::Result<Retention> read_retention(const json::Value& v);

// Appends the member "stats"; the caller leaves it out when the list is empty.
void write_stats_field(nlohmann::ordered_json& record, const std::vector<MetricSpec>& stats);

}  // namespace tobri::core::plugins
