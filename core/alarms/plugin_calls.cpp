// The plug-in alarm calls and the JSON form of an alarm.
#include "core/alarms/plugin_calls.h"

#include <string>

#include "core/json/convert.h"

namespace tobri::core::alarms {

// Turns what the alarm service answers into what a plug-in call returns. A service error is passed
// on as it is, and a stored alarm becomes a JSON object. Setting and listing both go through
// alarm_json, so an alarm has the same shape in either answer; cancelling hands back the service's
// bool without JSON.
nlohmann::ordered_json alarm_json(const PluginAlarm& a) {
  nlohmann::ordered_json o;
  o["key"] = a.key;
  o["at"] = a.at;
  o["title"] = a.title;
  o["body"] = json::or_null(a.body);
  o["repeatEveryMs"] = json::or_null(a.repeat_every_ms);
  o["maxRepeats"] = a.max_repeats;
  o["repeats"] = a.repeats;
  o["nextAt"] = a.next_at;
  o["ringingSince"] = json::or_null(a.ringing_since);
  o["state"] = std::string(alarm_state_name(a.state));
  o["updatedAt"] = a.updated_at;
  o["startsAt"] = json::or_null(a.starts_at);
  o["completable"] = a.completable;
  o["completed"] = a.completed;
  o["fullScreen"] = a.full_screen;
  return o;
}

nlohmann::ordered_json alarms_json(std::span<const PluginAlarm> alarms) {
  // Starting from an explicit array makes an empty span answer []; a default-constructed value
  // with nothing pushed would stay null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const PluginAlarm& a : alarms) list.push_back(alarm_json(a));
  return list;
}

Result<nlohmann::ordered_json> alarm_set(AlarmService& alarms, std::string_view plugin_id,
                                         const AlarmInput& input) {
  auto stored = alarms.set_plugin_alarm(plugin_id, input);
  if (!stored) return fail(std::move(stored).error());
  return alarm_json(*stored);
}

Result<bool> alarm_cancel(AlarmService& alarms, std::string_view plugin_id, std::string_view key) {
  return alarms.cancel_plugin_alarm(plugin_id, key);
}

Result<nlohmann::ordered_json> alarm_list(const AlarmService& alarms, std::string_view plugin_id) {
  auto listed = alarms.list_plugin_alarms(plugin_id);
  if (!listed) return fail(std::move(listed).error());
  return alarms_json(*listed);
}

}  // namespace tobri::core::alarms
