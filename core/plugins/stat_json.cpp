// The "stats" section of a manifest in JSON, on the shared record readers.
#include "core/plugins/stat_json.h"

#include <cstdint>
#include <limits>

#include "core/json/enumeration.h"
#include "core/json/record.h"

namespace tobri::core::plugins {
namespace {

// Translates the stats list of a manifest between JSON and MetricSpec values. Two name tables
// drive both directions: the unit and agg readers look a string up in them and the writer takes
// its strings from them, so a name can't differ between reading and writing. The record reader
// hands single members to the small readers, and read_metric_specs applies it to an array. The
// tables and the record reader are function-local statics, built on first use and shared by later
// calls.
const json::Enumeration<MetricUnit>& unit_names() {
  static const auto names = json::enumeration<MetricUnit>(
      {{"count", MetricUnit::Count}, {"minutes", MetricUnit::Minutes}, {"seconds", MetricUnit::Seconds}});
  return names;
}

const json::Enumeration<MetricAgg>& agg_names() {
  static const auto names =
      json::enumeration<MetricAgg>({{"sum", MetricAgg::Sum}, {"max", MetricAgg::Max}});
  return names;
}

// Only agg and retention go through field_or, with Sum and 30 days as fallbacks. These repeat the
// member defaults of MetricSpec, so a change has to be made in both places.
const json::Record<MetricSpec>& metric_spec_reader() {
  static const auto reader =
      json::record<MetricSpec>("MetricSpec")
          .field("id", &MetricSpec::id)
          .field("label", &MetricSpec::label)
          .field("unit", &MetricSpec::unit, [](const json::Value& v) { return read_metric_unit(v); })
          .field_or("agg", &MetricSpec::agg, MetricAgg::Sum,
                    [](const json::Value& v) { return read_metric_agg(v); })
          .field_or("retention", &MetricSpec::retention, Retention::of_days(30),
                    [](const json::Value& v) { return read_retention(v); });
  return reader;
}

}  // namespace

std::string_view metric_unit_name(MetricUnit u) { return unit_names().name(u); }
std::string_view metric_agg_name(MetricAgg a) { return agg_names().name(a); }

json::Result<MetricUnit> read_metric_unit(const json::Value& v) { return unit_names()(v); }
json::Result<MetricAgg> read_metric_agg(const json::Value& v) { return agg_names()(v); }

json::Result<Retention> read_retention(const json::Value& v) {
  if (const json::Error* f = v.first_fault()) return unexpected(*f);
  // The range is tested before the cast, since narrowing wraps: 4294967296 would turn into 0 days.
  // Such a number passes both branches and ends at the last message instead.
  if (v.kind() == json::Value::Kind::UInt &&
      v.as_uint() <= std::numeric_limits<std::uint32_t>::max()) {
    return Retention::of_days(static_cast<std::uint32_t>(v.as_uint()));
  }
  if (v.is_string()) {
    if (v.as_string() == "forever") return Retention::forever();
    return unexpected(json::custom(
        v, "retention is a number of days or \"forever\", got \"" + v.as_string() + "\""));
  }
  return unexpected(json::custom(v, "data did not match any variant of untagged enum Raw"));
}

json::Result<std::vector<MetricSpec>> read_metric_specs(const json::Value& v) {
  return json::vector_of(metric_spec_reader())(v);
}

void write_stats_field(nlohmann::ordered_json& record, const std::vector<MetricSpec>& stats) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const MetricSpec& s : stats) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = s.id;
    o["label"] = s.label;
    o["unit"] = std::string(metric_unit_name(s.unit));
    o["agg"] = std::string(metric_agg_name(s.agg));
    // days() dereferences an optional that is empty for forever, so this test has to come first.
    if (s.retention.is_forever()) {
      o["retention"] = "forever";
    } else {
      o["retention"] = s.retention.days();
    }
    list.push_back(std::move(o));
  }
  record["stats"] = std::move(list);
}

}  // namespace tobri::core::plugins
