// The value-by-value writer. The serializer writes into `out_` through its
// output adapter; a string or number is handed to it in a reused value, so a
// leaf allocates nothing once the strings have grown to their size.
#include "core/json/text_writer.h"

#include <utility>

namespace tobri::json {

TextWriter::TextWriter()
    : serializer_(nlohmann::detail::output_adapter<char, std::string>(out_), ' ', Tree::error_handler_t::replace) {}

TextWriter::TextWriter(std::string_view head) : TextWriter() { out_.assign(head); }

void TextWriter::before_value() {
  if (after_value_) out_ += ',';
}

void TextWriter::leaf(const Tree& value) {
  before_value();
  serializer_.dump(value, false, false, 0);
  after_value_ = true;
}

void TextWriter::begin_array() {
  before_value();
  out_ += '[';
  after_value_ = false;
}

void TextWriter::end_array() {
  out_ += ']';
  after_value_ = true;
}

void TextWriter::begin_object() {
  before_value();
  out_ += '{';
  after_value_ = false;
}

void TextWriter::end_object() {
  out_ += '}';
  after_value_ = true;
}

void TextWriter::key(std::string_view key) {
  string(key);
  out_ += ':';
  after_value_ = false;
}

void TextWriter::string(std::string_view text) {
  text_.get_ref<Tree::string_t&>().assign(text);
  leaf(text_);
}

void TextWriter::integer(std::int64_t n) {
  number_ = n;
  leaf(number_);
}

void TextWriter::unsigned_integer(std::uint64_t n) {
  number_ = n;
  leaf(number_);
}

void TextWriter::number(double d) {
  number_ = d;
  leaf(number_);
}

void TextWriter::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  after_value_ = true;
}

void TextWriter::null() {
  before_value();
  out_ += "null";
  after_value_ = true;
}

std::string TextWriter::take() {
  after_value_ = false;
  return std::exchange(out_, std::string());
}

}  // namespace tobri::json
