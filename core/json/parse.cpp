// JSON text to value tree through RapidJSON's SAX reader. RapidJSON checks
// the grammar and UTF-8; this file keeps positions, builds the tree (also the
// part before a syntax fault) and puts RapidJSON's faults into our words.
#include "core/json/parse.h"
#include "core/base/text.h"
#include "core/json/rapid_text.h"

#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cassert>

namespace tobri::json {
namespace {

using detail::finite_number_at;
using detail::floating_value;
using detail::has_lone_surrogate;
using detail::in_number;
using detail::is_space;
using detail::number_before;
using detail::zero_floating_numbers;

bool is_hex(char c) {
  return core::is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The position just after the first `offset` bytes of `text`.
Position position_of(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  const std::string_view head = text.substr(0, offset);
  const std::size_t lines = static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
  const std::size_t last = head.rfind('\n');
  const std::size_t column = last == std::string_view::npos ? offset : offset - last - 1;
  return {lines + 1, column};
}

// RapidJSON input over a string_view that keeps the current line, so every
// value's end position costs nothing extra. A NUL byte reads as the end of
// input to RapidJSON; faults found there are sorted out by offset later.
class Stream {
 public:
  using Ch = char;
  explicit Stream(std::string_view text) : text_(text) {}

  Ch Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  Ch Take() {
    if (pos_ >= text_.size()) return '\0';
    const char c = text_[pos_++];
    if (c == '\n') {
      ++line_;
      line_start_ = pos_;
    }
    return c;
  }
  std::size_t Tell() const { return pos_; }
  Ch* PutBegin() { assert(false); return nullptr; }
  void Put(Ch) { assert(false); }
  void Flush() {}
  std::size_t PutEnd(Ch*) { assert(false); return 0; }

  Position here() const { return {line_, pos_ - line_start_}; }
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
};

// Where a string token that ends at `end` (just past its closing quote) began.
std::size_t string_start(std::string_view text, std::size_t end) {
  std::size_t i = end - 1;  // the closing quote
  while (i > 0) {
    --i;
    if (text[i] != '"') continue;
    std::size_t slashes = 0;
    while (i > slashes && text[i - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 0) return i;
  }
  return 0;
}

unsigned hex4(std::string_view s) {
  unsigned v = 0;
  for (char c : s) {
    v <<= 4;
    v += core::is_ascii_digit(c) ? static_cast<unsigned>(c - '0')
                     : static_cast<unsigned>((c | 0x20) - 'a' + 10);
  }
  return v;
}


// The fault for a lone trailing surrogate escape in the string token [start, end).
Error lone_surrogate(std::string_view text, std::size_t start, std::size_t end) {
  for (std::size_t i = start + 1; i + 1 < end; ++i) {
    if (text[i] != '\\') continue;
    if (text[i + 1] != 'u') {
      ++i;  // a two-byte escape
      continue;
    }
    const unsigned n = hex4(text.substr(i + 2, 4));
    if (n >= 0xdc00 && n <= 0xdfff) {
      return {"lone leading surrogate in hex escape", position_of(text, i + 6)};
    }
    i += n >= 0xd800 && n <= 0xdbff ? 11 : 5;  // a pair takes two escapes
  }
  return {"lone leading surrogate in hex escape", position_of(text, end)};
}

// Builds the tree from RapidJSON's events.
class Builder {
 public:
  // `text` is the text as given, which the stream reads or reads a copy of
  // (see detail::finite_number_at): numbers are taken from it.
  Builder(Stream& stream, std::string_view text, std::size_t refused_depth)
      : stream_(stream), text_(text), refused_depth_(refused_depth) {}

  bool Null() { return scalar(Value(), 4); }
  bool Bool(bool b) { return scalar(Value::boolean(b), b ? 4 : 5); }
  bool Int(int i) {
    // RapidJSON hands "-0" over as the integer 0; it is a floating number.
    if (i == 0) return number(Value::floating(-0.0));
    return number(Value::integer(i));
  }
  bool Uint(unsigned u) { return number(Value::unsigned_integer(u)); }
  bool Int64(std::int64_t i) { return number(Value::integer(i)); }
  bool Uint64(std::uint64_t u) { return number(Value::unsigned_integer(u)); }
  bool Double(double) {
    // RapidJSON's conversion is not correctly rounded at the edges of the
    // range (it reads 2.4703282292062327e-324 as 5e-324), so the token is
    // converted once more; that also catches a value rounding to infinity.
    const std::optional<double> d = floating_value(number_token());
    if (!d) return stop({"number out of range", stream_.here()});
    return number(Value::floating(*d));
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for

  bool String(const char* s, rapidjson::SizeType n, bool) {
    const std::size_t end = stream_.Tell();
    const std::size_t start = string_start(stream_.text(), end);
    if (has_lone_surrogate(s, n)) return stop(lone_surrogate(stream_.text(), start, end));
    return scalar(Value::string(std::string(s, n)), end - start);
  }

  bool Key(const char* s, rapidjson::SizeType n, bool) {
    const std::size_t end = stream_.Tell();
    if (has_lone_surrogate(s, n)) {
      return stop(lone_surrogate(stream_.text(), string_start(stream_.text(), end), end));
    }
    Open& top = open_.back();
    top.value.members().push_back(Member{std::string(s, n), Value(), stream_.here()});
    top.key_pending = true;
    return true;
  }

  bool StartObject() { return start(Value::object({})); }
  bool EndObject(rapidjson::SizeType) { return finish(); }
  bool StartArray() { return start(Value::array({})); }
  bool EndArray(rapidjson::SizeType) { return finish(); }

  // The fault that made a handler return false.
  const std::optional<Error>& stopped() const { return stopped_; }

  // The tree so far, with `fault` placed where reading stopped.
  Value take_root(Error fault) {
    if (open_.empty()) {
      if (root_) return std::move(*root_);
      Value v = Value::fault(fault);
      v.set_span(*fault.position, *fault.position);
      return v;
    }
    Open& top = open_.back();
    if (top.key_pending) {
      Value v = Value::fault(fault);
      v.set_span(*fault.position, *fault.position);
      top.value.members().back().value = std::move(v);
      top.key_pending = false;
    } else {
      top.value.set_fault(fault);
    }
    while (!open_.empty()) {
      Open done = std::move(open_.back());
      open_.pop_back();
      done.value.set_span(done.start, *fault.position);
      add(std::move(done.value));
    }
    return std::move(*root_);
  }

  Value take_root() { return std::move(*root_); }

 private:
  struct Open {
    Value value;  // an array or object being filled
    Position start;
    bool key_pending = false;  // an object's last member still waits for its value
  };

  bool stop(Error e) {
    stopped_ = std::move(e);
    return false;
  }

  void add(Value v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return;
    }
    Open& top = open_.back();
    if (top.value.is_array()) {
      top.value.items().push_back(std::move(v));
    } else {
      top.value.members().back().value = std::move(v);
      top.key_pending = false;
    }
  }

  // A token of `length` bytes that ended just now (tokens do not span lines).
  bool scalar(Value v, std::size_t length) {
    const Position end = stream_.here();
    v.set_span({end.line, end.column - length}, end);
    add(std::move(v));
    return true;
  }

  // The number token that ended just now, as the text given has it.
  std::string_view number_token() const { return number_before(text_, stream_.Tell()); }

  bool number(Value v) { return scalar(std::move(v), number_token().size()); }

  bool start(Value v) {
    const Position after = stream_.here();
    if (open_.size() + 1 >= refused_depth_) return stop({"recursion limit exceeded", after});
    open_.push_back(Open{std::move(v), {after.line, after.column - 1}, false});
    return true;
  }

  bool finish() {
    Open done = std::move(open_.back());
    open_.pop_back();
    done.value.set_span(done.start, stream_.here());
    add(std::move(done.value));
    return true;
  }

  Stream& stream_;
  std::string_view text_;
  std::size_t refused_depth_;
  std::vector<Open> open_;
  std::optional<Value> root_;
  std::optional<Error> stopped_;
};

// RapidJSON's fault at byte `o`, in our words and at the position our other
// messages would use: a fault found by looking at a byte counts that byte.
Error syntax_error(rapidjson::ParseErrorCode code, std::size_t o, std::string_view text) {
  const std::size_t n = text.size();
  const bool eof = o >= n;
  const char c = eof ? '\0' : text[o];
  auto at = [&](const char* message, std::size_t offset) {
    return Error{message, position_of(text, offset)};
  };
  auto here = [&](const char* message) { return at(message, std::min(o + 1, n)); };
  auto before = [&] {
    std::size_t i = o;
    while (i > 0 && is_space(text[i - 1])) --i;
    return i > 0 ? text[i - 1] : '\0';
  };
  // A digit straight after a number can only follow a leading zero.
  const bool leading_zero = !eof && core::is_ascii_digit(c) && o > 0 && core::is_ascii_digit(text[o - 1]);
  constexpr const char* kControl =
      "control character (\\u0000-\\u001F) found while parsing a string";

  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty:
      return at("EOF while parsing a value", n);
    case rapidjson::kParseErrorValueInvalid:
      if (o > 0 && text[o - 1] == '-') return here("invalid number");
      if (o > 0 && text[o - 1] >= 'a' && text[o - 1] <= 'z') {  // inside true, false or null
        return eof ? at("EOF while parsing a value", n) : here("expected ident");
      }
      if (eof) {
        return at(before() == '[' ? "EOF while parsing a list" : "EOF while parsing a value", n);
      }
      if (c == ']' && before() == ',') return here("trailing comma");
      return here("expected value");
    case rapidjson::kParseErrorObjectMissName:
      if (eof) {
        return at(before() == '{' ? "EOF while parsing an object" : "EOF while parsing a value", n);
      }
      return here(c == '}' ? "trailing comma" : "key must be a string");
    case rapidjson::kParseErrorObjectMissColon:
      return eof ? at("EOF while parsing an object", n) : here("expected `:`");
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      if (eof) return at("EOF while parsing an object", n);
      return here(leading_zero ? "invalid number" : "expected `,` or `}`");
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      if (eof) return at("EOF while parsing a list", n);
      return here(leading_zero ? "invalid number" : "expected `,` or `]`");
    case rapidjson::kParseErrorStringMissQuotationMark:
      return eof ? at("EOF while parsing a string", n) : here(kControl);
    case rapidjson::kParseErrorStringEscapeInvalid:
      if (c != '\\') return here(kControl);
      if (o + 1 >= n) return at("EOF while parsing a string", n);
      return at("invalid escape", o + 2);
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: {
      // `o` is the backslash of the escape, or of the first escape of a pair.
      std::size_t hex = o + 2;
      if (hex + 4 <= n && std::all_of(text.begin() + hex, text.begin() + hex + 4, is_hex)) {
        hex += 6;
      }
      if (hex + 4 > n) return at("EOF while parsing a string", n);
      return at("invalid escape", hex + 4);
    }
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: {
      // A leading surrogate at `o` not followed by an escaped trailing one.
      const std::size_t q = o + 6;
      if (q >= n) return at("EOF while parsing a string", n);
      if (text[q] != '\\') return at("unexpected end of hex escape", q + 1);
      if (q + 1 >= n) return at("EOF while parsing a string", n);
      if (text[q + 1] != 'u') return at("unexpected end of hex escape", q + 2);
      return at("lone leading surrogate in hex escape", q + 6);
    }
    case rapidjson::kParseErrorStringInvalidEncoding:
      return here("invalid unicode code point");
    case rapidjson::kParseErrorNumberTooBig: {
      std::size_t e = o;
      while (e < n && in_number(text[e])) ++e;
      return at("number out of range", e);
    }
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent:
      return eof ? at("EOF while parsing a value", n) : here("invalid number");
    default:
      return here("expected value");
  }
}

}  // namespace

const Error* Document::fault() const {
  if (const Error* f = root.first_fault()) return f;
  return after ? &*after : nullptr;
}

namespace {

// One reading of `read`, which is `text` or a copy of it with floating
// numbers written as zeros; `too_big` is where RapidJSON stopped at a number
// it found too big, if it did and the number is JSON for a finite value.
Document parse_once(std::string_view read, std::string_view text, std::size_t refused_depth,
                    std::optional<std::size_t>& too_big) {
  // No full-precision flag: Builder::Double converts floating numbers itself.
  constexpr unsigned kFlags =
      rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  Stream stream(read);
  Builder builder(stream, text, refused_depth);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);

