// Reading text into nlohmann::ordered_json through RapidJSON's SAX reader,
// and sorting its objects' members.
#include "core/json/ordered.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/digest.h"
#include "core/json/parse.h"
#include "core/json/rapid_text.h"

namespace tobri::json {
namespace {

using Json = nlohmann::ordered_json;

// The members of an object as ordered_json holds them: a vector of (name,
// value) in insertion order. Appending to it directly is what keeps reading
// linear; the object's own insert would look through every earlier name
// first.
using Members = Json::object_t::Container;

// Objects of up to this many members are searched by walking them; a larger
// one gets a hash index of its names.
constexpr std::size_t kWalkedMembers = 8;

// Names of one object that met a different name with the same std::hash
// value, past which the object's names are indexed again with the keyed hash.
// Names that differ share a 64-bit value by chance about never; a text whose
// names do was made to (std::hash has no key, and its steps can be undone),
// and every further such name would be compared with all of them.
constexpr std::size_t kCollisionsBeforeKey = 32;

// The names of one object, as positions in its member vector: hashed and
// compared through the vector, so the index stays right when the vector
// grows. Hashed with std::hash, which costs little, until names collide.
class NameIndex {
 public:
  NameIndex(const Members& members, std::size_t& comparisons)
      : members_(members), comparisons_(comparisons), names_(make_set(members.size() * 2)) {
    for (std::size_t i = 0; i < members.size(); ++i) names_.insert(i);
  }
  // The position of an earlier member named as the member at `last`, which
  // is then indexed when it is new.
  std::optional<std::size_t> add(std::size_t last) {
    const auto [at, added] = names_.insert(last);
    if (!added) return *at;
    if (!keyed_ && collisions_ > kCollisionsBeforeKey) index_with_key();
    return std::nullopt;
  }

 private:
  struct Hash {
    const NameIndex* index;
    // Not noexcept: the set then keeps each name's hash beside it and
    // compares names only when their hashes are equal.
    std::size_t operator()(std::size_t i) const {
      const std::string_view name = index->members_[i].first;
      return index->keyed_ ? (*index->keyed_)(name) : std::hash<std::string_view>{}(name);
    }
  };
  struct Same {
    NameIndex* index;
    bool operator()(std::size_t a, std::size_t b) const {
      ++index->comparisons_;
      const bool same = index->members_[a].first == index->members_[b].first;
      if (!same) ++index->collisions_;
      return same;
    }
  };
  using Set = std::unordered_set<std::size_t, Hash, Same>;

  Set make_set(std::size_t buckets) { return Set(buckets, Hash{this}, Same{this}); }

  // The names hashed again with a key of the process. Without one (OpenSSL
  // offers no SipHash) they stay as they are: slower, still right.
  void index_with_key() {
    keyed_ = core::KeyedHash::make();
    if (!keyed_) {
      collisions_ = 0;
      return;
    }
    Set keyed = make_set(members_.size() * 2);
    for (std::size_t i = 0; i < members_.size(); ++i) keyed.insert(i);
    names_.swap(keyed);
  }

  const Members& members_;
  std::size_t& comparisons_;
  std::size_t collisions_ = 0;
  std::unique_ptr<core::KeyedHash> keyed_;
  Set names_;
};

using detail::has_lone_surrogate;
using detail::is_space;

// Builds the value from RapidJSON's events without recursion, stopping at
// the first array or object past the depth limit. A repeated member name
// keeps its first place and takes the later value, as the object's own
// insert does. Numbers take the kinds nlohmann gives them: an integer
// without a sign is unsigned, one with a minus sign (also "-0") signed, and
// one out of 64-bit range a floating number.
class LinearBuilder {
 public:
  // `text` is the text as given, which the stream reads or reads a copy of
  // (see detail::finite_number_at): numbers are taken from it.
  LinearBuilder(Json& root, const rapidjson::MemoryStream& stream, std::string_view text)
      : root_(root), stream_(stream), text_(text) {}

