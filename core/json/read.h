// Typed reading of JSON values with fixed rules and messages. A reader is
// anything callable as `Expected<T, Error>(const Value&)`: the primitive
// readers below, `read_as<T>`, the combinators, records (record.h) and
// enumerations (enumeration.h).
//
// The primitive rules: a string reads only from a JSON string ("a string"), a
// boolean only from true or false ("a boolean"). An unsigned integer type
// takes integers in its range; a negative or larger integer is an invalid
// value ("invalid value: integer `256`, expected u8") and a floating number
// an invalid type. A signed integer type works alike ("i64"). A float takes
// any number ("f64"). Nothing is converted from text.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "core/json/error.h"
#include "core/json/parse.h"
#include "core/json/value.h"

namespace tobri::json {

template <class T>
using Result = Expected<T, Error>;

Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);
Result<std::uint8_t> read_u8(const Value& v);
Result<std::uint16_t> read_u16(const Value& v);
Result<std::uint32_t> read_u32(const Value& v);
Result<std::uint64_t> read_u64(const Value& v);
Result<std::int32_t> read_i32(const Value& v);
Result<std::int64_t> read_i64(const Value& v);
Result<double> read_f64(const Value& v);
// Any JSON value, as it is.
Result<Value> read_value(const Value& v);
// Any JSON value, as nlohmann::json (objects in byte order of their keys; of
// a key given twice the last value counts).
Result<nlohmann::json> read_json(const Value& v);

namespace detail {

// What a field type is made of, for `adapt` below.
template <class T>
struct Shape {
  static constexpr bool optional = false, vector = false, map = false;
};
template <class T>
struct Shape<std::optional<T>> {
  static constexpr bool optional = true, vector = false, map = false;
  using item = T;
};
template <class T>
struct Shape<std::vector<T>> {
  static constexpr bool optional = false, vector = true, map = false;
  using item = T;
};
template <class T>
struct Shape<std::map<std::string, T>> {
  static constexpr bool optional = false, vector = false, map = true;
  using item = T;
};

// The T of a reader returning Expected<T, Error>.
template <class E>
struct expected_value;
template <class T>
struct expected_value<Expected<T, Error>> {
  using type = T;
};
template <class R>
using read_type_t = typename expected_value<
    std::remove_cvref_t<std::invoke_result_t<const R&, const Value&>>>::type;

template <std::integral I>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<I>;
  switch (sizeof(I)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

Result<std::int64_t> read_signed(const Value& v, std::int64_t min, std::int64_t max,
                                 std::string_view name);
Result<std::uint64_t> read_unsigned(const Value& v, std::uint64_t max, std::string_view name);

// A fault inside a value that a reader accepted without looking at all of it.
template <class T>
Result<T> unless_cut_short(const Value& v, Result<T> r) {
  if (r) {
    if (const Error* f = v.first_fault()) return unexpected(*f);
  }
  return r;
}

}  // namespace detail

// Null, or what `reader` reads.
template <class R>
auto optional_of(R reader) {
  using T = detail::read_type_t<R>;
  return [reader = std::move(reader)](const Value& v) -> Result<std::optional<T>> {
    if (v.is_null()) return std::optional<T>();
    auto r = reader(v);
    if (!r) return unexpected(std::move(r).error());
    return std::optional<T>(std::move(r).value());
  };
}

// An array whose items `reader` reads, in order ("a sequence").
template <class R>
auto vector_of(R reader) {
  using T = detail::read_type_t<R>;
  return [reader = std::move(reader)](const Value& v) -> Result<std::vector<T>> {
    if (!v.is_array()) return unexpected(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const Value& item : v.items()) {
      auto r = detail::unless_cut_short(item, reader(item));
      if (!r) return unexpected(std::move(r).error());
      out.push_back(std::move(r).value());
    }
    if (const Error* f = v.fault()) return unexpected(*f);
    return out;
  };
}

// An object whose values `reader` reads ("a map"); of a key given twice the
// last value counts.
template <class R>
auto map_of(R reader) {
  using T = detail::read_type_t<R>;
  return [reader = std::move(reader)](const Value& v) -> Result<std::map<std::string, T>> {
    if (!v.is_object()) return unexpected(invalid_type(v, "a map"));
    std::map<std::string, T> out;
    for (const Member& m : v.members()) {
      auto r = detail::unless_cut_short(m.value, reader(m.value));
      if (!r) return unexpected(std::move(r).error());
      out.insert_or_assign(m.key, std::move(r).value());
    }
    if (const Error* f = v.fault()) return unexpected(*f);
    return out;
  };
}

// An array of exactly N items ("an array of length N").
template <std::size_t N, class R>
auto array_of(R reader) {
  using T = detail::read_type_t<R>;
  return [reader = std::move(reader)](const Value& v) -> Result<std::array<T, N>> {
    const std::string expected = "an array of length " + std::to_string(N);
    if (!v.is_array()) return unexpected(invalid_type(v, expected));
    std::array<T, N> out{};
    const auto& items = v.items();
    for (std::size_t i = 0; i < items.size() && i < N; ++i) {
      auto r = detail::unless_cut_short(items[i], reader(items[i]));
      if (!r) return unexpected(std::move(r).error());
      out[i] = std::move(r).value();
    }
    if (const Error* f = v.fault()) return unexpected(*f);
    if (items.size() < N) return unexpected(invalid_length(v, items.size(), expected));
    if (items.size() > N) {
      return unexpected(invalid_length(v, items.size(), "fewer elements in array"));
    }
    return out;
  };
}

// The reader for a plain C++ type: bool, std::string, integer types, double,
// float, Value, nlohmann::json, and optionals, vectors, string-keyed maps and
// arrays of these.
template <class T>
Result<T> read_as(const Value& v);

namespace detail {

template <class T>
struct Reading;

template <>
struct Reading<bool> {
  static Result<bool> read(const Value& v) { return read_bool(v); }
};
template <>
struct Reading<std::string> {
  static Result<std::string> read(const Value& v) { return read_string(v); }
};
template <>
struct Reading<double> {
  static Result<double> read(const Value& v) { return read_f64(v); }
};
template <>
struct Reading<float> {
  static Result<float> read(const Value& v) {
    if (!v.is_number()) return unexpected(invalid_type(v, "f32"));
    return static_cast<float>(*read_f64(v));
  }
};
template <>
struct Reading<Value> {
  static Result<Value> read(const Value& v) { return read_value(v); }
};
template <>
struct Reading<nlohmann::json> {
  static Result<nlohmann::json> read(const Value& v) { return read_json(v); }
};
template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>)
struct Reading<I> {
  static Result<I> read(const Value& v) {
    if constexpr (std::is_signed_v<I>) {
      auto r = read_signed(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                           integer_name<I>());
      if (!r) return unexpected(std::move(r).error());
      return static_cast<I>(*r);
    } else {
      auto r = read_unsigned(v, std::numeric_limits<I>::max(), integer_name<I>());
      if (!r) return unexpected(std::move(r).error());
      return static_cast<I>(*r);
    }
  }
};
template <class T>
struct Reading<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& v) { return optional_of(read_as<T>)(v); }
};
template <class T>
struct Reading<std::vector<T>> {
  static Result<std::vector<T>> read(const Value& v) { return vector_of(read_as<T>)(v); }
};
template <class T>
struct Reading<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(const Value& v) { return map_of(read_as<T>)(v); }
};
template <class T, std::size_t N>
struct Reading<std::array<T, N>> {
  static Result<std::array<T, N>> read(const Value& v) { return array_of<N>(read_as<T>)(v); }
};

