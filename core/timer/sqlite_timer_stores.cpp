// The statements of timer_state and timer_sessions, each prepared through the
// connection's statement cache, and the mapping of their rows.
#include "core/timer/sqlite_timer_stores.h"

#include <string_view>
#include <utility>

#include "core/store/row_reader.h"

namespace tobri::core::timer {
namespace {

using store::Connection;

// Reads and writes the timer's single state row and its session history through the shared store.
// Each public method hands store_->with a lambda that runs one cached statement; the two read
// paths then map rows with read_state_row or read_session_row. The mappers keep two outcomes
// apart: a column that cannot be read fails the whole call, while content the timer does not know
// gives an empty optional, which load returns as no state and list_since drops. Column order in a
// SELECT, the row indexes in its mapper and the ?n order of the arguments have to change together.
constexpr std::string_view kLoadState =
    "SELECT status, duration_ms, remaining_ms, ends_at_ms, finished_at_ms, task_id, phase, rounds, focus_ms "
    "FROM timer_state WHERE id = 1";
// The id is the literal 1, so a second save conflicts with the first and becomes an update. The
// other columns are all taken from excluded, which lets a NULL clear what an earlier state left
// behind, such as the end of a phase that has since finished.
constexpr std::string_view kSaveState =
    "INSERT INTO timer_state (id, status, duration_ms, remaining_ms, ends_at_ms, finished_at_ms, task_id, "
    "phase, rounds, focus_ms, updated_at) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT (id) DO UPDATE SET status = excluded.status, duration_ms = excluded.duration_ms, "
    "remaining_ms = excluded.remaining_ms, ends_at_ms = excluded.ends_at_ms, "
    "finished_at_ms = excluded.finished_at_ms, task_id = excluded.task_id, phase = excluded.phase, "
    "rounds = excluded.rounds, focus_ms = excluded.focus_ms, updated_at = excluded.updated_at";
constexpr std::string_view kInsertSession =
    "INSERT INTO timer_sessions (id, phase, outcome, started_at, ended_at, elapsed_ms, planned_ms, task_id, "
    "note, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";
// The inner query sorts newest first so that LIMIT cuts off the oldest rows; the outer one turns
// the rest round to oldest first and needs seq to keep ties in insertion order. The test for
// deleted tasks belongs in the ON clause: in WHERE it would drop the session itself, whereas here
// the session stays with its task_id and a NULL title.
constexpr std::string_view kListSince =
    "SELECT id, phase, outcome, started_at, ended_at, elapsed_ms, planned_ms, task_id, title, note, updated_at "
    "FROM (SELECT s.rowid AS seq, s.id, s.phase, s.outcome, s.started_at, s.ended_at, s.elapsed_ms, "
    "s.planned_ms, s.task_id, t.title, s.note, s.updated_at "
    "FROM timer_sessions s LEFT JOIN tasks t ON t.id = s.task_id AND t.deleted = 0 "
    "WHERE s.deleted = 0 AND s.ended_at >= ?1 "
    "ORDER BY s.ended_at DESC, s.started_at DESC, s.rowid DESC LIMIT ?2) "
    "ORDER BY ended_at, started_at, seq";
// The subquery picks one row, the latest start and then the latest rowid among equal ends. A row
// already withdrawn no longer matches, so a repeated call takes the next one. With no match the
// subquery is NULL, the comparison holds for no row and nothing changes.
constexpr std::string_view kUndoLast =
    "UPDATE timer_sessions SET deleted = 1, updated_at = ?2 "
    "WHERE id = (SELECT id FROM timer_sessions WHERE deleted = 0 AND outcome = 'completed' AND ended_at = ?1 "
    "ORDER BY started_at DESC, rowid DESC LIMIT 1)";

// The state a row stands for, or none when the timer could not be in it.
std::optional<TimerSnapshot> accepted_state(std::string_view status_text, int64_t duration, int64_t remaining,
                                            std::optional<int64_t> ends_at, std::optional<int64_t> finished_at,
                                            std::optional<std::string> task_id, std::string_view phase_text,
                                            int64_t rounds, std::optional<int64_t> focus) {
  const auto status = parse_timer_status(status_text);
  const auto phase = parse_timer_phase(phase_text);
  if (!status || !phase) return std::nullopt;
  // One comparison refuses both a running timer without an end and any other status with one.
  if (ends_at.has_value() != (*status == TimerStatus::Running)) return std::nullopt;
  if (finished_at && *status != TimerStatus::Finished) return std::nullopt;
  const int64_t focus_ms = focus.value_or(duration);
  // This has to come before the casts to uint64_t below, where -1 would turn into
  // 18446744073709551615.
  if (rounds < 0 || duration < 0 || remaining < 0 || focus_ms < 0) return std::nullopt;
  // No phase is longer: a length past it is an outside edit, and times
  // reckoned from it would leave the 64-bit range.
  constexpr auto kLongest = static_cast<int64_t>(kLongestTimerMs);
  if (duration > kLongest || remaining > kLongest || focus_ms > kLongest) return std::nullopt;
  if (*status == TimerStatus::Idle && (task_id || *phase != TimerPhase::Focus)) return std::nullopt;

  TimerSnapshot state;
  state.status = *status;
  state.duration_ms = static_cast<uint64_t>(duration);
  state.remaining_ms = static_cast<uint64_t>(remaining);
  state.ends_at_ms = ends_at;
  state.finished_at_ms = finished_at;
  state.task_id = std::move(task_id);
  state.phase = *phase;
  state.rounds = static_cast<uint64_t>(rounds);
  state.focus_ms = static_cast<uint64_t>(focus_ms);
  return state;
}

// The state row, or none when the timer could not be in the state it holds.
Result<std::optional<TimerSnapshot>> read_state_row(const store::Statement& stmt) {
  store::RowReader row(stmt);
  const std::string status = row.text(0);
  const int64_t duration = row.integer(1);
  const int64_t remaining = row.integer(2);
  const auto ends_at = row.optional_integer(3);
  const auto finished_at = row.optional_integer(4);
  auto task_id = row.optional_text(5);
  const std::string phase = row.text(6);
  const int64_t rounds = row.integer(7);
  const auto focus = row.optional_integer(8);
  // Failed reads are reported here, so none of the values above may be used before this check.
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  return accepted_state(status, duration, remaining, ends_at, finished_at, std::move(task_id), phase, rounds,
                        focus);
}

// A session row, or none when its phase or outcome text is unknown.
Result<std::optional<TimerSession>> read_session_row(const store::Statement& stmt) {
  store::RowReader row(stmt);
  TimerSession s;
  s.id = row.text(0);
  const std::string phase = row.text(1);
  const std::string outcome = row.text(2);
  s.started_at = row.integer(3);
  s.ended_at = row.integer(4);
  s.elapsed_ms = row.integer(5);
  s.planned_ms = row.integer(6);
  s.task_id = row.optional_text(7);
  s.task_title = row.optional_text(8);
  s.note = row.optional_text(9);
  s.updated_at = row.integer(10);
  if (auto ok = row.finish(); !ok) return fail(std::move(ok).error());
  const auto p = parse_timer_phase(phase);
  const auto o = parse_session_outcome(outcome);
  // An unknown text skips this one session instead of failing the call, so the rest of the history
  // still lists.
  if (!p || !o) return std::optional<TimerSession>();
  s.phase = *p;
  s.outcome = *o;
  return std::optional<TimerSession>(std::move(s));
}

}  // namespace

Result<std::optional<TimerSnapshot>> SqliteTimerStateStore::load() {
  return store_->with([&](Connection& c) -> Result<std::optional<TimerSnapshot>> {
    auto stmt = c.cached(kLoadState);
    if (!stmt) return fail(std::move(stmt).error());
    auto state = store::first_row(**stmt, read_state_row);
    if (!state) return fail(std::move(state).error());
    // first_row wraps the mapper's optional in one of its own. The outer one is empty when there
    // is no row, the inner one when the row was not accepted; the caller gets an empty optional
    // for both.
    if (!*state) return std::optional<TimerSnapshot>();
    return std::move(**state);
  });
}

Status SqliteTimerStateStore::save(const TimerSnapshot& s, int64_t now_ms) {
  return store_->with([&](Connection& c) -> Status {
    return store::exec(c, kSaveState, timer_status_name(s.status), static_cast<int64_t>(s.duration_ms),
                       static_cast<int64_t>(s.remaining_ms), s.ends_at_ms, s.finished_at_ms, s.task_id,
                       timer_phase_name(s.phase), static_cast<int64_t>(s.rounds),
                       static_cast<int64_t>(s.focus_ms), now_ms);
  });
}

Status SqliteTimerSessionStore::insert(const TimerSession& s) {
  return store_->with([&](Connection& c) -> Status {
    return store::exec(c, kInsertSession, s.id, timer_phase_name(s.phase), session_outcome_name(s.outcome),
                       s.started_at, s.ended_at, s.elapsed_ms, s.planned_ms, s.task_id, s.note, s.updated_at);
  });
}

Result<std::vector<TimerSession>> SqliteTimerSessionStore::list_since(int64_t since_ms) {
  return store_->with([&](Connection& c) -> Result<std::vector<TimerSession>> {
    auto stmt = c.cached(kListSince, since_ms, kSessionListLimit);
    if (!stmt) return fail(std::move(stmt).error());
    auto rows = store::collect_rows(**stmt, read_session_row);
    if (!rows) return fail(std::move(rows).error());
    std::vector<TimerSession> sessions;
    sessions.reserve(rows->size());
    // LIMIT was applied before unknown rows are dropped here, so the list can be shorter than the
    // limit even when more sessions exist.
    for (auto& row : *rows) {
      if (row) sessions.push_back(std::move(*row));
    }
    return sessions;
  });
}

Result<bool> SqliteTimerSessionStore::undo_last(int64_t ended_at_ms, int64_t now_ms) {
  // False means that no completed session ended at exactly that moment, which is not an error.
  return store_->with([&](Connection& c) { return store::changed_one_row(c, kUndoLast, ended_at_ms, now_ms); });
}

}  // namespace tobri::core::timer
