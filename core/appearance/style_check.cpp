// The colour rule, the two uses of a check table entry and the texts of the
// messages.
#include "core/appearance/style_check.h"

#include <fmt/format.h>

#include "core/json/number_text.h"

namespace tobri::core::appearance {
namespace {

// Checks and repairs style values through tables whose entries point at the members of a style.
// Both walks take a table entry by entry, and both pass colours through normalize_color. The
// strict walk keeps its state in an optional message and stops once that is set; the lenient walk
// reports nothing and overwrites bad values in place. Although the tables are passed as const, the
// pointers in them are not, so either walk can change the style.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> normalize_color(std::string_view text) {
  // The length is tested first, so text[0] is never read from an empty view.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::string out(text);
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (!is_hex_digit(out[i])) return std::nullopt;
    if (out[i] >= 'A' && out[i] <= 'F') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

void check_value(std::optional<std::string>& pending, const StyleCheck& check) {
  if (pending) return;
  // A StyleCheck holds one of two types, so once this lookup fails the std::get for ColorCheck
  // below cannot throw.
  if (const auto* range = std::get_if<RangeCheck>(&check)) {
    // Written so that a NaN fails too.
    if (!(range->min <= *range->value && *range->value <= range->max)) {
      pending = range_message(range->label, range->min, range->max);
    }
    return;
  }
  const auto& color = std::get<ColorCheck>(check);
  if (auto normal = normalize_color(*color.color)) {
    *color.color = std::move(*normal);
  } else {
    pending = color_message(color.label);
  }
}

void clamp_value(const StyleCheck& check) {
  if (const auto* range = std::get_if<RangeCheck>(&check)) {
    // With bounds 120 and 400, a value of 1000 becomes 400, while 300 passes both tests unchanged.
    if (*range->value < range->min) *range->value = range->min;
    if (*range->value > range->max) *range->value = range->max;
    return;
  }
  const auto& color = std::get<ColorCheck>(check);
  if (auto normal = normalize_color(*color.color)) {
    *color.color = std::move(*normal);
  } else {
    *color.color = std::string(color.fallback);
  }
}

std::optional<std::string> check_table(const CheckTable& table) {
  std::optional<std::string> pending;
  for (const StyleCheck& check : table) {
    check_value(pending, check);
    // Stopping here leaves the colours after the failing entry as they were sent.
    if (pending) break;
  }
  return pending;
}

void clamp_table(const CheckTable& table) {
  for (const StyleCheck& check : table) clamp_value(check);
}

std::string bound_text(double bound) {
  std::string text = json::float_display(bound);
  // Cuts "120.0" to "120" and leaves "0.85" alone. The length test keeps the subtraction from
  // wrapping on a shorter text.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

std::string range_message(std::string_view label, double min, double max) {
  return fmt::format("{} must be between {} and {}", label, bound_text(min), bound_text(max));
}

std::string color_message(std::string_view label) {
  return fmt::format("{} must be a color like #1a2b3c", label);
}

}  // namespace tobri::core::appearance