// A reader for a field of type F made from a reader of F itself, or of the
// T in F = optional<T>, vector<T>, map<string, T> (also nested).
template <class F, class R>
auto adapt(R reader) {
  using T = read_type_t<R>;
  if constexpr (std::same_as<F, T>) {
    return reader;
  } else if constexpr (Shape<F>::optional) {
    return optional_of(adapt<typename Shape<F>::item>(std::move(reader)));
  } else if constexpr (Shape<F>::vector) {
    return vector_of(adapt<typename Shape<F>::item>(std::move(reader)));
  } else if constexpr (Shape<F>::map) {
    return map_of(adapt<typename Shape<F>::item>(std::move(reader)));
  } else {
    static_assert(std::same_as<F, T>, "the reader does not read this field's type");
  }
}

}  // namespace detail

template <class T>
Result<T> read_as(const Value& v) {
  return detail::Reading<T>::read(v);
}

// Reads a whole text with `reader`. Faults come in document order: a fault
// that the reader finds before a syntax fault wins over it, and text after
// the value is looked at last (as "trailing characters").
template <class R>
auto read(std::string_view text, const R& reader) -> Result<detail::read_type_t<R>> {
  Document doc = parse_document(text);
  auto r = detail::unless_cut_short(doc.root, reader(doc.root));
  if (r && doc.after) return unexpected(*doc.after);
  return r;
}

template <class T>
Result<T> read(std::string_view text) {
  return read(text, read_as<T>);
}

}  // namespace tobri::json