  bool Null() { return place(Json(nullptr)); }
  bool Bool(bool value) { return place(Json(value)); }
  bool Int(int value) { return place(Json(static_cast<Json::number_integer_t>(value))); }
  bool Uint(unsigned value) { return place(Json(static_cast<Json::number_unsigned_t>(value))); }
  bool Int64(std::int64_t value) { return place(Json(static_cast<Json::number_integer_t>(value))); }
  bool Uint64(std::uint64_t value) { return place(Json(static_cast<Json::number_unsigned_t>(value))); }
  bool Double(double) {
    // RapidJSON's conversion is not correctly rounded at the edges of the
    // range, so the token is converted once more, as the C library would:
    // one that rounds to infinity is not JSON, one too small reads as zero.
    const std::optional<double> d = detail::floating_value(detail::number_before(text_, stream_.Tell()));
    if (!d) return fail();
    return place(Json(*d));
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return fail(); }  // not asked for
  bool String(const char* s, rapidjson::SizeType n, bool) {
    if (has_lone_surrogate(s, n)) return fail();
    return place(Json(std::string(s, n)));
  }
  bool Key(const char* s, rapidjson::SizeType n, bool) {
    if (has_lone_surrogate(s, n)) return fail();
    key_.assign(s, n);
    return true;
  }
  bool StartObject() { return open(Json::object()); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Json::array()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool repeated_top_key() const { return repeated_top_key_; }
  std::vector<RepeatedName>& repeated() { return repeated_; }
  bool repeated_past_kept() const { return repeated_past_kept_; }
  std::size_t name_comparisons() const { return comparisons_; }

 private:
  struct Open {
    Json* value;                       // stays put while open: only its own members grow
    std::unique_ptr<NameIndex> names;  // objects past kWalkedMembers
    std::size_t place;                 // its item or member index in the one that holds it
  };

  static bool fail() { return false; }

  bool place(Json value) {
    slot(std::move(value));
    return true;
  }

  bool open(Json empty) {
    if (open_.size() + 1 >= kMaxDepth) return fail();
    Json* value = slot(std::move(empty));
    open_.push_back(Open{value, nullptr, placed_});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  // Where the next value goes: the root, the end of the open array, or the
  // open object's member named by the last key.
  Json* slot(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      placed_ = 0;
      return &root_;
    }
    Open& in = open_.back();
    if (in.value->is_array()) {
      auto& items = in.value->get_ref<Json::array_t&>();
      items.push_back(std::move(value));
      placed_ = items.size() - 1;
      return &items.back();
    }
    Members& members = in.value->get_ref<Json::object_t&>();
    members.emplace_back(std::move(key_), std::move(value));
    const std::size_t last = members.size() - 1;
    const std::optional<std::size_t> earlier = find_earlier(in, members, last);
    placed_ = earlier.value_or(last);
    if (!earlier) return &members.back().second;
    if (open_.size() == 1) repeated_top_key_ = true;
    if (repeated_.size() < kRepeatedNamesKept) {
      repeated_.push_back({open_pointer(), members[last].first});
    } else {
      repeated_past_kept_ = true;
    }
    members[*earlier].second = std::move(members.back().second);
    members.pop_back();
    return &members[*earlier].second;
  }

  // The JSON pointer of the innermost open object or array.
  std::string open_pointer() const {
    std::string pointer;
    for (std::size_t i = 1; i < open_.size(); ++i) {
      const Json& holder = *open_[i - 1].value;
      pointer.push_back('/');
      if (holder.is_array()) {
        pointer += std::to_string(open_[i].place);
        continue;
      }
      const Members& members = holder.get_ref<const Json::object_t&>();
      for (const char c : members[open_[i].place].first) {
        if (c == '~') {
          pointer += "~0";
        } else if (c == '/') {
          pointer += "~1";
        } else {
          pointer.push_back(c);
        }
      }
    }
    return pointer;
  }

  std::optional<std::size_t> find_earlier(Open& in, const Members& members, std::size_t last) {
    if (in.names) return in.names->add(last);
    for (std::size_t i = 0; i < last; ++i) {
      ++comparisons_;
      if (members[i].first == members[last].first) return i;
    }
    if (members.size() == kWalkedMembers) in.names = std::make_unique<NameIndex>(members, comparisons_);
    return std::nullopt;
  }

  Json& root_;
  const rapidjson::MemoryStream& stream_;
  std::string_view text_;
  std::vector<Open> open_;
  std::string key_;
  std::size_t comparisons_ = 0;
  std::size_t placed_ = 0;  // where slot() put the last value in the one that holds it
  bool repeated_top_key_ = false;
  std::vector<RepeatedName> repeated_;
  bool repeated_past_kept_ = false;
};

// One object's members in name order: a sort of their places, then the
// members moved into a vector in that order (a name is const in its member,
// so it is copied; names are short and most fit in the string itself).
void sort_members(Members& members) {
  const auto not_before = [](const Members::value_type& a, const Members::value_type& b) { return !(a.first < b.first); };
  if (std::adjacent_find(members.begin(), members.end(), not_before) == members.end()) return;
  // Each name with its place; ordered by name, then by place, so that of
  // equal names the last written stays last.
  std::vector<std::pair<std::string_view, std::size_t>> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = {members[i].first, i};
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    const int c = a.first.compare(b.first);
    return c < 0 || (c == 0 && a.second < b.second);
  });
  Members sorted;
  sorted.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && order[i + 1].first == order[i].first) continue;
    auto& m = members[order[i].second];
    sorted.emplace_back(m.first, std::move(m.second));
  }
  members.swap(sorted);
}

}  // namespace

