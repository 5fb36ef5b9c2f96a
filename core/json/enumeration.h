// Readers for enumerations written as the JSON string of a name:
//
//   static const auto kBudget = json::enumeration<Budget>(
//       {{"low", Budget::Low}, {"medium", Budget::Medium}, {"high", Budget::High}});
//
// A string that names no value is refused with "unknown variant `{}`,
// expected one of `low`, `medium`, `high`" (names in the order given). A map
// with one key that names a value and a null value reads as that value. Any
// other value is refused: read from text with "expected value" at its first
// byte, otherwise with "invalid type: {}, expected string or map".
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/error.h"
#include "core/json/read.h"
#include "core/json/value.h"

namespace tobri::json {

template <class E>
class Enumeration {
 public:
  Enumeration(std::initializer_list<std::pair<std::string_view, E>> values) {
    for (const auto& [name, value] : values) values_.emplace_back(std::string(name), value);
  }

  Result<E> read(const Value& v) const {
    switch (v.kind()) {
      case Value::Kind::String:
        if (auto e = find(v.as_string())) return *e;
        return unexpected(unknown_variant(v, names()));
      case Value::Kind::Object: {
        const auto& members = v.members();
        if (!members.empty()) {
          const auto e = find(members[0].key);
          if (!e) return unexpected(unknown_variant(members[0], names()));
          if (!members[0].value.is_null()) {
            return unexpected(invalid_type(members[0].value, "unit"));
          }
          if (members.size() == 1 && !v.fault()) return *e;
        }
        if (const Error* f = v.fault()) return unexpected(*f);
        return unexpected(invalid_value(v, "map with a single key"));
      }
      case Value::Kind::Fault:
        return unexpected(*v.fault());
      default:
        if (const auto start = v.start()) {
          return unexpected(Error{"expected value", Position{start->line, start->column + 1}});
        }
        return unexpected(invalid_type(v, "string or map"));
    }
  }

  Result<E> operator()(const Value& v) const { return read(v); }

  std::optional<E> find(std::string_view name) const {
    for (const auto& [n, value] : values_) {
      if (n == name) return value;
    }
    return std::nullopt;
  }

  // The name of `e`; empty when it has none.
  std::string_view name(E e) const {
    for (const auto& [n, value] : values_) {
      if (value == e) return n;
    }
    return {};
  }

  // The names in the order given.
  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (const auto& [n, value] : values_) out.push_back(n);
    return out;
  }

 private:
  std::vector<std::pair<std::string, E>> values_;
};

template <class E>
Enumeration<E> enumeration(std::initializer_list<std::pair<std::string_view, E>> values) {
  return Enumeration<E>(values);
}

}  // namespace tobri::json
