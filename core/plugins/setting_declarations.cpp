// Setting declarations in JSON. A declaration is an object whose "type" names
// its kind and may stand anywhere among the kind's members, so it is read in
// two passes: the declaration's own members first (with "duplicate field" as
// they are met), then the gathered rest as the kind.
#include "core/plugins/setting_declarations.h"

#include <array>

#include "core/json/record.h"

namespace tobri::core::plugins {
namespace {

using json::Member;
using json::Value;

// Converts setting declarations between JSON and SettingSpec in both directions and defines when
// two JSON values are equal. Reading walks the members of a declaration once, keeps its own and
// gathers the others; read_kind then finds the type among them and passes what is left to the
// record reader for that kind. Writing goes the other way and puts members in a fixed order. These
// names share their positions with the alternatives of SettingKind, since the same index serves
// for reading and for writing, so both lists must change together.
constexpr std::array<std::string_view, 4> kKindNames = {"toggle", "choice", "number", "text"};

// Built on the first call and then shared; choice_reader uses it for the items of its options.
const json::Record<ChoiceOption>& choice_option_reader() {
  static const auto reader = json::record<ChoiceOption>("ChoiceOption")
                                 .field("value", &ChoiceOption::value)
                                 .field("label", &ChoiceOption::label);
  return reader;
}

const json::Record<ToggleSetting>& toggle_reader() {
  static const auto reader =
      json::record<ToggleSetting>("ToggleSetting").field_or("default", &ToggleSetting::default_value, false);
  return reader;
}

const json::Record<ChoiceSetting>& choice_reader() {
  static const auto reader = json::record<ChoiceSetting>("ChoiceSetting")
                                 .field("options", &ChoiceSetting::options, choice_option_reader())
                                 .field("default", &ChoiceSetting::default_value);
  return reader;
}

const json::Record<NumberSetting>& number_reader() {
  static const auto reader = json::record<NumberSetting>("NumberSetting")
                                 .field("min", &NumberSetting::min)
                                 .field("max", &NumberSetting::max)
                                 .field_or("step", &NumberSetting::step, 1.0)
                                 .field("default", &NumberSetting::default_value)
                                 .field("unit", &NumberSetting::unit);
  return reader;
}

const json::Record<TextSetting>& text_reader() {
  static const auto reader = json::record<TextSetting>("TextSetting")
                                 .field_or("default", &TextSetting::default_value, "")
                                 .field("placeholder", &TextSetting::placeholder)
                                 .field_or("maxLength", &TextSetting::max_length, 500);
  return reader;
}

// Widens the result of one kind's reader to the variant, so that all four branches in read_kind
// return one type; an error passes through unchanged.
template <class K>
json::Result<SettingKind> as_kind(json::Result<K> r) {
  if (!r) return unexpected(std::move(r).error());
  return SettingKind(std::move(r).value());
}

// The kind from the members the declaration did not take. `object` is the
// whole declaration, where a missing "type" or kind field is reported.
json::Result<SettingKind> read_kind(std::vector<Member> rest, const Value& object) {
  std::optional<std::size_t> kind;
  std::vector<Member> fields;
  for (Member& m : rest) {
    if (m.key != "type") {
      fields.push_back(std::move(m));
      continue;
    }
    // Repeats are caught before the value is looked at, so a second type is a duplicate even when
    // it is no string.
    if (kind) return unexpected(json::duplicate_field(m));
    if (!m.value.is_string()) return unexpected(json::invalid_type(m.value, "variant identifier"));
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
      if (kKindNames[i] == m.value.as_string()) kind = i;
    }
    if (!kind) return unexpected(json::unknown_variant(m.value, kKindNames));
  }
  if (!kind) return unexpected(json::missing_field(object, "type"));

  Value members = Value::object(std::move(fields));
  // The rebuilt object is given the declaration's span, so that a kind member that is missing is
  // reported at the declaration's end, such as column 52 for a choice with a default but no
  // options.
  if (const auto start = object.start(), end = object.end(); start && end) {
    members.set_span(*start, *end);
  }
  switch (*kind) {
    case 0: return as_kind(toggle_reader()(members));
    case 1: return as_kind(choice_reader()(members));
    case 2: return as_kind(number_reader()(members));
    default: return as_kind(text_reader()(members));
  }
}

// A JSON value as read (objects in key order) inside an ordered record.
nlohmann::ordered_json ordered(const nlohmann::json& j) { return nlohmann::ordered_json(j); }

bool same_number_kind(const nlohmann::json& a, const nlohmann::json& b) {
  // Non-negative integers, negative integers and floating numbers.
  auto kind = [](const nlohmann::json& j) {
    if (j.is_number_float()) return 2;
    if (j.is_number_unsigned()) return 0;
    // A signed integer that is not negative joins the unsigned ones, so an int64 3 is of the same
    // kind as a uint64 3.
    return j.get<std::int64_t>() < 0 ? 1 : 0;
  };
  return kind(a) == kind(b);
}

}  // namespace

