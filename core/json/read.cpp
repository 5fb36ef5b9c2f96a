// The primitive readers.
#include "core/json/read.h"

#include "core/json/convert.h"

namespace tobri::json {

// Checks the kind of a parsed value and returns the C++ value, or an error saying what was found
// and what was expected. The fixed-width integer readers go through read_as, which passes the
// limits of the type to read_signed or read_unsigned and narrows what they return. The readers
// that take any kind look for a fault inside the value instead.
Result<bool> read_bool(const Value& v) {
  if (v.kind() != Value::Kind::Bool) return unexpected(invalid_type(v, "a boolean"));
  return v.as_bool();
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, "a string"));
  return v.as_string();
}

Result<std::uint8_t> read_u8(const Value& v) { return read_as<std::uint8_t>(v); }
Result<std::uint16_t> read_u16(const Value& v) { return read_as<std::uint16_t>(v); }
Result<std::uint32_t> read_u32(const Value& v) { return read_as<std::uint32_t>(v); }
Result<std::uint64_t> read_u64(const Value& v) { return read_as<std::uint64_t>(v); }
Result<std::int32_t> read_i32(const Value& v) { return read_as<std::int32_t>(v); }
Result<std::int64_t> read_i64(const Value& v) { return read_as<std::int64_t>(v); }

Result<double> read_f64(const Value& v) {
  switch (v.kind()) {
    // Beyond 2^53 this may round: 9007199254740993 becomes 9007199254740992.
    case Value::Kind::Int: return static_cast<double>(v.as_int());
    case Value::Kind::UInt: return static_cast<double>(v.as_uint());
    case Value::Kind::Float: return v.as_float();
    default: return unexpected(invalid_type(v, "f64"));
  }
}

Result<Value> read_value(const Value& v) {
  if (const Error* f = v.first_fault()) return unexpected(*f);
  return v;
}

Result<nlohmann::json> read_json(const Value& v) {
  if (const Error* f = v.first_fault()) return unexpected(*f);
  return to_nlohmann(v);
}

namespace detail {

Result<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max,
                                 std::string_view name) {
  switch (v.kind()) {
    case Value::Kind::Int:
      // Int is taken to hold negative numbers only, so the upper bound is not tested here.
      if (v.as_int() < min) return unexpected(invalid_value(v, name));
      return v.as_int();
    case Value::Kind::UInt:
      // Compared as unsigned, so 9223372036854775808 is refused for i64 before the cast below
      // could change its sign.
      if (v.as_uint() > static_cast<std::uint64_t>(max)) return unexpected(invalid_value(v, name));
      return static_cast<std::int64_t>(v.as_uint());
    default:
      return unexpected(invalid_type(v, name));
  }
}

Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name) {
  switch (v.kind()) {
    case Value::Kind::Int:
      // A negative integer is of the right type but outside every unsigned range, hence an invalid
      // value.
      return unexpected(invalid_value(v, name));
    case Value::Kind::UInt:
      if (v.as_uint() > max) return unexpected(invalid_value(v, name));
      return v.as_uint();
    default:
      return unexpected(invalid_type(v, name));
  }
}

}  // namespace detail
}  // namespace tobri::json
