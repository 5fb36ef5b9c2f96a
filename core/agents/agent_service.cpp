/*
 * Turns the agent settings record into JSON text and back, applies the saving rules, and keeps the
 * local token. Stored text goes through json::parse to read_agent_settings_value, which hands each
 * value to read_member and, for the access part, to read_access. These readers are strict and
 * answer an error at the first bad value; parse_stored_agent_settings turns such an error into the
 * defaults, so AgentService itself only reports store failures and refused saves. Saving first
 * reads the record in force, because that decides cloud_since.
 */
#include "core/agents/agent_service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/ulid.h"
#include "core/json/enumeration.h"
#include "core/json/parse.h"

namespace tobri::core::agents {
namespace {

const json::Enumeration<AccessLevel>& access_reader() {
  static const json::Enumeration<AccessLevel> reader{
      {"off", AccessLevel::Off}, {"read", AccessLevel::Read}, {"write", AccessLevel::Write}};
  return reader;
}

// The names of one object as a record reads them: a name given twice, one
// of the record's own or another (which is ignored), is refused.
template <std::size_t N>
class RecordNames {
 public:
  // Keeps a reference to `names`, so the array must outlive this object; both callers pass a
  // static one.
  explicit RecordNames(const std::array<std::string_view, N>& names) : names_(names) {}

  // The member's place among the record's names (N for another name).
  json::Result<std::size_t> place(const json::Member& member) {
    const auto i = static_cast<std::size_t>(std::find(names_.begin(), names_.end(), member.key) - names_.begin());
    // exchange answers the old flag: the first "port" finds false and passes, a second finds true
    // and is refused. Other names are tracked by the set, whose insert reports whether the name
    // was new.
    const bool first = i < N ? !std::exchange(seen_[i], true) : others_.insert(member.key).second;
    if (!first) return unexpected(json::duplicate_field(member));
    return i;
  }
  bool seen(std::size_t i) const { return seen_[i]; }

