// The parsed JSON value tree that every typed reader works on. It keeps what
// a strict reader needs and a general JSON library drops: integers apart from
// floating numbers, object members in document order with duplicates, and
// where in the text each value and key ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/error.h"

namespace tobri::json {

class Value {
 public:
  // `Int` holds negative integers only and `UInt` the others, so an integer
  // has one kind whatever its source. `Fault` marks the place where a syntax
  // fault stopped reading (see `fault()`); it only appears in the trees that
  // `read(text, reader)` builds for a broken text.
  enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object, Fault };

  Value() = default;  // null
  static Value boolean(bool b);
  static Value integer(std::int64_t i);  // non-negative values become `UInt`
  static Value unsigned_integer(std::uint64_t u);
  static Value floating(double d);
  static Value string(std::string s);
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);
  static Value fault(Error error);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }
  bool is_number() const {
    return kind_ == Kind::Int || kind_ == Kind::UInt || kind_ == Kind::Float;
  }

  // Each accessor requires the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(data_); }
  double as_float() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const std::vector<Value>& items() const { return std::get<std::vector<Value>>(data_); }
  const std::vector<Member>& members() const { return std::get<std::vector<Member>>(data_); }
  std::vector<Value>& items() { return std::get<std::vector<Value>>(data_); }
  std::vector<Member>& members() { return std::get<std::vector<Member>>(data_); }

  // The first member named `key` of an object, or null when there is none
  // or this is no object.
  const Value* find(std::string_view key) const;

  // Where the value began (before its first byte) and ended (after its last
  // byte) in the text it was read from; none for built values.
  std::optional<Position> start() const;
  std::optional<Position> end() const;
  void set_span(Position start, Position end) { start_ = start, end_ = end; }

  // The syntax fault that stopped reading at the end of this value's content:
  // set on a `Fault` value, and on an array or object that the text cut short
  // after its last item. Null otherwise.
  const Error* fault() const { return fault_.get(); }
  void set_fault(Error error);
  // The first syntax fault anywhere in this value, or null when it was read
  // whole.
  const Error* first_fault() const;

  // Equal kinds and contents; positions are not compared.
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::Null;
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
               std::vector<Value>, std::vector<Member>>
      data_;
  Position start_;  // line 0: unknown
  Position end_;
  std::shared_ptr<const Error> fault_;
};

struct Member {
  std::string key;
  Value value;
  Position key_end;  // after the key's closing quote; line 0: unknown

  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

}  // namespace tobri::json
