// The agents' task tools. Each changing tool sends "tasks://changed" once,
// after its last change; a failed step ends the call with what is done kept.
#include "desktop/agents/tasks_tool.h"

#include <vector>

#include "core/core_state.h"
#include "desktop/agents/day.h"
#include "desktop/agents/task_tools.h"
#include "desktop/ipc/result.h"
#include "framework/time.h"

namespace tobri::desktop {
namespace {

using njson = nlohmann::json;
using Answer = Expected<njson, CommandError>;

struct ListTasks {
  std::optional<std::string> day;
  bool open_only = false;
};
// An absent optional means "leave this alone", which is why done is an optional and not a plain
// bool: false reopens the task.
struct UpdateTask {
  std::string id;
  std::optional<bool> done;
  std::optional<std::string> title;
  std::optional<std::string> day;
  std::optional<int64_t> estimate;
};

const tobri::json::Record<ListTasks>& list_tasks_record() {
  static const auto record = tobri::json::record<ListTasks>("ListTasks")
                                 .field("day", &ListTasks::day)
                                 .field_or("openOnly", &ListTasks::open_only, false)
                                 .deny_unknown();
  return record;
}

// The field order also sets how array arguments are read, so a new field belongs at the end.
const tobri::json::Record<UpdateTask>& update_task_record() {
  static const auto record = tobri::json::record<UpdateTask>("UpdateTask")
                                 .field("id", &UpdateTask::id)
                                 .field("done", &UpdateTask::done)
                                 .field("title", &UpdateTask::title)
                                 .field("day", &UpdateTask::day)
                                 .field("estimate", &UpdateTask::estimate)
                                 .deny_unknown();
  return record;
}

// Gives nullopt both when no task is current and when the read fails. Only a failure writes to
// *error, so the caller passes a fresh CommandError and looks at its message afterwards.
std::optional<std::string> current_id(core::Core& core, CommandError* error) {
  auto current = core.tasks.get_current_task();
  if (!current) {
    *error = command_error_from_core(std::move(current).error());
    return std::nullopt;
  }
  if (*current) return (*current)->id;
  return std::nullopt;
}

// Evaluates expr once, returns its error from the enclosing function, or else declares var with
// the value. It expands to several statements and also declares var_r, so it needs a braced scope
// and a name not yet used there.
#define TRY_ASSIGN(var, expr)                                  \
  auto var##_r = (expr);                                       \
  if (!var##_r) return unexpected(std::move(var##_r).error()); \
  auto var = std::move(var##_r).value()

Answer list_tasks(core::Core& core, int64_t now, uint8_t hour, const njson& args) {
  TRY_ASSIGN(a, read_tool_args(list_tasks_record(), args));
  // The day is resolved before the listing and echoed in the answer, so a caller that gave none
  // learns which day it got.
  const std::string day = resolve_task_day(a.day, now, hour);
  CommandError error;
  auto current = core.tasks.get_current_task();
  if (!current) return unexpected(command_error_from_core(std::move(current).error()));
  std::optional<std::string> cid;
  if (*current) cid = (*current)->id;
  TRY_ASSIGN(tasks, list_board_tasks(core));
  njson views = njson::array();
  for (const auto& t : tasks) {
    // Days are compared as text, which works because both sides are in the same form.
    if (t.day != day) continue;
    if (a.open_only && t.done) continue;
    views.push_back(task_view_json(t, cid));
  }
  return njson{{"day", day}, {"tasks", std::move(views)}};
}

// Both branches after the creation replace task with a later state, so the answer shows what is
// stored. If the estimate fails, the new task stays on the board and the caller gets the error.
Answer add_task(core::Core& core, const fw::AppHandle& app, int64_t now, uint8_t hour, const njson& args) {
  TRY_ASSIGN(a, read_tool_args(add_task_tool_record(), args));
  const std::string day = resolve_task_day(a.day, now, hour);
  TRY_ASSIGN(task, add_task_to_board(core, a.title, day));
  if (a.estimate) {
    TRY_ASSIGN(estimated, from_core(core.tasks.set_task_estimate(task.id, a.estimate)));
    task = std::move(estimated);
  } else {
    TRY_ASSIGN(found, find_board_task(core, task.id));
    task = std::move(found);
  }
  emit_tasks_changed(app);
  // No current id is passed, so "current" is false in this answer.
  return task_view_json(task, std::nullopt);
}

// Applies the given fields in a fixed order: title, day, estimate, done. Each is its own call to
// the core with nothing rolled back, so a refused estimate leaves an earlier rename and move in
// place.
Answer update_task(core::Core& core, const fw::AppHandle& app, int64_t now, uint8_t hour, const njson& args) {
  TRY_ASSIGN(a, read_tool_args(update_task_record(), args));
  // Settles that the task is on the board before any change, and supplies the day and done state
  // that the steps below compare with.
  TRY_ASSIGN(task, find_board_task(core, a.id));
  if (a.title) {
    TRY_ASSIGN(renamed, from_core(core.tasks.rename_task(a.id, *a.title)));
    task = std::move(renamed);
  }
  if (a.day) {
    const std::string d = resolve_task_day(a.day, now, hour);
    // A move to the day the task already has is skipped.
    if (d != task.day) {
      const std::vector<std::string> ids = {a.id};
      TRY_ASSIGN(moved, from_core(core.tasks.move_tasks_to_day(ids, d)));
      (void)moved;
    }
  }
  if (a.estimate) {
    // 0 is the caller's way to clear the estimate: 3 is passed on as 3, while 0 becomes nullopt.
    // An absent estimate never gets here.
    std::optional<int64_t> estimate;
    if (*a.estimate != 0) estimate = a.estimate;
    TRY_ASSIGN(estimated, from_core(core.tasks.set_task_estimate(a.id, estimate)));
    (void)estimated;
  }
  // Sending done: true for a task that is already done makes no call.
  if (a.done && *a.done != task.done) {
    TRY_ASSIGN(marked, from_core(core.tasks.mark_task_done(a.id, *a.done)));
    (void)marked;
  }
  // The results of the move, estimate and done steps were dropped, so the task is read again to
  // answer with all changes in it.
  TRY_ASSIGN(after, find_board_task(core, a.id));
  emit_tasks_changed(app);
  CommandError error;
  auto cid = current_id(core, &error);
  // Tells a failed read from "no current task", as both come back as nullopt. By now the changes
  // are stored and announced.
  if (!error.message.empty()) return unexpected(std::move(error));
  return task_view_json(after, cid);
}

Answer delete_task(core::Core& core, const fw::AppHandle& app, const njson& args) {
  TRY_ASSIGN(a, read_tool_args(maybe_id_record(), args));
  if (!a.id) return unexpected(id_required_error());
  // Must come before the removal: it refuses ids outside the board and keeps the title, which the
  // answer still needs.
  TRY_ASSIGN(task, find_board_task(core, *a.id));
  TRY_ASSIGN(removed, from_core(core.tasks.remove_task(*a.id)));
  (void)removed;
  emit_tasks_changed(app);
  return njson{{"deleted", true}, {"id", *a.id}, {"title", task.title}};
}

Answer set_current_task(core::Core& core, const fw::AppHandle& app, const njson& args) {
  TRY_ASSIGN(a, read_tool_args(maybe_id_record(), args));
  // A given id must be on the board. Without one the check is skipped, and the empty id passed to
  // make_current_task clears the current task.
  if (a.id) {
    TRY_ASSIGN(found, find_board_task(core, *a.id));
    (void)found;
  }
  TRY_ASSIGN(current, from_core(core.tasks.make_current_task(a.id)));
  emit_tasks_changed(app);
  if (!current) return njson{{"current", nullptr}};
  // The task is compared with its own id, so "current" is true.
  return njson{{"current", task_view_json(*current, current->id)}};
}

}  // namespace

// Without a current id, "current" is false, not null; an unset estimate is null, so the key is
// there in either case.
njson task_view_json(const core::tasks::Task& task, const std::optional<std::string>& current) {
  return {{"id", task.id},
          {"title", task.title},
          {"day", task.day},
          {"done", task.done},
          {"estimate", task.estimate ? njson(*task.estimate) : njson(nullptr)},
          {"current", current && *current == task.id}};
}

njson task_ref_json(const core::tasks::Task& task) { return {{"id", task.id}, {"title", task.title}}; }

// The result of the send is dropped on purpose: the change is already stored, and a failed event
// must not turn it into an error.
void emit_tasks_changed(const fw::AppHandle& app) { (void)app.emit("tasks://changed", nullptr); }

CommandError id_required_error() { return {CommandErrorKind::InvalidInput, "id is required"}; }

// The day start hour and the time are read once, before the tool is chosen, so a call works with a
// single idea of today. A failure to read the hour therefore ends any call, even one with an
// unknown tool name.
Answer run_tasks_tool(core::Core& core, const fw::AppHandle& app, std::string_view tool, const njson& args) {
  auto hour = core.tasks.get_day_start_hour();
  if (!hour) return unexpected(command_error_from_core(std::move(hour).error()));
  const int64_t now = app.time()->now_ms();
  if (tool == "list_tasks") return list_tasks(core, now, *hour, args);
  if (tool == "add_task") return add_task(core, app, now, *hour, args);
  if (tool == "update_task") return update_task(core, app, now, *hour, args);
  if (tool == "delete_task") return delete_task(core, app, args);
  if (tool == "set_current_task") return set_current_task(core, app, args);
  return unexpected(CommandError{CommandErrorKind::InvalidInput, "there is no tool " + std::string(tool)});
}

}  // namespace tobri::desktop
