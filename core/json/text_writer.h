// JSON text written value by value into one string, without a tree: the
// bytes json::dump (dump.h) gives for the same values, compact, with invalid
// UTF-8 in a string or a key written as U+FFFD. Escapes and the forms of
// floating-point numbers are nlohmann's own serializer's; a string it would
// copy as it is, and an integer, this class writes itself, with the same
// bytes, as it places the brackets, colons and commas.
//
// Calls must form one well-nested value (a key before each member's value,
// an end for each begin); the writer does not check them. Not thread-safe;
// one writer per text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tobri::json {

class TextWriter {
 public:
  TextWriter();
  // A text that begins with `head`, as it is: the front of an envelope the
  // written value goes into.
  explicit TextWriter(std::string_view head);
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  // A member's key; its value is the next value written.
  void key(std::string_view key);

  void string(std::string_view text);
  void integer(std::int64_t n);
  void unsigned_integer(std::uint64_t n);
  void number(double d);
  void boolean(bool b);
  void null();

  // One member: the key, then the value (null for an empty optional).
  void member(std::string_view name, std::string_view text) { key(name), string(text); }
  void member(std::string_view name, const std::string& text) { key(name), string(text); }
  void member(std::string_view name, const char* text) { key(name), string(text); }
  void member(std::string_view name, std::int64_t n) { key(name), integer(n); }
  void member(std::string_view name, bool b) { key(name), boolean(b); }
  template <class T>
  void member(std::string_view name, const std::optional<T>& value) {
    if (value) return member(name, *value);
    key(name), null();
  }

  // The length of the text so far, and room for `bytes` more of it, so that
  // a long text is allocated once instead of copied as it grows.
  std::size_t size() const { return out_.size(); }
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }

  // The text written so far; the writer is empty afterwards.
  std::string take();

 private:
  using Tree = nlohmann::ordered_json;
  void before_value();
  void leaf(const Tree& value);
  template <class Integer>
  void digits(Integer n);

  std::string out_;
  bool after_value_ = false;  // a comma goes before the next value or key
  Tree text_ = Tree::string_t();  // reused for every string, so it grows once
  Tree number_ = 0;
  nlohmann::detail::serializer<Tree> serializer_;
};

}  // namespace tobri::json
