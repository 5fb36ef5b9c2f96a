// The plug-in calls alarmSet, alarmCancel and alarmList as core operations:
// what the plug-in runtime hands over and what it gives back to the plug-in.
// The runtime checks beforehand that the calling plug-in is usable and holds
// `alarms`, applies the shared rate limit, and after alarmCancel publishes
// the ringing state; nothing is published after alarmSet.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/alarms/alarm.h"
#include "core/alarms/alarm_service.h"
#include "core/base/error.h"

namespace tobri::core::alarms {

// {key, at, title, body, repeatEveryMs, maxRepeats, repeats, nextAt,
//  ringingSince, state, updatedAt, startsAt, completable, completed,
//  fullScreen}, none written as null; the plug-in id is left out.
nlohmann::ordered_json alarm_json(const PluginAlarm& alarm);
nlohmann::ordered_json alarms_json(std::span<const PluginAlarm> alarms);

// alarmSet: the stored alarm's JSON.
Result<nlohmann::ordered_json> alarm_set(AlarmService& alarms, std::string_view plugin_id,
                                         const AlarmInput& input);
// alarmCancel: whether an alarm was deleted.
Result<bool> alarm_cancel(AlarmService& alarms, std::string_view plugin_id, std::string_view key);
// alarmList: the JSON array of all the plug-in's alarms by next at, then key.
Result<nlohmann::ordered_json> alarm_list(const AlarmService& alarms, std::string_view plugin_id);

}  // namespace tobri::core::alarms
