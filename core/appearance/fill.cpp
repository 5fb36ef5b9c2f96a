// Fill's checks, writer and tag-first reader.
#include "core/appearance/fill.h"

#include <array>
#include <vector>

#include "core/appearance/record_form.h"

namespace tobri::core::appearance {
namespace {

// Checks, writes and reads a Fill, which is either one colour or a gradient between two. The
// reader accepts an object with a "kind" member or an array that starts with the kind. Either way
// it settles the kind first and passes the rest, as an object without the tag, to read_variant,
// where that kind's record reads the members. The writer produces only the object form.
constexpr std::string_view kFallback = "#000000";
constexpr std::array<std::string_view, 2> kKinds = {"solid", "gradient"};

const auto& solid_record() {
  // Built once, on the first call, and shared by reference afterwards.
  static const auto record = json::record<Fill::Solid>("variant Fill::Solid").field("color", &Fill::Solid::color);
  return record;
}

const auto& gradient_record() {
  static const auto record = json::record<Fill::Gradient>("variant Fill::Gradient")
                                 .field("from", &Fill::Gradient::from)
                                 .field("to", &Fill::Gradient::to)
                                 .field("angle", &Fill::Gradient::angle);
  return record;
}

// The variant's members, read from an object without the tag.
json::Result<Fill> read_variant(std::string_view kind, const json::Value& rest) {
  // Expects a kind that read_kind has accepted: anything other than "solid" is read as a gradient.
  if (kind == "solid") {
    auto solid = solid_record()(rest);
    if (!solid) return unexpected(std::move(solid).error());
    return Fill{std::move(solid).value()};
  }
  auto gradient = gradient_record()(rest);
  if (!gradient) return unexpected(std::move(gradient).error());
  return Fill{std::move(gradient).value()};
}

json::Result<std::string_view> read_kind(const json::Value& tag) {
  if (!tag.is_string()) return unexpected(json::invalid_type(tag, "variant identifier"));
  for (std::string_view kind : kKinds) {
    // Answers the entry of kKinds rather than the tag's own text, so the view doesn't depend on
    // the parsed value staying alive.
    if (tag.as_string() == kind) return kind;
  }
  return unexpected(json::unknown_variant(tag, kKinds));
}

}  // namespace

void add_fill_checks(CheckTable& table, Fill& fill, const FillLabels& labels) {
  if (auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
    // The check holds a pointer into `fill`, so the fill must outlive the table and must not
    // switch to its other variant meanwhile.
    table.push_back(ColorCheck{labels.color, &solid->color, kFallback});
    return;
  }
  auto& gradient = std::get<Fill::Gradient>(fill.value);
  table.push_back(ColorCheck{labels.from, &gradient.from, kFallback});
  table.push_back(ColorCheck{labels.to, &gradient.to, kFallback});
  table.push_back(RangeCheck{labels.angle, 0, 360, &gradient.angle});
}

void write_fill_json(nlohmann::ordered_json& object, std::string_view key, const Fill& fill) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
    // ordered_json keeps the order of insertion, so the tag comes first and equal fills give equal
    // text.
    out["kind"] = "solid";
    out["color"] = solid->color;
  } else {
    const auto& gradient = std::get<Fill::Gradient>(fill.value);
    out["kind"] = "gradient";
    out["from"] = gradient.from;
    out["to"] = gradient.to;
    out["angle"] = gradient.angle;
  }
  object[std::string(key)] = std::move(out);
}

json::Result<Fill> read_fill(const json::Value& v) {
  if (const json::Error* fault = v.first_fault()) return unexpected(*fault);
  if (v.is_array()) {
    const auto& items = v.items();
    if (items.empty()) return unexpected(json::invalid_length(v, 0, "tagged enum Fill"));
    auto kind = read_kind(items[0]);
    if (!kind) return unexpected(std::move(kind).error());
    static const std::vector<std::string_view> kSolidKeys = {"color"};
    // The order is that of the array form: ["gradient", "#000000", "#ffffff", 90] gives from, to
    // and angle in turn.
    static const std::vector<std::string_view> kGradientKeys = {"from", "to", "angle"};
    const bool solid = *kind == "solid";
    const std::vector<json::Value> rest_items(items.begin() + 1, items.end());
    auto rest = detail::as_object(json::Value::array(rest_items), solid ? kSolidKeys : kGradientKeys,
                                  solid ? solid_record().expected() : gradient_record().expected());
    if (!rest) return unexpected(std::move(rest).error());
    return read_variant(*kind, *rest);
  }
  if (!v.is_object()) return unexpected(json::invalid_type(v, "internally tagged enum Fill"));
  const json::Value* tag = nullptr;
  std::vector<json::Member> rest;
  // The tag may stand anywhere, as in {"color":"#112233","kind":"solid"}, so the other members are
  // set aside until it is known. A second "kind" is an error even when it repeats the first.
  for (const json::Member& m : v.members()) {
    if (m.key != "kind") {
      rest.push_back(m);
      continue;
    }
    if (tag) return unexpected(json::duplicate_field(m));
    tag = &m.value;
  }
  if (!tag) return unexpected(json::missing_field(v, "kind"));
  auto kind = read_kind(*tag);
  if (!kind) return unexpected(std::move(kind).error());
  json::Value rest_object = json::Value::object(std::move(rest));
  // The rebuilt object takes over the span of the original, when there is one, so that errors
  // about it can still point into the source text.
  if (const auto start = v.start(), end = v.end(); start && end) rest_object.set_span(*start, *end);
  return read_variant(*kind, rest_object);
}

}  // namespace tobri::core::appearance
