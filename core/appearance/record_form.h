// How the style readers read a record: a JSON object whose known members are
// read by their types and whose unknown members are skipped, every member
// taking its default when absent. The same record may also be given as a JSON
// array of its members in member order, missing trailing members taking their
// defaults; the system never writes that form. Private to the style readers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"

namespace tobri::core::appearance::detail {

// The members of an array-form record as the object the record's reader
// reads: item i under keys[i]. More items than keys are refused.
json::Result<json::Value> as_object(const json::Value& array, const std::vector<std::string_view>& keys,
                                    std::string_view expected);

// A record reader built member by member, each member's default taken from a
// value-initialised T (so the struct's own member defaults are the reader's).
template <class T>
class StyleRecord {
 public:
  explicit StyleRecord(std::string_view name) : record_(name) {}

  template <class F>
  StyleRecord& member(std::string_view key, F T::*m) {
    record_.field_or(key, m, T{}.*m);
    keys_.push_back(key);
    return *this;
  }
  template <class F, class R>
  StyleRecord& member(std::string_view key, F T::*m, R reader) {
    record_.field_or(key, m, T{}.*m, std::move(reader));
    keys_.push_back(key);
    return *this;
  }

  json::Result<T> operator()(const json::Value& v) const {
    if (!v.is_array()) return record_(v);
    auto object = as_object(v, keys_, record_.expected());
    if (!object) return unexpected(std::move(object).error());
    return record_(*object);
  }

 private:
  json::Record<T> record_;
  std::vector<std::string_view> keys_;
};

}  // namespace tobri::core::appearance::detail
