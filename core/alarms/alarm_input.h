// A plug-in's alarm request: its JSON reader and the checks that turn it into
// a new scheduled alarm, each refusal with its one message.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/alarms/alarm.h"
#include "core/base/error.h"
#include "core/json/read.h"
#include "core/json/value.h"

namespace tobri::core::alarms {

// The request object of alarmSet: key, at and title required; body,
// repeatEveryMinutes, maxRepeats and startsAt may be null or missing;
// completable and fullScreen default to false. Other members are ignored;
// a member given twice or of the wrong type is refused.
json::Result<AlarmInput> read_alarm_input(const json::Value& value);

// The alarm the request stands for at `now`, new and scheduled, or the first
// failed check as InvalidInput, in this order: key (trimmed, 1–64 bytes),
// title (trimmed, 1–64 characters), body (trimmed, empty is none, at most 240
// characters), at (an hour back to 400 days ahead), repeatEveryMinutes
// (1–60), startsAt (from at to 400 days ahead), maxRepeats (3 when missing,
// 0 without a repeat, at most 10).
Result<PluginAlarm> alarm_from_input(std::string_view plugin_id, const AlarmInput& input, int64_t now);

}  // namespace tobri::core::alarms
