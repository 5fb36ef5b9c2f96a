// Finding a member's value in a text through RapidJSON's SAX reader, with the
// flags and the nesting rule of read_ordered.
#include "core/json/member_text.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/json/parse.h"
#include "core/json/rapid_text.h"

namespace tobri::json {
namespace {

// Where the values of the top-level object's members named `name` stand: the
// span from the end of the last such name to the end of its value.
class Finder {
 public:
  // `text` is the text as given, which the stream reads or reads a copy of
  // (see detail::finite_number_at); `zeroed` says which.
  Finder(const rapidjson::MemoryStream& stream, std::string_view text, bool zeroed, std::string_view name)
      : stream_(stream), text_(text), zeroed_(zeroed), name_(name) {}

  bool Null() { return scalar(); }
  bool Bool(bool) { return scalar(); }
  bool Int(int) { return scalar(); }
  bool Uint(unsigned) { return scalar(); }
  bool Int64(std::int64_t) { return scalar(); }
  bool Uint64(std::uint64_t) { return scalar(); }
  bool Double(double rapid) {
    // A number that rounds to infinity is refused as read_ordered refuses it
    // (see the footprint count, which looks at the same ones).
    if ((zeroed_ || !(std::fabs(rapid) < 1e308)) &&
        !detail::floating_value(detail::number_before(text_, stream_.Tell()))) {
      return false;
    }
    return scalar();
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char*, rapidjson::SizeType, bool) { return scalar(); }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (depth_ == 1) {
      named_ = std::string_view(s, n) == name_;
      name_end_ = stream_.Tell();
    }
    return true;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  // From the end of the member's name (its colon and white space come
  // first) to the end of its value.
  std::optional<std::pair<std::size_t, std::size_t>> span() const { return span_; }

 private:
  // A value of the top-level object begins; whether it is a named one.
  bool begin() {
    const bool named = depth_ == 1 && root_object_ && named_;
    named_ = false;
    return named;
  }
  bool scalar() {
    if (begin()) span_ = {name_end_, stream_.Tell()};
    return true;
  }
  bool open(bool object) {
    if (depth_ + 1 >= kMaxDepth) return false;
    if (depth_ == 0) root_object_ = object;
    if (begin()) open_named_ = true;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1 && open_named_) {
      span_ = {name_end_, stream_.Tell()};
      open_named_ = false;
    }
    return true;
  }

  const rapidjson::MemoryStream& stream_;
  std::string_view text_;
  bool zeroed_;
  std::string_view name_;
  std::size_t depth_ = 0;
  bool root_object_ = false;
  bool named_ = false;       // the last name of the top-level object is `name`
  bool open_named_ = false;  // the array or object open at depth 1 is a named member's value
  std::size_t name_end_ = 0;
  std::optional<std::pair<std::size_t, std::size_t>> span_;
};

// One search of `read`, which is `text` or a copy of it with floating
// numbers written as zeros; `too_big` is where RapidJSON stopped at a number
// it found too big, if it did.
std::optional<std::pair<std::size_t, std::size_t>> find_once(std::string_view read, std::string_view text,
                                                              std::string_view name,
                                                              std::optional<std::size_t>& too_big) {
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  rapidjson::MemoryStream stream(read.data(), read.size());
  Finder finder(stream, text, read.data() != text.data(), name);
  rapidjson::Reader reader;
  const rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, finder);
  if (parsed.IsError()) {
    if (parsed.Code() == rapidjson::kParseErrorNumberTooBig) too_big = parsed.Offset();
    return std::nullopt;
  }
  for (std::size_t i = stream.Tell(); i < read.size() && read[i] != '\0'; ++i) {
    if (!detail::is_space(read[i])) return std::nullopt;
  }
  return finder.span();
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view text, std::string_view name) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::optional<std::size_t> too_big;
  auto span = find_once(text, text, name, too_big);
  if (too_big && detail::finite_number_at(text, *too_big)) {
    std::string zeroed(text);
    detail::zero_floating_numbers(zeroed, *too_big);
    std::optional<std::size_t> again;
    span = find_once(zeroed, text, name, again);
  }
  if (!span) return std::nullopt;
  // The places are the same in the copy; the colon and the white space
  // around it come before the value.
  std::size_t start = span->first;
  while (start < span->second && (detail::is_space(text[start]) || text[start] == ':')) ++start;
  return text.substr(start, span->second - start);
}

}  // namespace tobri::json