namespace {

// One reading of `read`, which is `text` or a copy of it with floating
// numbers written as zeros; `too_big` is where RapidJSON stopped at a number
// it found too big, if it did.
OrderedRead read_once(std::string_view read, std::string_view text, std::optional<std::size_t>& too_big) {
  constexpr unsigned kFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseStopWhenDoneFlag;
  OrderedRead result;
  Json value;
  rapidjson::MemoryStream stream(read.data(), read.size());
  LinearBuilder builder(value, stream, text);
  rapidjson::Reader reader;
  const rapidjson::ParseResult parsed = reader.Parse<kFlags>(stream, builder);
  result.name_comparisons = builder.name_comparisons();
  if (parsed.IsError()) {
    if (parsed.Code() == rapidjson::kParseErrorNumberTooBig) too_big = parsed.Offset();
    return result;
  }
  // Only white space may follow the value, up to the end of the text or a
  // NUL byte, which ends the text as it does for nlohmann's reader.
  for (std::size_t i = stream.Tell(); i < read.size() && read[i] != '\0'; ++i) {
    if (!is_space(read[i])) return result;
  }
  result.value = std::move(value);
  result.repeated_top_key = builder.repeated_top_key();
  result.repeated = std::move(builder.repeated());
  result.repeated_past_kept = builder.repeated_past_kept();
  return result;
}

}  // namespace

OrderedRead read_ordered(std::string_view text) {
  // A UTF-8 byte order mark before the value is passed over.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::optional<std::size_t> too_big;
  OrderedRead read = read_once(text, text, too_big);
  if (!too_big || !detail::finite_number_at(text, *too_big)) return read;
  // Read again with floating numbers written as zeros from there on; a rare
  // text, so the copy costs nothing the others pay.
  std::string zeroed(text);
  detail::zero_floating_numbers(zeroed, *too_big);
  std::optional<std::size_t> again;
  OrderedRead second = read_once(zeroed, text, again);
  second.name_comparisons += read.name_comparisons;
  return second;
}

std::optional<nlohmann::ordered_json> parse_ordered(std::string_view text) { return read_ordered(text).value; }

void put_in_name_order(nlohmann::ordered_json& value) {
  // Arrays and objects still to visit. An object is sorted before its
  // members are queued, so the queued places stay put.
  std::vector<Json*> pending{&value};
  while (!pending.empty()) {
    Json* at = pending.back();
    pending.pop_back();
    if (at->is_array()) {
      for (Json& item : *at) {
        if (item.is_structured()) pending.push_back(&item);
      }
    } else if (at->is_object()) {
      Members& members = at->get_ref<Json::object_t&>();
      sort_members(members);
      for (auto& member : members) {
        if (member.second.is_structured()) pending.push_back(&member.second);
      }
    }
  }
}

}  // namespace tobri::json
