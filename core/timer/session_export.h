// The bytes of an exported session history: CSV with one row per session,
// and iCalendar with one event per focus or single-timer session of at least
// a minute. UTF-8 without a byte-order mark; every line ends with CR LF.
// Times are UTC, floored to whole seconds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/timer/timer_session.h"

namespace tobri::core::timer {

// The domain after the at sign of every event's UID.
inline constexpr std::string_view kCalendarUidDomain = "galdrum.tobri.app";

// 2026-01-15T09:30:00Z: the year at least four digits, the rest two each.
std::string csv_time(int64_t unix_ms);
// 20260115T093000Z.
std::string ics_time(int64_t unix_ms);

// One CSV field: a text starting with =, +, - or @ gets an apostrophe in
// front; one holding a comma, a double quote, CR or LF is then quoted with
// its double quotes doubled.
std::string csv_field(std::string_view text);

// The text with every `c` replaced by the two characters of `pair`.
std::string replace_char(std::string_view text, char c, std::string_view pair);

// The header "started_at,ended_at,phase,outcome,minutes,planned_minutes,task,note"
// and one line per session; minutes with one decimal, rounded half to even.
std::string sessions_to_csv(std::span<const TimerSession> sessions);
// VCALENDAR with one VEVENT (UID, DTSTAMP, DTSTART, DTEND, SUMMARY) per
// focus or single session of 60,000 ms or more; the summary is "Focus" or
// "Focus: <task title>", escaped, its line breaks made spaces.
std::string sessions_to_ics(std::span<const TimerSession> sessions);

}  // namespace tobri::core::timer