 private:
  const std::array<std::string_view, N>& names_;
  std::array<bool, N> seen_{};
  // Views into the members' keys, so the JSON value must stay alive while names are being read.
  std::set<std::string_view> others_;
};

// Unlike the outer record, access has no partial form: all four levels must be given. `slots`
// follows the order of kNames, so one index serves both; change them together.
json::Result<AgentAccess> read_access(const json::Value& v) {
  static constexpr std::array<std::string_view, 4> kNames = {"tasks", "timer", "stats", "events"};
  AgentAccess access;
  std::array<AccessLevel*, 4> slots = {&access.tasks, &access.timer, &access.stats, &access.events};
  if (v.kind() == json::Value::Kind::Array) {
    if (v.items().size() != 4) {
      return unexpected(json::invalid_length(v, v.items().size(), "struct AgentAccess with 4 elements"));
    }
    for (std::size_t i = 0; i < 4; ++i) {
      auto level = access_reader()(v.items()[i]);
      if (!level) return unexpected(std::move(level).error());
      *slots[i] = *level;
    }
    return access;
  }
  if (v.kind() != json::Value::Kind::Object) return unexpected(json::invalid_type(v, "struct AgentAccess"));
  RecordNames names(kNames);
  for (const auto& m : v.members()) {
    const auto i = names.place(m);
    if (!i) return unexpected(i.error());
    if (*i == kNames.size()) continue;
    auto level = access_reader()(m.value);
    if (!level) return unexpected(std::move(level).error());
    *slots[*i] = *level;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    // {"tasks":"read"} stops here at i = 1, with "timer" reported as missing.
    if (!names.seen(i)) return unexpected(json::missing_field(v, kNames[i]));
  }
  return access;
}

// Null is a successful read of an empty optional, which keeps "no time" apart from a failed read.
json::Result<std::optional<int64_t>> read_since(const json::Value& v) {
  if (v.kind() == json::Value::Kind::Null) return std::optional<int64_t>{};
  auto n = json::read_i64(v);
  if (!n) return unexpected(std::move(n).error());
  return std::optional<int64_t>(*n);
}

// Reads member `index` (local, port, cloud, cloudSince, access) into `out`.
std::optional<json::Error> read_member(std::size_t index, const json::Value& v, AgentSettings& out) {
  // The cases follow the order of kNames in read_agent_settings_value, which is also the order of
  // the array form. The default case takes index 4, so callers must never pass a larger one.
  switch (index) {
    case 0: {
      auto b = json::read_bool(v);
      if (!b) return std::move(b).error();
      out.local = *b;
      return std::nullopt;
    }
    case 1: {
      auto p = json::read_u16(v);
      // Only the 16-bit range is checked here. The lower limit of 1024 belongs to saving, so a
      // stored port 80 still reads as 80.
      if (!p) return std::move(p).error();
      out.port = *p;
      return std::nullopt;
    }
    case 2: {
      auto b = json::read_bool(v);
      if (!b) return std::move(b).error();
      out.cloud = *b;
      return std::nullopt;
    }
    case 3: {
      auto s = read_since(v);
      if (!s) return std::move(s).error();
      out.cloud_since = *s;
      return std::nullopt;
    }
    default: {
      auto a = read_access(v);
      if (!a) return std::move(a).error();
      out.access = *a;
      return std::nullopt;
    }
  }
}

}  // namespace

std::string_view access_level_name(AccessLevel level) {
  switch (level) {
    case AccessLevel::Off: return "off";
    case AccessLevel::Read: return "read";
    case AccessLevel::Write: return "write";
  }
  // Reached only by a value outside the enum, which is then named as the lowest level.
  return "off";
}

// Doubled braces print as single ones. Nothing needs escaping, since the values are numbers,
// booleans, null and fixed level names. A new field must be added here, in kNames and in
// read_member.
std::string write_agent_settings(const AgentSettings& s) {
  return fmt::format(
      R"({{"local":{},"port":{},"cloud":{},"cloudSince":{},"access":{{"tasks":"{}","timer":"{}","stats":"{}","events":"{}"}}}})",
      s.local, s.port, s.cloud, s.cloud_since ? std::to_string(*s.cloud_since) : std::string("null"),
      access_level_name(s.access.tasks), access_level_name(s.access.timer), access_level_name(s.access.stats),
      access_level_name(s.access.events));
}

json::Result<AgentSettings> read_agent_settings_value(const json::Value& v) {
  static constexpr std::array<std::string_view, 5> kNames = {"local", "port", "cloud", "cloudSince", "access"};
  AgentSettings out;
  if (v.kind() == json::Value::Kind::Array) {
    // Fewer than five is fine: [true, 2000] sets local and port and leaves the rest at their
    // defaults.
    if (v.items().size() > 5) {
      return unexpected(json::invalid_length(v, v.items().size(), "struct AgentSettings with 5 elements"));
    }
    for (std::size_t i = 0; i < v.items().size(); ++i) {
      if (auto e = read_member(i, v.items()[i], out)) return unexpected(std::move(*e));
    }
    return out;
  }
  if (v.kind() != json::Value::Kind::Object) return unexpected(json::invalid_type(v, "struct AgentSettings"));
  RecordNames names(kNames);
  for (const auto& m : v.members()) {
    const auto i = names.place(m);
    if (!i) return unexpected(i.error());
    // An unknown name has place 5 and must be skipped here, or read_member would take its value
    // for access.
    if (*i == kNames.size()) continue;
    if (auto e = read_member(*i, m.value, out)) return unexpected(std::move(*e));
  }
  return out;
}

AgentSettings parse_stored_agent_settings(std::string_view text) {
  auto value = json::parse(text);
  // The stored record is an object; an array (which a command's arguments may
  // give by position) is not a stored record and reads as the defaults.
  if (!value || value->kind() != json::Value::Kind::Object) return {};
  auto settings = read_agent_settings_value(*value);
  // One bad member drops the whole record: {"local":true,"port":70000} gives local false and port
  // 47821.
  if (!settings) return {};
  return *settings;
}

Result<AgentSettings> AgentService::read_agent_settings() {
  auto stored = store_->get(kAgentsSettingsKey);
  if (!stored) return unexpected(std::move(stored).error());
  if (!*stored) return AgentSettings{};
  return parse_stored_agent_settings(**stored);
}

Result<AgentSettings> AgentService::save_agent_settings(AgentSettings settings) {
  // The type already caps the port at 65535, so only the low end is tested: 1023 is refused, 1024
  // passes.
  if (settings.port < 1024) return unexpected(CoreError::invalid_input("the port must be 1024–65535"));
  if (settings.access.stats == AccessLevel::Write) {
    return unexpected(CoreError::invalid_input("stats can only be read"));
  }
  auto current = read_agent_settings();
  if (!current) return unexpected(std::move(current).error());
  const int64_t now = clock_->now_ms();
  if (!settings.cloud) {
    settings.cloud_since.reset();
  } else if (current->cloud && current->cloud_since) {
    // Switched on at 1000 and saved again at 5000, the record keeps 1000; switched off and on
    // again at 9000, it gets 9000. The caller's own cloud_since is overwritten in every branch.
    settings.cloud_since = current->cloud_since;
  } else {
    settings.cloud_since = now;
  }
  auto put = store_->put(kAgentsSettingsKey, write_agent_settings(settings), now);
  if (!put) return unexpected(std::move(put).error());
  return settings;
}

Result<std::string> AgentService::get_or_create_agent_token() {
  auto stored = store_->get(kAgentsTokenKey);
  if (!stored) return unexpected(std::move(stored).error());
  if (*stored && !(*stored)->empty()) return std::move(**stored);
  return new_agent_token();
}

Result<std::string> AgentService::new_agent_token() {
  // The prefix has 3 characters and each ULID 26, which makes the 55 of kAgentTokenLength.
  std::string token = std::string(kAgentTokenPrefix) + new_ulid() + new_ulid();
  // tolower needs a value in the unsigned char range, hence the inner cast.
  for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto put = store_->put(kAgentsTokenKey, token, clock_->now_ms());
  // A token that could not be stored is not handed out, since later calls could not give it back.
  if (!put) return unexpected(std::move(put).error());
  return token;
}

}  // namespace tobri::core::agents
