// Reading the "call" argument of plugins_call.
#include "desktop/plugins/plugin_call.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/alarms/alarm_input.h"
#include "core/json/convert.h"
#include "core/json/enumeration.h"
#include "core/json/ordered.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "core/plugins/storage_service.h"

namespace tobri::desktop {
namespace {

constexpr std::array<std::string_view, kCallMethods> kMethodNames = {
    "storageGet",    "storageSet",   "storageDelete",  "storageKeys",   "pillSet",      "pillClear",
    "openUrl",       "netFetch",     "notify",         "peek",          "clipboardWrite", "clipboardRead",
    "locationGet",   "filesPick",    "filesRead",      "mediaGet",      "mediaControl", "timerGet",
    "tasksList",     "tasksAdd",     "tasksComplete",  "audioPlaying",  "alarmSet",     "alarmCancel",
    "alarmList",     "settingsGet",  "settingsOpen",   "statsRecord",   "serviceCall",  "serviceAvailable",
    "serviceEmit",
};

using OrderedJson = nlohmann::ordered_json;
using GivenMember = OrderedJson::object_t::value_type;

json::Value in_name_order(const OrderedJson& v);

// The page's arguments keep the order they were written in; a call is read
// in ascending byte order of its member names, each name once (the last
// value of a name given twice), nested objects alike. One stable sort of the
// members, so that the last of equal names is the last one written, then
// each converted into the typed reader's tree.
json::Value object_in_name_order(std::vector<const GivenMember*> given) {
  std::stable_sort(given.begin(), given.end(),
                   [](const GivenMember* a, const GivenMember* b) { return a->first < b->first; });
  std::vector<json::Member> members;
  members.reserve(given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (i + 1 < given.size() && given[i + 1]->first == given[i]->first) continue;
    members.push_back(json::Member{given[i]->first, in_name_order(given[i]->second), {}});
  }
  return json::Value::object(std::move(members));
}

json::Value in_name_order(const OrderedJson& v) {
  if (v.is_array()) {
    std::vector<json::Value> items;
    items.reserve(v.size());
    for (const OrderedJson& item : v) items.push_back(in_name_order(item));
    return json::Value::array(std::move(items));
  }
  if (!v.is_object()) return json::from_nlohmann(v);
  std::vector<const GivenMember*> given;
  given.reserve(v.size());
  for (const GivenMember& m : v.get_ref<const OrderedJson::object_t&>()) given.push_back(&m);
  return object_in_name_order(std::move(given));
}

// A value as a refusal shows it: arrays and objects by their kind alone.
json::Value shown(const OrderedJson& v) {
  if (v.is_array()) return json::Value::array({});
  if (v.is_object()) return json::Value::object({});
  return json::from_nlohmann(v);
}

// The last member of `members` named `name`, or null.
GivenMember* last_named(OrderedJson::object_t& members, std::string_view name) {
  const auto found = std::find_if(members.rbegin(), members.rend(), [name](const GivenMember& m) { return m.first == name; });
  return found == members.rend() ? nullptr : &*found;
}

const json::Enumeration<StorageScope>& storage_scopes() {
  static const auto scopes =
      json::enumeration<StorageScope>({{"widget", StorageScope::Widget}, {"plugin", StorageScope::Plugin}});
  return scopes;
}

const json::Enumeration<fw::MediaAction>& media_actions() {
  static const auto actions = json::enumeration<fw::MediaAction>(
      {{"playPause", fw::MediaAction::PlayPause}, {"next", fw::MediaAction::Next}, {"previous", fw::MediaAction::Previous}});
  return actions;
}

// StorageScope and MediaAction are written as the string of a name; null,
// booleans, numbers and arrays are refused as an invalid type.
template <class E>
auto named(const json::Enumeration<E>& names) {
  return [&names](const json::Value& v) -> json::Result<E> { return names.read(v); };
}

const json::Record<core::plugins::PillInput>& pill_input() {
  using core::plugins::PillInput;
  static const auto record = json::record<PillInput>("PillInput")
                                 .field("text", &PillInput::text)
                                 .field("icon", &PillInput::icon)
                                 .field("progress", &PillInput::progress)
                                 .field("expiresInMs", &PillInput::expires_in_ms);
  return record;
}

const json::Record<FetchRequest>& fetch_request() {
  static const auto record = json::record<FetchRequest>("FetchRequest")
                                 .field("url", &FetchRequest::url)
                                 .field("method", &FetchRequest::method)
                                 .field_or("headers", &FetchRequest::headers, {})
                                 .field("body", &FetchRequest::body);
  return record;
}

using Kind = json::Record<PluginCall>;

// The reader of each kind's typed members, in declaration order; the
// "method" member is not among them, nor the member of any JSON value of
// storageSet, serviceCall and serviceEmit (see Taken).
std::array<Kind, kCallMethods> make_kinds() {
  auto kind = [] { return json::record<PluginCall>("PluginCall"); };
  auto scope = [](Kind k) { return std::move(k.field("scope", &PluginCall::scope, named(storage_scopes()))); };
  std::array<Kind, kCallMethods> kinds{
      std::move(scope(kind()).field("key", &PluginCall::key)),
      std::move(scope(kind()).field("key", &PluginCall::key)),
      std::move(scope(kind()).field("key", &PluginCall::key)),
      scope(kind()),
      std::move(kind().field("claim", &PluginCall::claim, std::cref(pill_input()))),
      kind(),
      std::move(kind().field("url", &PluginCall::url)),
      std::move(kind().field("request", &PluginCall::request, std::cref(fetch_request()))),
      std::move(kind().field("title", &PluginCall::title).field("body", &PluginCall::body)),
      std::move(kind().field("title", &PluginCall::title).field("detail", &PluginCall::detail).field("icon", &PluginCall::icon)),
      std::move(kind().field("text", &PluginCall::text)),
      kind(),
      kind(),
      std::move(kind().field_or("accept", &PluginCall::accept, {}).field_or("multiple", &PluginCall::multiple, false)),
      std::move(kind().field("handle", &PluginCall::handle)),
      kind(),
      std::move(kind().field("action", &PluginCall::action, named(media_actions()))),
      kind(),
      std::move(kind().field("day", &PluginCall::day)),
      std::move(kind().field("title", &PluginCall::title).field("day", &PluginCall::day)),
      std::move(kind().field("id", &PluginCall::id)),
      std::move(kind().field("playing", &PluginCall::playing)),
      std::move(kind().field("alarm", &PluginCall::alarm, core::alarms::read_alarm_input)),
      std::move(kind().field("key", &PluginCall::key)),
      kind(),
      kind(),
      kind(),
      std::move(kind().field("metric", &PluginCall::metric).field("value", &PluginCall::number).field("day", &PluginCall::day)),
      std::move(kind().field("service", &PluginCall::service).field("name", &PluginCall::name).field("today", &PluginCall::today)),
      std::move(kind().field("service", &PluginCall::service)),
      std::move(kind().field("name", &PluginCall::name).field("event", &PluginCall::event)),
  };
  return kinds;
}

const std::array<Kind, kCallMethods>& kinds() {
  static const auto all = make_kinds();
  return all;
}

// The member of a kind that takes any JSON value: never refused, and as large
// as the page's message may be, so it is taken over as it is and put in name
// order in place.
struct Taken {
  std::string_view name;  // empty: the kind has none
  bool required = false;
  void (*put)(PluginCall& call, OrderedJson&& value) = nullptr;
};

Taken taken_member(CallMethod method) {
  switch (method) {
    case CallMethod::StorageSet:
      return {"value", true, [](PluginCall& call, OrderedJson&& value) {
                // Stored with its members in name order. Order does not change
                // the length of its text, so a value too long to be stored is
                // left as it is, to be refused without sorting it first.
                if (json::write_within(value, core::plugins::kMaxStoredValueBytes)) json::put_in_name_order(value);
                call.value = std::move(value);
              }};
    case CallMethod::ServiceCall:
      return {"args", false, [](PluginCall& call, OrderedJson&& value) { call.args = nlohmann::json(value); }};
    case CallMethod::ServiceEmit:
      return {"data", false, [](PluginCall& call, OrderedJson&& value) { call.data = nlohmann::json(value); }};
    default:
      return {};
  }
}

}  // namespace

std::string_view call_method_name(CallMethod method) { return kMethodNames[static_cast<std::size_t>(method)]; }

std::string_view media_action_name(fw::MediaAction action) { return media_actions().name(action); }

json::Result<PluginCall> read_plugin_call(OrderedJson given) {
  if (!given.is_object()) return unexpected(json::invalid_type(shown(given), "internally tagged enum PluginCall"));
  OrderedJson::object_t& members = given.get_ref<OrderedJson::object_t&>();
  const GivenMember* tag = last_named(members, "method");
  if (!tag) return unexpected(json::missing_field(json::Value::object({}), "method"));
  if (!tag->second.is_string()) return unexpected(json::invalid_type(shown(tag->second), "variant identifier"));
  const std::string& name = tag->second.get_ref<const std::string&>();
  const auto found = std::find(kMethodNames.begin(), kMethodNames.end(), name);
  if (found == kMethodNames.end()) return unexpected(json::unknown_variant(json::Value::string(name), kMethodNames));
  const auto index = static_cast<std::size_t>(found - kMethodNames.begin());
  const auto method = static_cast<CallMethod>(index);

  // The typed members: those the kind names, apart from the one it takes
  // over. Any other member is skipped unread.
  const Kind& kind = kinds()[index];
  const std::vector<std::string_view> typed = kind.keys();
  const Taken taken = taken_member(method);
  std::vector<const GivenMember*> given_typed;
  for (const GivenMember& m : members) {
    if (std::find(typed.begin(), typed.end(), m.first) != typed.end()) given_typed.push_back(&m);
  }
  const json::Value call = object_in_name_order(std::move(given_typed));
  auto read = kind(call);
  if (!read) return unexpected(std::move(read).error());
  read->method = method;
  // A member of any value is refused only when it is required and absent;
  // the one required (storageSet's "value") is declared after the typed
  // members, so its absence is named after theirs.
  if (!taken.name.empty()) {
    GivenMember* member = last_named(members, taken.name);
    if (!member) {
      if (taken.required) return unexpected(json::missing_field(call, taken.name));
    } else {
      taken.put(*read, std::move(member->second));
    }
  }
  return read;
}

}  // namespace tobri::desktop