  Document doc;
  if (result.IsError()) {
    if (result.Code() == rapidjson::kParseErrorNumberTooBig && finite_number_at(text, result.Offset())) {
      too_big = result.Offset();
      return doc;
    }
    Error fault = result.Code() == rapidjson::kParseErrorTermination && builder.stopped()
                      ? *builder.stopped()
                      : syntax_error(result.Code(), result.Offset(), read);
    doc.root = builder.take_root(std::move(fault));
    return doc;
  }
  doc.root = builder.take_root();

  std::size_t o = stream.Tell();
  if (o < read.size() && core::is_ascii_digit(read[o]) && o > 0 && core::is_ascii_digit(read[o - 1])) {
    doc.after = Error{"invalid number", position_of(read, o + 1)};
    return doc;
  }
  while (o < read.size() && is_space(read[o])) ++o;
  if (o < read.size()) doc.after = Error{"trailing characters", position_of(read, o + 1)};
  return doc;
}

}  // namespace

Document parse_document(std::string_view text, std::size_t refused_depth) {
  std::optional<std::size_t> too_big;
  Document doc = parse_once(text, text, refused_depth, too_big);
  if (!too_big) return doc;
  // Read again with floating numbers written as zeros from there on: the
  // same length, so every place stays, and the values come from `text`.
  std::string zeroed(text);
  zero_floating_numbers(zeroed, *too_big);
  std::optional<std::size_t> again;
  return parse_once(zeroed, text, refused_depth, again);
}

Expected<Value, Error> parse(std::string_view text, std::size_t refused_depth) {
  Document doc = parse_document(text, refused_depth);
  if (const Error* f = doc.fault()) return unexpected(*f);
  return std::move(doc.root);
}

}  // namespace tobri::json
