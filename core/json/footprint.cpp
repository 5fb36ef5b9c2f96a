// Counting what an ordered_json value read from a text holds, through
// RapidJSON's SAX reader with the flags and the nesting rule of read_ordered.
#include "core/json/footprint.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/parse.h"
#include "core/json/rapid_text.h"

namespace tobri::json {
namespace {

using Json = nlohmann::ordered_json;
using Member = Json::object_t::value_type;

// A block from the allocator holds its size and a header, rounded up to 16.
constexpr std::size_t block(std::size_t bytes) { return (bytes + 8 + 15) / 16 * 16; }

// A string's own text, when it is too long to sit inside the string.
constexpr std::size_t text_block(std::size_t length) { return length > 15 ? block(length + 1) : 0; }

// A value's place in its array, or a member's in its object, with the room a
// growing vector keeps (up to as much again).
constexpr std::size_t kInArray = 2 * sizeof(Json);
constexpr std::size_t kInObject = 2 * sizeof(Member);
// The index of names an object's reading keeps while the object is open: a
// node and two bucket slots per member.
constexpr std::size_t kIndexed = block(2 * sizeof(std::size_t)) + 2 * sizeof(void*);
// What a value holds apart from its place: an array, an object or a string
// is a block of its own.
constexpr std::size_t kContainer = block(sizeof(Json::array_t)) > block(sizeof(Json::object_t))
                                       ? block(sizeof(Json::array_t))
                                       : block(sizeof(Json::object_t));
constexpr std::size_t kString = block(sizeof(Json::string_t));

class Counter {
 public:
  // `text` is the text as given, which the stream reads or reads a copy of
  // (see detail::finite_number_at); `zeroed` says which.
  Counter(const rapidjson::MemoryStream& stream, std::string_view text, bool zeroed)
      : stream_(stream), text_(text), zeroed_(zeroed) {}

  bool Null() { return place(0); }
  bool Bool(bool) { return place(0); }
  bool Int(int) { return place(0); }
  bool Uint(unsigned) { return place(0); }
  bool Int64(std::int64_t) { return place(0); }
  bool Uint64(std::uint64_t) { return place(0); }
  bool Double(double rapid) {
    // A number that rounds to infinity is refused as the reader refuses it.
    // RapidJSON's value is close enough to tell which numbers come near;
    // in a copy with zeros written in, every one is looked at.
    if ((zeroed_ || !(std::fabs(rapid) < 1e308)) &&
        !detail::floating_value(detail::number_before(text_, stream_.Tell()))) {
      return false;
    }
    return place(0);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char*, rapidjson::SizeType n, bool) {
    longest_ = std::max<std::size_t>(longest_, n);
    return place(kString + text_block(n));
  }
  bool Key(const char*, rapidjson::SizeType n, bool) {
    longest_ = std::max<std::size_t>(longest_, n);
    bytes_ += text_block(n);
    return true;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  // With the reader's own room for the longest string or name, which it
  // unescapes there: a stack that grows by half its size at a time.
  std::size_t bytes() const { return bytes_ + block(longest_ + longest_ / 2 + 1); }

 private:
  bool place(std::size_t own) {
    if (depth_ == 0) {
      bytes_ += sizeof(Json) + own;
    } else if (objects_[depth_ - 1]) {
      bytes_ += kInObject + kIndexed + own;
    } else {
      bytes_ += kInArray + own;
    }
    return true;
  }
  bool open(bool object) {
    if (depth_ + 1 >= kMaxDepth) return false;
    place(kContainer);
    objects_[depth_++] = object;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  const rapidjson::MemoryStream& stream_;
  std::string_view text_;
  bool zeroed_;
  // The arrays and objects open now, outermost first (true: an object);
  // never kMaxDepth, so counting holds no memory of its own.
  std::bitset<kMaxDepth> objects_;
  std::size_t depth_ = 0;
  std::size_t bytes_ = 0;
  std::size_t longest_ = 0;
};

// One count over `read`, which is `text` or a copy of it with floating
// numbers written as zeros; `too_big` is where RapidJSON stopped at a number
// it found too big, if it did.
std::optional<std::size_t> count_once(std::string_view read, std::string_view text,
                                      std::optional<std::size_t>& too_big) {
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  rapidjson::MemoryStream stream(read.data(), read.size());
  Counter counter(stream, text, read.data() != text.data());
  rapidjson::Reader reader;
  const rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, counter);
  if (parsed.IsError()) {
    if (parsed.Code() == rapidjson::kParseErrorNumberTooBig) too_big = parsed.Offset();
    return std::nullopt;
  }
  // Only white space may follow the value, up to the end of the text or a
  // NUL byte, as for the reader.
  for (std::size_t i = stream.Tell(); i < read.size() && read[i] != '\0'; ++i) {
    if (!detail::is_space(read[i])) return std::nullopt;
  }
  return counter.bytes();
}

}  // namespace

std::optional<std::size_t> ordered_footprint(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::optional<std::size_t> too_big;
  const auto counted = count_once(text, text, too_big);
  if (!too_big || !detail::finite_number_at(text, *too_big)) return counted;
  // The reader reads such a text again from a copy with zeros written in,
  // and so does the count; the reader's copy counts too.
  std::string zeroed(text);
  detail::zero_floating_numbers(zeroed, *too_big);
  std::optional<std::size_t> again;
  const auto second = count_once(zeroed, text, again);
  if (!second) return std::nullopt;
  return *second + block(text.size());
}

}  // namespace tobri::json
