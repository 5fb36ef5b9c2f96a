// The metric declarations of a manifest ("stats"): what a plug-in records per
// day, in which unit, how one day's values combine and how long single values
// stay before they are folded into daily totals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tobri::core::plugins {

enum class MetricUnit : std::uint8_t { Count, Minutes, Seconds };
enum class MetricAgg : std::uint8_t { Sum, Max };

std::string_view metric_unit_name(MetricUnit u);  // "count", "minutes", "seconds"
std::string_view metric_agg_name(MetricAgg a);    // "sum", "max"

// A number of days, or forever.
class Retention {
 public:
  static Retention of_days(std::uint32_t days) { return Retention(days); }
  static Retention forever() { return Retention(std::nullopt); }

  bool is_forever() const { return !days_; }
  // Requires !is_forever().
  std::uint32_t days() const { return *days_; }

  friend bool operator==(const Retention&, const Retention&) = default;

 private:
  explicit Retention(std::optional<std::uint32_t> days) : days_(days) {}
  std::optional<std::uint32_t> days_;
};

struct MetricSpec {
  std::string id;     // the name values are recorded under
  std::string label;  // shown to people
  MetricUnit unit = MetricUnit::Count;
  MetricAgg agg = MetricAgg::Sum;
  Retention retention = Retention::of_days(30);
  friend bool operator==(const MetricSpec&, const MetricSpec&) = default;
};

}  // namespace tobri::core::plugins
