// Declarative readers for records (JSON objects with named members), so one
// record's reader is a few lines:
//
//   static const auto kRect = json::record<Rect>("Rect")
//       .field("col", &Rect::col).field("row", &Rect::row)
//       .field_or("w", &Rect::w, 1)
//       .deny_unknown();
//   json::Result<Rect> r = kRect(value);
//
// The order of checks: a value that is no object is an invalid type
// ("expected struct Rect"). Members are taken in document order and each
// value is read as soon as its key is seen, so the first bad member wins; a
// key seen twice is a "duplicate field", an unknown key is skipped or, after
// `deny_unknown()`, an "unknown field". When the object is done, the first
// required field missing in declaration order is a "missing field", then the
// checks run in the order they were added.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json/error.h"
#include "core/json/read.h"
#include "core/json/value.h"

namespace tobri::json {

template <class T>
class Record {
 public:
  // `name` as in the message "invalid type: map, expected struct {name}".
  explicit Record(std::string_view name) : expected_("struct " + std::string(name)) {}

  // A field read by `read_as<F>`. It is required unless F is an optional;
  // an optional field reads null or a missing member as none.
  template <class F>
  Record& field(std::string_view key, F T::*member) {
    return field(key, member, &read_as<F>);
  }

  // A field read by `reader`, which reads F itself or, for F = optional<X>,
  // vector<X> or map<string, X>, reads X (a nested record, an enumeration, a
  // lambda of one's own).
  template <class F, class R>
  Record& field(std::string_view key, F T::*member, R reader) {
    add(key, member, detail::adapt<F>(std::move(reader)), !detail::Shape<F>::optional);
    return *this;
  }

  // A field that takes `fallback` when missing. A null value is read like
  // any other value (and refused unless F takes null).
  template <class F>
  Record& field_or(std::string_view key, F T::*member, std::type_identity_t<F> fallback) {
    return field_or(key, member, std::move(fallback), &read_as<F>);
  }

  template <class F, class R>
  Record& field_or(std::string_view key, F T::*member, std::type_identity_t<F> fallback,
                   R reader) {
    add(key, member, detail::adapt<F>(std::move(reader)), false);
    fields_.back().fallback = [member, fallback = std::move(fallback)](T& out) {
      out.*member = fallback;
    };
    return *this;
  }

  // Unknown members: refused with "unknown field `{}`, expected {}", or
  // skipped (the default).
  Record& deny_unknown() {
    deny_unknown_ = true;
    return *this;
  }
  Record& ignore_unknown() {
    deny_unknown_ = false;
    return *this;
  }

  // A check of the whole record once it is read: `check(const T&)` gives
  // std::nullopt to accept it, or the message to refuse it with (placed at
  // the end of the object).
  template <class C>
  Record& check(C check) {
    checks_.push_back(std::move(check));
    return *this;
  }

  Result<T> read(const Value& v) const {
    if (!v.is_object()) return unexpected(invalid_type(v, expected_));
    T out{};
    for (const Field& f : fields_) {
      if (f.fallback) f.fallback(out);
    }
    std::vector<bool> seen(fields_.size(), false);
    for (const Member& m : v.members()) {
      const std::size_t i = index_of(m.key);
      if (i == fields_.size()) {
        if (deny_unknown_) return unexpected(unknown_field(m, names()));
        if (const Error* f = m.value.first_fault()) return unexpected(*f);
        continue;
      }
      if (seen[i]) return unexpected(duplicate_field(m));
      seen[i] = true;
      auto done = fields_[i].read(out, m.value);
      if (!done) return unexpected(std::move(done).error());
      if (const Error* f = m.value.first_fault()) return unexpected(*f);
    }
    if (const Error* f = v.fault()) return unexpected(*f);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].required && !seen[i]) return unexpected(missing_field(v, fields_[i].key));
    }
    for (const auto& check : checks_) {
      if (std::optional<std::string> refusal = check(std::as_const(out))) {
        return unexpected(custom(v, std::move(*refusal)));
      }
    }
    return out;
  }

  Result<T> operator()(const Value& v) const { return read(v); }

  // "struct {name}".
  const std::string& expected() const { return expected_; }

  // The fields' keys in declaration order.
  std::vector<std::string_view> keys() const { return names(); }

 private:
  struct Field {
    std::string key;
    bool required = true;
    std::function<Status<Error>(T&, const Value&)> read;
    std::function<void(T&)> fallback;  // empty: none
  };

  template <class F, class R>
  void add(std::string_view key, F T::*member, R reader, bool required) {
    Field f;
    f.key = std::string(key);
    f.required = required;
    f.read = [member, reader = std::move(reader)](T& out, const Value& v) -> Status<Error> {
      auto r = reader(v);
      if (!r) return unexpected(std::move(r).error());
      out.*member = std::move(r).value();
      return Ok{};
    };
    fields_.push_back(std::move(f));
  }

  std::size_t index_of(std::string_view key) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key == key) return i;
    }
    return fields_.size();
  }

  std::vector<std::string_view> names() const {
    std::vector<std::string_view> out;
    for (const Field& f : fields_) out.push_back(f.key);
    return out;
  }

  std::string expected_;
  std::vector<Field> fields_;
  std::vector<std::function<std::optional<std::string>(const T&)>> checks_;
  bool deny_unknown_ = false;
};

template <class T>
Record<T> record(std::string_view name) {
  return Record<T>(name);
}

}  // namespace tobri::json
