// The value-by-value writer. The serializer writes into `out_` through its
// output adapter; a string or number is handed to it in a reused value, so a
// leaf allocates nothing once the strings have grown to their size. The
// common leaves skip it: a string the serializer would copy as it is between
// its quotes, and an integer, whose decimal digits are all it writes.
#include "core/json/text_writer.h"

#include <array>
#include <charconv>
#include <utility>

namespace tobri::json {
namespace {

// The bytes the serializer copies as they are (escaping nothing, replacing
// nothing, as it does with ensure_ascii off): ASCII from the space up, DEL
// included, but for the quote and the backslash. Anything else (a control
// character, a byte of a multi-byte character or not UTF-8) takes the
// serializer's own way.
constexpr std::array<bool, 256> kAsIs = [] {
  std::array<bool, 256> as_is{};
  for (int c = 0x20; c < 0x80; ++c) as_is[c] = c != '"' && c != '\\';
  return as_is;
}();

bool written_as_is(std::string_view text) {
  bool as_is = true;
  for (const char c : text) as_is &= kAsIs[static_cast<unsigned char>(c)];
  return as_is;
}

}  // namespace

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
  if (written_as_is(text)) {
    before_value();
    out_ += '"';
    out_.append(text);
    out_ += '"';
    after_value_ = true;
    return;
  }
  text_.get_ref<Tree::string_t&>().assign(text);
  leaf(text_);
}

template <class Integer>
void TextWriter::digits(Integer n) {
  before_value();
  char text[24];
  const auto written = std::to_chars(text, text + sizeof text, n);
  out_.append(text, written.ptr);
  after_value_ = true;
}

void TextWriter::integer(std::int64_t n) { digits(n); }

void TextWriter::unsigned_integer(std::uint64_t n) { digits(n); }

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
