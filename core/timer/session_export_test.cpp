// The exported history byte for byte: times in UTC floored to the second,
// minutes rounded half to even, the CSV field rules, which sessions become
// calendar events and how their summaries are escaped.
#include "core/timer/session_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tobri::core::timer {
namespace {

// Checks the writers and their helpers by comparing whole output strings. The session helper fills
// the fixed fields and sets updated_at to the end time; tests that need a title, a note or another
// updated_at set it on the session they have just pushed. Expected values are written out by hand
// and not built with the code under test, so a change of a single byte shows up.
TimerSession session(std::string id, TimerPhase phase, SessionOutcome outcome, int64_t started, int64_t ended,
                     int64_t elapsed, int64_t planned) {
  TimerSession s;
  s.id = std::move(id);
  s.phase = phase;
  s.outcome = outcome;
  s.started_at = started;
  s.ended_at = ended;
  s.elapsed_ms = elapsed;
  s.planned_ms = planned;
  s.updated_at = ended;
  return s;
}

TEST(SessionExportTest, TimesAreUtcFlooredToTheSecond) {
  struct Case {
    int64_t ms;
    const char* csv;
    const char* ics;
  };
  // -1 must floor to the last second of 1969 and not round to 0. 2000 is a century year that does
  // have a 29 February. The last row shows the year growing to five digits, which makes the
  // compact date nine digits long.
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "19700101T000000Z"},
      {999, "1970-01-01T00:00:00Z", "19700101T000000Z"},
      {-1, "1969-12-31T23:59:59Z", "19691231T235959Z"},
      {1767225599999, "2025-12-31T23:59:59Z", "20251231T235959Z"},
      {1768469400000, "2026-01-15T09:30:00Z", "20260115T093000Z"},
      {951782400000, "2000-02-29T00:00:00Z", "20000229T000000Z"},
      {253402300799000, "9999-12-31T23:59:59Z", "99991231T235959Z"},
      {253402300800000, "10000-01-01T00:00:00Z", "100000101T000000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv_time(c.ms), c.csv) << c.ms;
    EXPECT_EQ(ics_time(c.ms), c.ics) << c.ms;
  }
}

TEST(SessionExportTest, CsvFieldsGuardFormulasAndQuoteWhatNeedsIt) {
  // Only the first character calls for the apostrophe, so "a=b" stays as it is. "=a,b" needs both
  // steps, with the apostrophe inside the quotes.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+1", "'+1"},
      {"-x", "'-x"},
      {"@me", "'@me"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"=a,b", "\"'=a,b\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"a=b", "a=b"},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
  // A match at the very end of the text is replaced as well.
  EXPECT_EQ(replace_char("a;b;", ';', "\\;"), "a\\;b\\;");
}

TEST(SessionExportTest, CsvHasAHeaderAndOneLinePerSession) {
  std::vector<TimerSession> sessions;
  sessions.push_back(session("1", TimerPhase::Focus, SessionOutcome::Completed, 0, 1500000, 1500000, 1500000));
  sessions.back().task_title = "Write";
  // Starts in the last second of 2025 and ends in 2026; 90000 ms is 1.5 minutes. With no title or
  // note the row ends in two empty fields, which keeps the column count.
  sessions.push_back(session("2", TimerPhase::ShortBreak, SessionOutcome::Skipped, 1767225599999, 1767225690000,
                             90000, 300000));
  // 15000 ms is exactly 0.25 minutes and 45000 ms exactly 0.75; these ties go to the even digit,
  // 0.2 and 0.8.
  sessions.push_back(
      session("3", TimerPhase::Single, SessionOutcome::Interrupted, 1767225600000, 1767225615000, 15000, 45000));
  sessions.back().task_title = "=a,b";
  sessions.back().note = "=SUM(A1)";
  // 105000 ms is 1.75 minutes, a tie that gives 1.8. 3000 ms is no true tie: the double nearest
  // 0.05 lies just above it, so it gives 0.1.
  sessions.push_back(session("4", TimerPhase::LongBreak, SessionOutcome::Abandoned, -1, 3000, 3000, 105000));
  // The line feed stays a bare LF inside the quoted field; the CR LF comes only at the end of the
  // record.
  sessions.back().task_title = "two\nlines";
  sessions.back().note = "say \"hi\"";

  EXPECT_EQ(sessions_to_csv(sessions),
            "started_at,ended_at,phase,outcome,minutes,planned_minutes,task,note\r\n"
            "1970-01-01T00:00:00Z,1970-01-01T00:25:00Z,focus,completed,25.0,25.0,Write,\r\n"
            "2025-12-31T23:59:59Z,2026-01-01T00:01:30Z,shortBreak,skipped,1.5,5.0,,\r\n"
            "2026-01-01T00:00:00Z,2026-01-01T00:00:15Z,single,interrupted,0.2,0.8,\"'=a,b\",'=SUM(A1)\r\n"
            "1969-12-31T23:59:59Z,1970-01-01T00:00:03Z,longBreak,abandoned,0.1,1.8,\"two\nlines\","
            "\"say \"\"hi\"\"\"\r\n");
  EXPECT_EQ(sessions_to_csv({}), "started_at,ended_at,phase,outcome,minutes,planned_minutes,task,note\r\n");
}

TEST(SessionExportTest, CalendarEventsAreFocusAndSingleSessionsOfAMinuteOrMore) {
  std::vector<TimerSession> sessions;
  sessions.push_back(session("A", TimerPhase::Focus, SessionOutcome::Completed, 1768469400000, 1768469459999,
                             59999, 1500000));  // too short: no event
  sessions.push_back(session("B", TimerPhase::Focus, SessionOutcome::Abandoned, 1768469400000, 1768469460000,
                             60000, 1500000));
  // 999 ms after the end, which floors to 09:31:00, so DTSTAMP shows the same second as DTEND.
  sessions.back().updated_at = 1768469460999;
  sessions.push_back(session("C", TimerPhase::LongBreak, SessionOutcome::Completed, 0, 1800000, 1800000,
                             1800000));  // a break: never an event
  // Interrupted, yet still an event: the phase and the elapsed time decide, not the outcome.
  sessions.push_back(session("D", TimerPhase::Single, SessionOutcome::Interrupted, 0, 600000, 600000, 900000));
  sessions.back().task_title = "a;b,c\\d\r\nend";

  EXPECT_EQ(sessions_to_ics(sessions),
            "BEGIN:VCALENDAR\r\n"
            "VERSION:2.0\r\n"
            "PRODID:-//Tobri Galdrum//Focus timer//EN\r\n"
            "BEGIN:VEVENT\r\n"
            "UID:B@galdrum.tobri.app\r\n"
            "DTSTAMP:20260115T093100Z\r\n"
            "DTSTART:20260115T093000Z\r\n"
            "DTEND:20260115T093100Z\r\n"
            "SUMMARY:Focus\r\n"
            "END:VEVENT\r\n"
            "BEGIN:VEVENT\r\n"
            "UID:D@galdrum.tobri.app\r\n"
            "DTSTAMP:19700101T001000Z\r\n"
            "DTSTART:19700101T000000Z\r\n"
            "DTEND:19700101T001000Z\r\n"
            "SUMMARY:Focus: a\\;b\\,c\\\\d  end\r\n"
            "END:VEVENT\r\n"
            "END:VCALENDAR\r\n");
  // Without sessions the result is still a complete calendar, opened and closed.
  EXPECT_EQ(sessions_to_ics({}),
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Tobri Galdrum//Focus timer//EN\r\nEND:VCALENDAR\r\n");
}

}  // namespace
}  // namespace tobri::core::timer