bool same_json_value(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.is_number() && b.is_number()) {
    if (!same_number_kind(a, b)) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    // Both are of the same kind here, so one unsigned side means neither is negative and the
    // conversion loses nothing; unsigned values above the int64 range are compared in full as
    // well.
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  // Numbers have to be dealt with before this test, because nlohmann gives signed and unsigned
  // integers different types.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_json_value(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // nlohmann::json keeps object members sorted by key, so equal objects line up step by step
    // whatever order they were written in. The equal sizes keep ib from running past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      if (ia.key() != ib.key() || !same_json_value(ia.value(), ib.value())) return false;
    }
    return true;
  }
  return a == b;
}

std::string_view setting_kind_name(const SettingKind& kind) { return kKindNames[kind.index()]; }

json::Result<SettingSpec> read_setting_spec(const Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct SettingSpec"));
  SettingSpec out;
  bool has_key = false, has_label = false, has_description = false;
  std::vector<Member> rest;
  for (const Member& m : v.members()) {
    if (m.key == "key" || m.key == "label") {
      bool& seen = m.key == "key" ? has_key : has_label;
      if (seen) return unexpected(json::duplicate_field(m));
      seen = true;
      auto s = json::read_string(m.value);
      if (!s) return unexpected(std::move(s).error());
      (m.key == "key" ? out.key : out.label) = std::move(s).value();
    } else if (m.key == "description") {
      if (has_description) return unexpected(json::duplicate_field(m));
      has_description = true;
      auto s = json::optional_of(json::read_string)(m.value);
      if (!s) return unexpected(std::move(s).error());
      out.description = std::move(s).value();
    } else {
      // The type goes along with the kind's members, as do repeats, which are left for the later
      // pass to refuse.
      rest.push_back(m);
    }
    // A syntax fault inside a member ends the reading here, ahead of the checks for missing
    // members and before the kind sees it.
    if (const json::Error* f = m.value.first_fault()) return unexpected(*f);
  }
  if (const json::Error* f = v.fault()) return unexpected(*f);
  // Both are demanded before the kind is read, so a toggle with no key and a default of "yes" is
  // refused for the key.
  if (!has_key) return unexpected(json::missing_field(v, "key"));
  if (!has_label) return unexpected(json::missing_field(v, "label"));
  auto kind = read_kind(std::move(rest), v);
  if (!kind) return unexpected(std::move(kind).error());
  out.kind = std::move(kind).value();
  return out;
}

json::Result<std::vector<SettingSpec>> read_setting_specs(const Value& v) {
  return json::vector_of(read_setting_spec)(v);
}

// The record keeps insertion order, so the order of the assignments below is the order in the
// output. An empty list is written as [].
void write_settings_field(nlohmann::ordered_json& record,
                          const std::vector<SettingSpec>& settings) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SettingSpec& s : settings) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["key"] = s.key;
    o["label"] = s.label;
    // Left out only when absent: an empty description is kept as "".
    if (s.description) o["description"] = *s.description;
    o["type"] = std::string(setting_kind_name(s.kind));
    if (const auto* t = std::get_if<ToggleSetting>(&s.kind)) {
      o["default"] = t->default_value;
    } else if (const auto* c = std::get_if<ChoiceSetting>(&s.kind)) {
      nlohmann::ordered_json options = nlohmann::ordered_json::array();
      for (const ChoiceOption& option : c->options) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["value"] = ordered(option.value);
        entry["label"] = option.label;
        options.push_back(std::move(entry));
      }
      o["options"] = std::move(options);
      o["default"] = ordered(c->default_value);
    } else if (const auto* n = std::get_if<NumberSetting>(&s.kind)) {
      // These are doubles, so a min read as 0 is written as 0.0.
      o["min"] = n->min;
      o["max"] = n->max;
      o["step"] = n->step;
      o["default"] = n->default_value;
      if (n->unit) o["unit"] = *n->unit;
    } else if (const auto* x = std::get_if<TextSetting>(&s.kind)) {
      o["default"] = x->default_value;
      if (x->placeholder) o["placeholder"] = *x->placeholder;
      o["maxLength"] = x->max_length;
    }
    list.push_back(std::move(o));
  }
  record["settings"] = std::move(list);
}

}  // namespace tobri::core::plugins
