// Conversions between Value and nlohmann::json.
#include "core/json/convert.h"

namespace tobri::json {
namespace {

// Rebuilds a JSON tree node by node in the other representation, depth first, using one stack
// frame per nesting level in both directions. One template serves both nlohmann types on the way
// in, and an object's members come out in whatever order its iterator gives. The way back is a
// separate recursion over the kinds of Value. A round trip is not exact: binary data returns as an
// array of numbers.
template <class J>
Value convert(const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value::boolean(j.template get<bool>());
    // The tag depends on how the number was made: nlohmann's parser marks 5 as unsigned and -5 as
    // signed, but a plain C++ int 5 is signed too and lands here.
    case nlohmann::json::value_t::number_integer:
      return Value::integer(j.template get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return Value::unsigned_integer(j.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
      return Value::floating(j.template get<double>());
    case nlohmann::json::value_t::string:
      return Value::string(j.template get_ref<const typename J::string_t&>());
    case nlohmann::json::value_t::array: {
      std::vector<Value> items;
      items.reserve(j.size());
      for (const auto& item : j) items.push_back(convert(item));
      return Value::array(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      std::vector<Member> members;
      members.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        members.push_back(Member{it.key(), convert(it.value()), {}});
      }
      return Value::object(std::move(members));
    }
    case nlohmann::json::value_t::binary: {
      std::vector<Value> items;
      for (std::uint8_t byte : j.get_binary()) items.push_back(Value::unsigned_integer(byte));
      return Value::array(std::move(items));
    }
  }
  return Value();
}

}  // namespace

Value from_nlohmann(const nlohmann::json& j) { return convert(j); }
Value from_nlohmann(const nlohmann::ordered_json& j) { return convert(j); }

nlohmann::json to_nlohmann(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
    case Value::Kind::Fault:
      return nullptr;
    case Value::Kind::Bool: return v.as_bool();
    case Value::Kind::Int: return v.as_int();
    case Value::Kind::UInt: return v.as_uint();
    case Value::Kind::Float: return v.as_float();
    case Value::Kind::String: return v.as_string();
    case Value::Kind::Array: {
      // Starting from array() keeps an empty array as [], where a default-constructed json would
      // be null.
      nlohmann::json out = nlohmann::json::array();
      for (const Value& item : v.items()) out.push_back(to_nlohmann(item));
      return out;
    }
    case Value::Kind::Object: {
      nlohmann::json out = nlohmann::json::object();
      // Assigning through operator[] lets a later duplicate overwrite the earlier one: members
      // a=1, a=2 give {"a":2}.
      for (const Member& m : v.members()) out[m.key] = to_nlohmann(m.value);
      return out;
    }
  }
  return nullptr;
}

}  // namespace tobri::json
