// Reading the "call" argument of plugins_call.
#include "desktop/plugins/plugin_call.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "core/alarms/alarm_input.h"
#include "core/json/enumeration.h"
#include "core/json/record.h"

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

// The page's arguments keep the order they were written in; a call is read
// in ascending byte order of its member names, each name once (the last
// value of a name given twice), nested objects alike. One sort of the
// members, stable so that the last of equal names is the last one written.
json::Value in_name_order(json::Value v) {
  if (v.is_array()) {
    for (json::Value& item : v.items()) item = in_name_order(std::move(item));
    return json::Value::array(std::move(v.items()));
  }
  if (!v.is_object()) return v;
  std::vector<json::Member>& given = v.members();
  std::vector<std::size_t> order(given.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&given](std::size_t a, std::size_t b) { return given[a].key < given[b].key; });
  std::vector<json::Member> members;
  members.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size() && given[order[i + 1]].key == given[order[i]].key) continue;
    json::Member& m = given[order[i]];
    members.push_back(json::Member{std::move(m.key), in_name_order(std::move(m.value)), m.key_end});
  }
  return json::Value::object(std::move(members));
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

// The reader of each kind's members, in declaration order; the "method"
// member is not among them and is skipped like any member a kind does not name.
std::array<Kind, kCallMethods> make_kinds() {
  auto kind = [] { return json::record<PluginCall>("PluginCall"); };
  auto scope = [](Kind k) { return std::move(k.field("scope", &PluginCall::scope, named(storage_scopes()))); };
  std::array<Kind, kCallMethods> kinds{
      std::move(scope(kind()).field("key", &PluginCall::key)),
      std::move(scope(kind()).field("key", &PluginCall::key).field("value", &PluginCall::value)),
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
      std::move(kind()
                    .field("service", &PluginCall::service)
                    .field("name", &PluginCall::name)
                    .field_or("args", &PluginCall::args, nullptr)
                    .field("today", &PluginCall::today)),
      std::move(kind().field("service", &PluginCall::service)),
      std::move(kind().field("name", &PluginCall::name).field("event", &PluginCall::event).field_or("data", &PluginCall::data, nullptr)),
  };
  return kinds;
}

const std::array<Kind, kCallMethods>& kinds() {
  static const auto all = make_kinds();
  return all;
}

}  // namespace

std::string_view call_method_name(CallMethod method) { return kMethodNames[static_cast<std::size_t>(method)]; }

std::string_view media_action_name(fw::MediaAction action) { return media_actions().name(action); }

json::Result<PluginCall> read_plugin_call(json::Value given) {
  if (!given.is_object()) return unexpected(json::invalid_type(given, "internally tagged enum PluginCall"));
  const json::Value call = in_name_order(std::move(given));
  const json::Member* tag = nullptr;
  for (const json::Member& m : call.members()) {
    if (m.key == "method") tag = &m;
  }
  if (!tag) return unexpected(json::missing_field(call, "method"));
  if (!tag->value.is_string()) return unexpected(json::invalid_type(tag->value, "variant identifier"));
  const auto found = std::find(kMethodNames.begin(), kMethodNames.end(), tag->value.as_string());
  if (found == kMethodNames.end()) return unexpected(json::unknown_variant(tag->value, kMethodNames));
  const auto index = static_cast<std::size_t>(found - kMethodNames.begin());
  auto read = kinds()[index](call);
  if (!read) return unexpected(std::move(read).error());
  read->method = static_cast<CallMethod>(index);
  return read;
}

}  // namespace tobri::desktop
