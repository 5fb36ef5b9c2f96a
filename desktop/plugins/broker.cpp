// The service router and the built-in timer, tasks, notes and media services.
#include "desktop/plugins/broker.h"

#include <fmt/format.h>

#include <cmath>

#include "core/base/text.h"
#include "core/board/widget.h"
#include "core/core_state.h"
#include "core/json/convert.h"
#include "core/json/enumeration.h"
#include "core/plugins/builtin.h"
#include "desktop/agents/agents.h"
#include "desktop/ipc/result.h"
#include "desktop/media/media.h"
#include "desktop/plugins/host.h"
#include "desktop/plugins/remote.h"
#include "desktop/timer/timer.h"

namespace tobri::desktop {
namespace {

using NJson = nlohmann::json;
using core::plugins::GrantState;

// Answers calls to a named service method with JSON arguments. call_service is the router for
// plug-ins: for a built-in service it checks the method, the availability and the caller's
// permission, then hands over to one of four service functions, which act on the core or the app's
// media state and answer in JSON. A service of an installed plug-in is not run here: its call is
// checked against the caller's scope grant and a rate limit, and comes back as a RemoteCall. The
// caller's permission is checked in call_service and not in the service functions.
CommandError service_error(CommandErrorKind kind, std::string message) { return CommandError{kind, std::move(message)}; }

// --- argument records ---------------------------------------------------------------

struct StartArgs {
  // When absent, the focus length from the timer settings is used, for a single timer too.
  std::optional<double> minutes;
  // "pomodoro" or "single"; absent means "pomodoro".
  std::optional<std::string> mode;
  // The id of a task that must be found on the board.
  std::optional<std::string> task;
};
struct Minutes {
  double minutes = 0;
};
// An absent day is filled in by check_day_key with the caller's default day.
struct Day {
  std::optional<std::string> day;
};
struct Id {
  std::string id;
};
struct Text {
  std::string text;
};
// The argument of "newPage", where absent and empty text mean the same.
struct MaybeText {
  std::optional<std::string> text;
};
struct Control {
  fw::MediaAction action = fw::MediaAction::PlayPause;
};

// The static record is built on the first call and shared by later ones, as in the functions
// below. deny_unknown refuses other keys, so a misspelt "minuts" is an error and does not quietly
// start a timer of the default length.
const json::Record<StartArgs>& start_args() {
  static const auto r = json::record<StartArgs>("StartArgs")
                            .field("minutes", &StartArgs::minutes)
                            .field("mode", &StartArgs::mode)
                            .field("task", &StartArgs::task)
                            .deny_unknown();
  return r;
}
const json::Record<Minutes>& minutes_args() {
  static const auto r = json::record<Minutes>("Minutes").field("minutes", &Minutes::minutes).deny_unknown();
  return r;
}
const json::Record<Day>& day_args() {
  static const auto r = json::record<Day>("Day").field("day", &Day::day).deny_unknown();
  return r;
}
const json::Record<Id>& id_args() {
  static const auto r = json::record<Id>("Id").field("id", &Id::id).deny_unknown();
  return r;
}
const json::Record<Text>& text_args() {
  static const auto r = json::record<Text>("Text").field("text", &Text::text).deny_unknown();
  return r;
}
const json::Record<MaybeText>& maybe_text_args() {
  static const auto r = json::record<MaybeText>("MaybeText").field("text", &MaybeText::text).deny_unknown();
  return r;
}
const json::Record<Control>& control_args() {
  // This has to be static: the reader below uses it without capturing it, and the record that
  // holds the reader outlives this call.
  static const auto actions = json::enumeration<fw::MediaAction>(
      {{"playPause", fw::MediaAction::PlayPause}, {"next", fw::MediaAction::Next}, {"previous", fw::MediaAction::Previous}});
  static const auto r = json::record<Control>("Control")
                            .field("action", &Control::action, [](const json::Value& v) { return actions.read(v); })
                            .deny_unknown();
  return r;
}

// --- timer ------------------------------------------------------------------------------

// minutes × 60,000, halves away from zero.
uint64_t minutes_ms(double minutes) { return static_cast<uint64_t>(std::llround(minutes * 60'000.0)); }

// `remaining_ms`: the time left now (TimerService::time_left_now).
NJson timer_view(const core::timer::TimerSnapshot& s, int64_t remaining_ms) {
  NJson o = NJson::object();
  o["status"] = std::string(core::timer::timer_status_name(s.status));
  o["phase"] = std::string(core::timer::timer_phase_name(s.phase));
  o["durationMs"] = static_cast<int64_t>(s.duration_ms);
  o["remainingMs"] = remaining_ms;
  // The key is present in every view, with null when there is no end time, so a reader need not
  // test for a missing key.
  o["endsAtMs"] = s.ends_at_ms ? NJson(*s.ends_at_ms) : NJson(nullptr);
  o["rounds"] = static_cast<int64_t>(s.rounds);
  return o;
}

// --- tasks ------------------------------------------------------------------------------

NJson task_summary(const core::tasks::Task& t) { return NJson{{"id", t.id}, {"title", t.title}, {"done", t.done}}; }

// Checks the shape only, not the calendar: "2024-13-45" passes, while "2024-1-5" fails on its
// length. The size test must come first, because the indexes after it rely on ten characters.
bool day_key_shape(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (d[i] < '0' || d[i] > '9') return false;
  }
  return true;
}

// The default goes through the same check as a given day, so a malformed default is reported as
// invalid input too. An empty string from the caller is not replaced by the default; it fails the
// check.
Expected<std::string, CommandError> check_day_key(const std::optional<std::string>& given, std::string_view default_day) {
  std::string day = given ? *given : std::string(default_day);
  if (!day_key_shape(day)) return unexpected(invalid_input_error("a day is YYYY-MM-DD"));
  return day;
}

// --- notes ------------------------------------------------------------------------------

NJson note_view(const core::notes::Note& n) { return NJson{{"id", n.id}, {"text", n.body}, {"updatedAt", n.updated_at}}; }

bool blank_text(std::string_view text) { return core::trim_white_space(text).empty(); }

// The title is the first line that is not blank, without its leading "#" marks and the white space
// around it: "\n## Plan \nmilk" gives "Plan". A line of nothing but "##" is not blank, so it ends
// the search with an empty title. Marks after a leading space stay: " # A" gives "# A". A body
// with only blank lines gives "".
std::string page_title(std::string_view body) {
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = body.substr(start, end - start);
    // A "\r" is dropped only where a newline follows it; on the last line, end equals body.size()
    // and it stays part of the line.
    if (!line.empty() && line.back() == '\r' && end < body.size()) line.remove_suffix(1);
    if (!blank_text(line)) {
      size_t hashes = 0;
      while (hashes < line.size() && line[hashes] == '#') ++hashes;
      return std::string(core::trim_white_space(line.substr(hashes)));
    }
    if (end == body.size()) break;
    start = end + 1;
  }
  return "";
}

// Counted in characters, not bytes, and compared with the text of a single call, not with what the
// page already holds.
constexpr size_t kMaxNoteText = 10'000;

// --- media ------------------------------------------------------------------------------

NJson media_view(const media::MediaSnapshot& s) {
  // Absent numbers become null, so that a value of 0 stays distinct from an unknown one.
  auto opt = [](const std::optional<int64_t>& v) { return v ? NJson(*v) : NJson(nullptr); };
  NJson o = NJson::object();
  // Needs both an available source and a status other than None, whereas "playing" below looks at
  // the status alone.
  o["active"] = s.available && s.status != media::MediaStatus::None;
  o["playing"] = s.status == media::MediaStatus::Playing;
  o["title"] = s.title;
  o["artist"] = s.artist;
  o["album"] = s.album;
  o["app"] = s.app ? NJson(*s.app) : NJson(nullptr);
  o["positionMs"] = opt(s.position_ms);
  o["durationMs"] = opt(s.duration_ms);
  o["positionAtMs"] = opt(s.position_at_ms);
  o["canPlayPause"] = s.can_play_pause;
  o["canNext"] = s.can_next;
  o["canPrevious"] = s.can_previous;
  return o;
}

}  // namespace

CommandError invalid_input_error(std::string message) { return service_error(CommandErrorKind::InvalidInput, std::move(message)); }

CommandError extend_needs_minutes_error() { return invalid_input_error("extend needs minutes"); }

// The methods that change the timer put their result in `done` and share the end of the function,
// where a failure becomes a command error and a success is announced and then returned. "get"
// returns early, so reading the timer announces nothing. "pause", "resume", "reset" and "skip" do
// not look at `args`.
ServiceAnswer call_timer_service(PluginHost& host, std::string_view method, const NJson& args) {
  core::Core& core = *host.core;
  auto& timer = core.timer;
  // Every branch that reaches the end of the function sets this and the others return, so it is
  // dereferenced there without a test. A new method must do one or the other.
  std::optional<core::Result<core::timer::TimerSnapshot>> done;
  if (method == "get") {
    // "get" has no fields to read, so only the outer type is checked: null and any object pass, an
    // array or a number is refused.
    if (!args.is_null() && !args.is_object()) {
      return unexpected(invalid_input_error("bad arguments: " + json::invalid_type(json::from_nlohmann(args), "a map").to_string()));
    }
    auto snapshot = from_core(timer.get_timer_snapshot());
    if (!snapshot) return unexpected(std::move(snapshot).error());
    return timer_view(*snapshot, timer.time_left_now(*snapshot));
  }
  if (method == "start") {
    auto a = read_tool_args(start_args(), args);
    if (!a) return unexpected(std::move(a).error());
    uint64_t duration = 0;
    if (a->minutes) {
      // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
      // bounds also keep the conversion small: 600 minutes are 36,000,000 ms. Fractions are
      // accepted: 1.5 minutes give 90,000 ms.
      if (!(*a->minutes >= 1 && *a->minutes <= 600)) return unexpected(invalid_input_error("minutes must be 1–600"));
      duration = minutes_ms(*a->minutes);
    } else {
      auto settings = from_core(timer.load_timer_settings());
      if (!settings) return unexpected(std::move(settings).error());
      duration = static_cast<uint64_t>(settings->focus_ms);
    }
    if (a->task) {
      // Looked up before a timer is started, so an unknown task id leaves the running timer as it
      // was.
      if (auto found = find_board_task(core, *a->task); !found) return unexpected(std::move(found).error());
    }
    // An unknown mode returns from the last branch before either start function has been called.
    if (!a->mode || *a->mode == "pomodoro") {
      done = timer.start_pomodoro(duration, a->task);
    } else if (*a->mode == "single") {
      done = timer.start_single_timer(duration, a->task);
    } else {
      return unexpected(invalid_input_error("unknown mode " + *a->mode));
    }
  } else if (method == "pause") {
    done = timer.pause_timer();
  } else if (method == "resume") {
    done = timer.resume_timer();
  } else if (method == "reset") {
    done = timer.reset_timer();
  } else if (method == "skip") {
    done = timer.next_timer_phase();
  } else if (method == "extend") {
    auto a = read_tool_args(minutes_args(), args);
    if (!a) return unexpected(std::move(a).error());
    // The limit holds for one call, at most 3,600,000 ms; the negated form again refuses NaN.
    if (!(a->minutes >= 1 && a->minutes <= 60)) return unexpected(invalid_input_error("minutes must be 1–60"));
    done = timer.extend_timer(minutes_ms(a->minutes));
  } else {
    return unexpected(invalid_input_error(fmt::format("galdrum.tobri.timer/timer@1 has no method {}", method)));
  }
  // `done` is an optional around a result: *done tests the result, and **done is the snapshot
  // inside it.
  if (!*done) return unexpected(command_error_from_core(std::move(*done).error()));
  // Comes after the error return, so only a call that succeeded is announced.
  emit_timer_changed(host.app, **done);
  return timer_view(**done, timer.time_left_now(**done));
}

// An id from the caller is looked up with find_board_task before core.tasks is asked to change
// anything, so "complete" and "setCurrent" fail early on a task that lookup does not find.
// `default_day` matters only to "list" and "add", and only when the arguments name no day.
ServiceAnswer call_tasks_service(PluginHost& host, std::string_view method, const NJson& args,
                                 std::string_view default_day) {
  core::Core& core = *host.core;
  if (method == "list") {
    auto a = read_tool_args(day_args(), args);
    if (!a) return unexpected(std::move(a).error());
    auto day = check_day_key(a->day, default_day);
    if (!day) return unexpected(std::move(day).error());
    auto tasks = list_board_tasks(core);
    if (!tasks) return unexpected(std::move(tasks).error());
    NJson out = NJson::array();
    for (const auto& t : *tasks) {
      // Days are compared as text, which the fixed YYYY-MM-DD shape makes possible. A day without
      // tasks gives an empty array, not an error.
      if (t.day == *day) out.push_back(task_summary(t));
    }
    return out;
  }
  if (method == "get") {
    auto a = read_tool_args(id_args(), args);
    if (!a) return unexpected(std::move(a).error());
    auto found = find_board_task(core, a->id);
    // A task that is not found is an answer here, null, whereas "complete" and "setCurrent" return
    // the lookup's error.
    return found ? task_summary(*found) : NJson(nullptr);
  }
  if (method == "add") {
    auto a = read_tool_args(add_task_record(), args);
    if (!a) return unexpected(std::move(a).error());
    auto day = check_day_key(a->day, default_day);
    if (!day) return unexpected(std::move(day).error());
    auto task = add_task_to_board(core, a->title, *day);
    if (!task) return unexpected(std::move(task).error());
    return task_summary(*task);
  }
  if (method == "complete") {
    auto a = read_tool_args(id_args(), args);
    if (!a) return unexpected(std::move(a).error());
    if (auto found = find_board_task(core, a->id); !found) return unexpected(std::move(found).error());
    // Sets the mark and does not flip it, so a repeated call does not reopen the task.
    auto task = from_core(core.tasks.mark_task_done(a->id, true));
    if (!task) return unexpected(std::move(task).error());
    return task_summary(*task);
  }
  if (method == "setCurrent") {
    auto a = read_tool_args(maybe_id_record(), args);
    if (!a) return unexpected(std::move(a).error());
    // An absent id skips the lookup and is passed on as an empty optional. The answer is null when
    // the core returns no current task.
    if (a->id) {
      if (auto found = find_board_task(core, *a->id); !found) return unexpected(std::move(found).error());
    }
    auto current = from_core(core.tasks.make_current_task(a->id));
    if (!current) return unexpected(std::move(current).error());
    return *current ? task_summary(**current) : NJson(nullptr);
  }
  return unexpected(invalid_input_error(fmt::format("galdrum.tobri.tasks/tasks@1 has no method {}", method)));
}

// All methods work on a single widget, the first of kind Notes in the order the core lists them;
// further Notes widgets are not reached. The widget is looked up before the method name is
// examined, so without one even an unknown method gets the "Add a Notes widget first" error.
ServiceAnswer call_notes_service(PluginHost& host, std::string_view method, const NJson& args) {
  core::Core& core = *host.core;
  auto widgets = from_core(core.widgets.list_every_widget());
  if (!widgets) return unexpected(std::move(widgets).error());
  // Points into `widgets`, so it is valid only as long as that list is alive and unchanged.
  const core::board::BoardWidget* notes = nullptr;
  for (const auto& w : *widgets) {
    if (w.kind == core::board::WidgetKind::Notes) {
      notes = &w;
      break;
    }
  }
  if (!notes) return unexpected(service_error(CommandErrorKind::InvalidState, "Add a Notes widget first"));
  const std::string widget = notes->id;
  if (method == "current") {
    auto page = from_core(core.notes.get_current_note(widget));
    if (!page) return unexpected(std::move(page).error());
    return note_view(*page);
  }
  if (method == "pages") {
    auto pages = from_core(core.notes.list_note_pages(widget, ""));
    if (!pages) return unexpected(std::move(pages).error());
    NJson out = NJson::array();
    // Only the title derived from the body is sent, not the body itself.
    for (const auto& p : *pages) out.push_back(NJson{{"id", p.id}, {"title", page_title(p.body)}, {"updatedAt", p.updated_at}});
    return out;
  }
  if (method == "append") {
    auto a = read_tool_args(text_args(), args);
    if (!a) return unexpected(std::move(a).error());
    // Text of nothing but white space is refused like empty text. Characters are counted and not
    // bytes, so 10,000 two-byte letters still pass.
    if (blank_text(a->text) || core::char_count(a->text) > kMaxNoteText) {
      return unexpected(invalid_input_error(fmt::format("text must be 1–{} characters", kMaxNoteText)));
    }
    auto page = from_core(core.notes.append_to_current_note(widget, a->text));
    if (!page) return unexpected(std::move(page).error());
    return note_view(*page);
  }
  if (method == "newPage") {
    auto a = read_tool_args(maybe_text_args(), args);
    if (!a) return unexpected(std::move(a).error());
    auto page = from_core(core.notes.new_note_page(widget));
    if (!page) return unexpected(std::move(page).error());
    // Without text there is nothing to save, and the page just made is the answer.
    if (!a->text || a->text->empty()) return note_view(*page);
    if (core::char_count(*a->text) > kMaxNoteText) {
      return unexpected(invalid_input_error(fmt::format("text must be at most {} characters", kMaxNoteText)));
    }
    auto saved = from_core(core.notes.save_note(page->id, *a->text));
    if (!saved) return unexpected(std::move(saved).error());
    return note_view(*saved);
  }
  return unexpected(invalid_input_error(fmt::format("galdrum.tobri.notes/notes@1 has no method {}", method)));
}

// Both methods need the app's media state and give the same InvalidState error without it.
// "control" reads its arguments first, so bad arguments are reported even when media is absent.
ServiceAnswer call_media_service(PluginHost& host, std::string_view method, const NJson& args) {
  if (method == "get") {
    auto media = host.app.try_state<media::MediaState>();
    if (!media) return unexpected(service_error(CommandErrorKind::InvalidState, "Media isn't available"));
    return media_view(media->snapshot->copy());
  }
  if (method == "control") {
    auto a = read_tool_args(control_args(), args);
    if (!a) return unexpected(std::move(a).error());
    if (!host.app.try_state<media::MediaState>()) return unexpected(service_error(CommandErrorKind::InvalidState, "Media isn't available"));
    auto done = media_control_request(host.app, a->action);
    // The request fails with plain text, which is given a kind here to fit the service's error
    // type.
    if (!done) return unexpected(service_error(CommandErrorKind::InvalidState, std::move(done).error()));
    // Success carries no data; a caller who wants the resulting state has to ask with "get".
    return NJson(nullptr);
  }
  return unexpected(invalid_input_error(fmt::format("galdrum.tobri.media/media@1 has no method {}", method)));
}

// Also answers for services that are not built in: those are available when the plug-in registry
// resolves them. A built-in service needs its owner loaded, enabled and not blocked and, as a
// rule, a widget of the owner's kind on the board. A failure to read the owner or the widgets
// counts as "not available", since the result has no room for an error.
bool builtin_service_available(PluginHost& host, std::string_view service_id) {
  core::Core& core = *host.core;
  const core::plugins::BuiltinService* builtin = core::plugins::find_builtin_service(service_id);
  if (!builtin) return bool(core.plugins.resolve_service(service_id));
  auto owner = core.plugins.load_plugin(builtin->owner);
  if (!owner || !owner->enabled || owner->blocked) return false;
  const core::plugins::BuiltinPlugin* row = core::plugins::find_builtin_plugin(builtin->owner);
  // An owner without a row in the built-in table has no widget kind to look for, so being enabled
  // is enough.
  if (!row) return true;
  const std::optional<core::board::WidgetKind> kind = core::board::kind_from_text(row->widget_kind);
  // Media is the exception to the widget rule: it is available without a widget on the board.
  if (kind == core::board::WidgetKind::Media) return true;
  auto widgets = core.widgets.list_every_widget();
  if (!widgets) return false;
  for (const auto& w : *widgets) {
    // `kind` is empty when the row's text names no known kind; then nothing matches and the answer
    // is false.
    if (kind && w.kind == *kind) return true;
  }
  return false;
}

ServiceRoute call_service(PluginHost& host, const core::plugins::InstalledPlugin& caller, std::string_view service_id,
                          std::string_view method, NJson args, std::string_view default_day) {
  core::Core& core = *host.core;
  if (const core::plugins::BuiltinService* builtin = core::plugins::find_builtin_service(service_id)) {
    const core::plugins::BuiltinMethod* m = builtin->find_method(method);
    if (!m) return unexpected(invalid_input_error(fmt::format("{} has no method {}", service_id, method)));
    const core::plugins::BuiltinScope* scope = builtin->find_scope(m->scope);
    // Tested before the permission, so a service that is turned off reports InvalidState even to a
    // caller that lacks the permission.
    if (!builtin_service_available(host, service_id)) {
      auto owner = core.plugins.load_plugin(builtin->owner);
      // If the owner cannot be loaded, its id stands in for its display name.
      const std::string name = owner ? owner->manifest.name : std::string(builtin->owner);
      return unexpected(service_error(CommandErrorKind::InvalidState,
                              name + " isn't available (turned off, or its widget isn't on the board)"));
    }
    if (auto allowed = core.plugins.require_permission(caller.id, scope->permission); !allowed) {
      return unexpected(command_error_from_core(std::move(allowed).error()));
    }
    const std::string_view owner = builtin->owner;
    if (owner == "galdrum.tobri.timer") return call_timer_service(host, method, args);
    if (owner == "galdrum.tobri.tasks") return call_tasks_service(host, method, args, default_day);
    if (owner == "galdrum.tobri.notes") return call_notes_service(host, method, args);
    // Media takes every owner not named above, so a new built-in owner needs its own line before
    // this one, or its calls would land in the media service.
    return call_media_service(host, method, args);
  }

  auto resolved = core.plugins.resolve_service(service_id);
  if (!resolved) return unexpected(command_error_from_core(std::move(resolved).error()));
  const auto m = resolved->service.methods.find(std::string(method));
  if (m == resolved->service.methods.end()) {
    return unexpected(invalid_input_error(fmt::format("{} has no method {}", service_id, method)));
  }
  const std::string& scope = m->second;
  // The caller's stored record is loaded afresh, as the grants and the name used below come from
  // it and not from `caller`.
  auto me = core.plugins.require_usable_plugin(caller.id);
  if (!me) return unexpected(command_error_from_core(std::move(me).error()));
  const std::string& name = me->manifest.name;
  // Points into `me`, which therefore has to stay alive until the checks are done.
  const core::plugins::ScopeGrant* grant = nullptr;
  for (const auto& g : me->scope_grants) {
    if (g.service == service_id && g.scope == scope) {
      grant = &g;
      break;
    }
  }
  // No entry at all means that the caller never declared the scope. That is kept apart from a
  // declared scope that was denied, as the two messages call for different remedies.
  if (!grant) {
    return unexpected(service_error(CommandErrorKind::PermissionDenied,
                            fmt::format("{} didn't declare \"{}\" of {} in \"uses\"", name, scope, service_id)));
  }
  if (grant->state == GrantState::Denied) {
    return unexpected(service_error(CommandErrorKind::PermissionDenied,
                            fmt::format("{} isn't allowed \"{}\" of {} (Customize → Plugins)", name, scope, service_id)));
  }
  if (grant->state == GrantState::Ask) {
    // Unlike the other errors, the message is a key and not a sentence: scope "read" of service
    // "a/b@1" gives "service:a/b@1:read".
    return unexpected(service_error(CommandErrorKind::PermissionRequired, fmt::format("service:{}:{}", service_id, scope)));
  }
  // The last check, so calls refused for their method, scope or grant never get as far as the rate
  // limit.
  if (auto admitted = check_rate_limit(host, caller.id, "service", 300, 60); !admitted) {
    return unexpected(std::move(admitted).error());
  }
  // Nothing has run yet. The result names both sides, the providing plug-in first and the caller
  // last, and takes over the arguments, so whoever receives the route can carry out the call
  // without looking either plug-in up again for its name.
  return RemoteCall{resolved->plugin.id,  resolved->plugin.manifest.name, std::string(service_id), std::string(method),
                    std::move(args),       caller.id,                      name};
}

}  // namespace tobri::desktop
