// The refusal messages of the JSON readers and the words they use for values.
#include "core/json/error.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/json/number_text.h"
#include "core/json/value.h"

namespace tobri::json {
namespace {

// The text between double quotes, with quotes, backslashes and control
// characters escaped: \0 \t \r \n by name, the rest as \u{hex}. Ill-formed
// UTF-8 is copied as it is.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  // Walks code points rather than bytes, so the C1 test below cannot mistake a continuation byte
  // such as the 0x82 in "€" for a control character.
  for (const core::Utf8Char ch : core::utf8_chars(s)) {
    const char32_t c = ch.code_point;
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case 0: out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\r': out += "\\r"; break;
      case U'\n': out += "\\n"; break;
      default:
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {  // C0, DEL and C1
          out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
        } else {
          out += core::bytes_of(s, ch);  // ill-formed bytes pass as they are
        }
    }
  }
  out += '"';
  return out;
}

std::optional<Position> known(Position p) {
  if (p.line == 0) return std::nullopt;
  return p;
}

// Every builder starts here: a value where a syntax fault stopped reading
// stands for that fault.
const Error* fault_at(const Value& v) {
  // Looks at the value's own kind only. An object can carry a fault while its kind stays Object
  // (the enumeration reader checks for that), and this gives null for it.
  return v.kind() == Value::Kind::Fault ? v.fault() : nullptr;
}

}  // namespace

std::string Error::to_string() const {
  if (!position) return message;
  return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Int: return fmt::format("integer `{}`", v.as_int());
    case Value::Kind::UInt: return fmt::format("integer `{}`", v.as_uint());
    case Value::Kind::Float: return fmt::format("floating point `{}`", float_display(v.as_float()));
    case Value::Kind::String: return "string " + quoted(v.as_string());
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
    case Value::Kind::Fault: break;
  }
  // Reached for a fault; the builders below return the fault itself before they call this.
  return "nothing";
}

std::string one_of(std::span<const std::string_view> names) {
  switch (names.size()) {
    case 0: return "nothing";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: break;
  }
  // Three or more names are joined by commas alone, with no "or" before the last: `a`, `b`, `c`.
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

Error invalid_type(const Value& found, std::string_view expected) {
  // The fault check comes before any wording, because a value where reading stopped has no type
  // worth reporting; the syntax error is the real cause.
  if (const Error* f = fault_at(found)) return *f;
  return {fmt::format("invalid type: {}, expected {}", describe(found), expected), found.end()};
}

Error invalid_value(const Value& found, std::string_view expected) {
  if (const Error* f = fault_at(found)) return *f;
  return {fmt::format("invalid value: {}, expected {}", describe(found), expected), found.end()};
}

Error invalid_length(const Value& found, std::size_t length, std::string_view expected) {
  if (const Error* f = fault_at(found)) return *f;
  return {fmt::format("invalid length {}, expected {}", length, expected), found.end()};
}

namespace {
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names) {
  // Handled apart because one_of would word an empty list as "expected nothing".
  if (names.empty()) return fmt::format("unknown variant `{}`, there are no variants", name);
  return fmt::format("unknown variant `{}`, expected {}", name, one_of(names));
}
}  // namespace

Error unknown_variant(const Value& found, std::span<const std::string_view> names) {
  if (const Error* f = fault_at(found)) return *f;
  // as_string needs a string value, so callers must have checked the kind; a fault has already
  // returned above.
  return {unknown_variant_text(found.as_string(), names), found.end()};
}

Error unknown_variant(const Member& member, std::span<const std::string_view> names) {
  // No fault check here: the message concerns the key, which was read whole even if its value was
  // not, and the position is the key's end.
  return {unknown_variant_text(member.key, names), known(member.key_end)};
}

Error unknown_field(const Member& member, std::span<const std::string_view> names) {
  if (names.empty()) {
    return {fmt::format("unknown field `{}`, there are no fields", member.key),
            known(member.key_end)};
  }
  return {fmt::format("unknown field `{}`, expected {}", member.key, one_of(names)),
          known(member.key_end)};
}

Error duplicate_field(const Member& member) {
  return {fmt::format("duplicate field `{}`", member.key), known(member.key_end)};
}

Error missing_field(const Value& object, std::string_view name) {
  // Uses first_fault where the other builders use fault_at: the field may be absent only because
  // reading stopped inside the object, and blaming the missing name would then hide the syntax
  // error.
  if (const Error* f = object.first_fault()) return *f;
  return {fmt::format("missing field `{}`", name), object.end()};
}

Error custom(const Value& at, std::string message) {
  if (const Error* f = fault_at(at)) return *f;
  // The message is moved only once no fault has taken its place; the caller's wording is dropped
  // when one has.
  return {std::move(message), at.end()};
}

}  // namespace tobri::json
