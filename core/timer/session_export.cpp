// The CSV and iCalendar writers of the session history and their field and
// time formats.
#include "core/timer/session_export.h"

#include <fmt/format.h>

namespace tobri::core::timer {
namespace {

// Turns timer sessions into the text of a CSV table or an iCalendar calendar. Both writers walk
// the sessions in the order given and append through one helper that adds the CR LF, so callers
// pass text without a line end. Both time formats share one calendar conversion and differ only in
// punctuation. No clock is read and no state is kept, so equal sessions give equal bytes.
constexpr std::string_view kCrLf = "\r\n";

struct CivilTime {
  int64_t year;
  unsigned month, day, hour, minute, second;
};

// C++ division rounds toward zero, which would put times before 1970 in the wrong second or day:
// -1 / 1000 is 0, but the floor is -1. b must not be 0.
int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The proleptic Gregorian date and time of day of a UTC instant, floored to
// the second (days-from-civil inverted, after Howard Hinnant).
CivilTime civil_time(int64_t unix_ms) {
  const int64_t seconds = floor_div(unix_ms, 1000);
  const int64_t days = floor_div(seconds, 86400);
  // Since days is floored, this stays within 0 to 86399: second -1 is day -1 with 86399 left,
  // 23:59:59.
  const int64_t of_day = seconds - days * 86400;

  // Counts days from 1 March of year 0, so a leap day falls at the end of its year. Day 0 gives z
  // 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1 January 1970.
  const int64_t z = days + 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March as 0, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return CivilTime{year,
                   static_cast<unsigned>(month),
                   static_cast<unsigned>(day),
                   static_cast<unsigned>(of_day / 3600),
                   static_cast<unsigned>(of_day % 3600 / 60),
                   static_cast<unsigned>(of_day % 60)};
}

std::string year_text(int64_t year) {
  // The width would count the sign, so the minus is written apart: -5 gives "-0005".
  return year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
}

std::string minutes(int64_t ms) { return fmt::format("{:.1f}", static_cast<double>(ms) / 60000.0); }

std::string calendar_summary(const TimerSession& s) {
  std::string summary = s.task_title ? "Focus: " + *s.task_title : std::string("Focus");
  // Backslashes go first; later, the ones added before ; and , would be doubled too.
  summary = replace_char(summary, '\\', "\\\\");
  summary = replace_char(summary, ';', "\\;");
  summary = replace_char(summary, ',', "\\,");
  for (char& c : summary) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return summary;
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += kCrLf;
}

}  // namespace

std::string csv_time(int64_t unix_ms) {
  const CivilTime t = civil_time(unix_ms);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text(t.year), t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string ics_time(int64_t unix_ms) {
  const CivilTime t = civil_time(unix_ms);
  return fmt::format("{}{:02}{:02}T{:02}{:02}{:02}Z", year_text(t.year), t.month, t.day, t.hour, t.minute,
                     t.second);
}

std::string csv_field(std::string_view text) {
  if (text.empty()) return {};
  std::string field;
  const char first = text.front();
  // The apostrophe is added before quoting so that it lands inside the quotes: =a,b becomes
  // "'=a,b".
  if (first == '=' || first == '+' || first == '-' || first == '@') field += '\'';
  field += text;
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  return '"' + replace_char(field, '"', "\"\"") + '"';
}

std::string replace_char(std::string_view text, char c, std::string_view pair) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch == c) {
      out += pair;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string sessions_to_csv(std::span<const TimerSession> sessions) {
  std::string out;
  line(out, "started_at,ended_at,phase,outcome,minutes,planned_minutes,task,note");
  for (const TimerSession& s : sessions) {
    line(out, fmt::format("{},{},{},{},{},{},{},{}", csv_time(s.started_at), csv_time(s.ended_at),
                          timer_phase_name(s.phase), session_outcome_name(s.outcome), minutes(s.elapsed_ms),
                          minutes(s.planned_ms), s.task_title ? csv_field(*s.task_title) : std::string(),
                          s.note ? csv_field(*s.note) : std::string()));
  }
  return out;
}

std::string sessions_to_ics(std::span<const TimerSession> sessions) {
  std::string out;
  line(out, "BEGIN:VCALENDAR");
  line(out, "VERSION:2.0");
  line(out, "PRODID:-//Tobri Galdrum//Focus timer//EN");
  for (const TimerSession& s : sessions) {
    if (s.phase != TimerPhase::Focus && s.phase != TimerPhase::Single) continue;
    // Tests the elapsed time, not the span from start to end.
    if (s.elapsed_ms < 60000) continue;
    line(out, "BEGIN:VEVENT");
    line(out, fmt::format("UID:{}@{}", s.id, kCalendarUidDomain));
    line(out, "DTSTAMP:" + ics_time(s.updated_at));
    line(out, "DTSTART:" + ics_time(s.started_at));
    line(out, "DTEND:" + ics_time(s.ended_at));
    line(out, "SUMMARY:" + calendar_summary(s));
    line(out, "END:VEVENT");
  }
  line(out, "END:VCALENDAR");
  return out;
}

}  // namespace tobri::core::timer
