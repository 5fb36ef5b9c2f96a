// The task commands: a tasks widget's list, creating, editing, deleting and
// restoring tasks, moving them to a day, their order, the current task and
// the hour at which a task day begins. Each runs its work on the blocking
// pool through the tasks service; none emits an event.
#include "desktop/tasks/tasks.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core_state.h"
#include "desktop/ipc/result.h"

namespace tobri::desktop {
namespace {

using core::tasks::Task;

// An empty optional becomes a JSON null, so having no current task is a successful answer with a
// null value and not an error.
nlohmann::ordered_json optional_task_json(const std::optional<Task>& task) {
  return task ? task_json(*task) : nlohmann::ordered_json(nullptr);
}

// The braces widen `n` and reject at compile time a type that could lose values in an int64_t,
// such as uint64_t or double.
template <class T>
nlohmann::ordered_json number_json(const T& n) {
  return int64_t{n};
}

// The arguments are copied into the coroutine's frame before the co_await. The frame lives on
// while the coroutine is suspended, so the lambda may capture them by reference; the handlers
// below rely on the same.
fw::Task<TextResult> tasks_list(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string widget_id = call.text("widgetId");
  co_return co_await text_blocking(call.app(), [&] {
    // Hands the row callback on to the service, so the tasks are written one at a time and no
    // vector of them is built here.
    auto each = [&](const auto& row) { return core->tasks.each_widget_task(widget_id, row); };
    return list_text_of<Task>(each, write_task);
  });
}

// A missing or wrongly typed argument is refused by the reader with a plain string. What the
// service refuses, such as an empty title, reaches the page as an object with a kind and a
// message.
fw::Task<CommandResult> tasks_create(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string widget_id = call.text("widgetId");
  std::string title = call.text("title");
  std::string day = call.text("day");
  co_return co_await core_blocking(call.app(), [&] {
        return command_result(core->tasks.create_task(widget_id, title, day), task_json);
      });
}

fw::Task<CommandResult> tasks_set_done(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  const bool done = call.boolean("done");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.mark_task_done(id, done), task_json);
  });
}

fw::Task<CommandResult> tasks_get_current(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.get_current_task(), optional_task_json);
  });
}

fw::Task<CommandResult> tasks_set_current(CommandCall call) {
  auto core = call.state<core::Core>("core");
  // Absent or null ends the current task, while an empty string counts as an id and is looked up,
  // which answers notFound.
  std::optional<std::string> id = call.optional_text("id");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.make_current_task(id), optional_task_json);
  });
}

fw::Task<CommandResult> tasks_set_estimate(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  // Absent clears the estimate. The reader only checks for a whole number, so 2.5 stops here and
  // 21 is left to the service, whose range is 1 to 20.
  const std::optional<int64_t> estimate = call.optional_i64("estimate");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.set_task_estimate(id, estimate), task_json);
  });
}

fw::Task<CommandResult> tasks_rename(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  std::string title = call.text("title");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.rename_task(id, title), task_json);
  });
}

// Without a converter a success answers null. Deleting the same id again answers notFound, and
// tasks_restore brings the task back.
fw::Task<CommandResult> tasks_delete(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.remove_task(id));
  });
}

fw::Task<CommandResult> tasks_restore(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.restore_task(id), task_json);
  });
}

// Answers only the tasks that were moved: unknown ids are left out, and no ids give an empty list.
// The day is checked even then.
fw::Task<TextResult> tasks_move_to_day(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::vector<std::string> ids = call.text_list("ids");
  std::string day = call.text("day");
  co_return co_await text_blocking(call.app(), [&] {
    return list_text(core->tasks.move_tasks_to_day(ids, day), write_task);
  });
}

// Answers the widget's whole list, also when `ids` names just some of its tasks.
fw::Task<TextResult> tasks_reorder(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string widget_id = call.text("widgetId");
  std::vector<std::string> ids = call.text_list("ids");
  co_return co_await text_blocking(call.app(), [&] {
    return list_text(core->tasks.reorder_tasks(widget_id, ids), write_task);
  });
}

fw::Task<CommandResult> tasks_get_day_start(CommandCall call) {
  auto core = call.state<core::Core>("core");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.get_day_start_hour(), number_json<uint8_t>);
  });
}

fw::Task<CommandResult> tasks_set_day_start(CommandCall call) {
  auto core = call.state<core::Core>("core");
  // The reader refuses what does not fit a byte, such as 256 or -1; 7 passes it and is refused by
  // the service, which takes 0 to 6.
  const uint8_t hour = call.u8("hour");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->tasks.set_day_start_hour(hour), number_json<uint8_t>);
  });
}

}  // namespace

// The order of these calls is the key order on the wire, and task_json and tasks_json are built
// from them too, so a change here alters every answer that carries a task.
void write_task(json::TextWriter& out, const Task& t) {
  out.begin_object();
  out.member("id", t.id);
  out.member("widgetId", t.widget_id);
  out.member("title", t.title);
  out.member("day", t.day);
  out.member("done", t.done);
  out.member("doneAt", t.done_at);
  out.member("position", t.position);
  out.member("estimate", t.estimate);
  out.member("createdAt", t.created_at);
  out.member("updatedAt", t.updated_at);
  out.end_object();
}

nlohmann::ordered_json task_json(const Task& t) { return written_tree(write_task, t); }

nlohmann::ordered_json tasks_json(std::span<const Task> tasks) {
  return rows_tree(tasks, write_task);
}

// The helper must match the handler's result: text_command for those that return a TextResult,
// async_command for those with a CommandResult.
CommandRows tasks_commands() {
  static constexpr std::array kCommands{
      text_command("tasks_list", tasks_list),
      async_command("tasks_create", tasks_create),
      async_command("tasks_set_done", tasks_set_done),
      async_command("tasks_get_current", tasks_get_current),
      async_command("tasks_set_current", tasks_set_current),
      async_command("tasks_set_estimate", tasks_set_estimate),
      async_command("tasks_rename", tasks_rename),
      async_command("tasks_delete", tasks_delete),
      async_command("tasks_restore", tasks_restore),
      text_command("tasks_move_to_day", tasks_move_to_day),
      text_command("tasks_reorder", tasks_reorder),
      async_command("tasks_get_day_start", tasks_get_day_start),
      async_command("tasks_set_day_start", tasks_set_day_start),
  };
  // The array has static storage, so rows that point into it stay valid after the return.
  return kCommands;
}

// Both arguments go unused because each handler takes the Core from the call's state, where it
// must have been published before a command runs.
CommandRows register_tasks(fw::AppHandle& /*app*/, const std::shared_ptr<core::Core>& /*core*/) { return tasks_commands(); }

}  // namespace tobri::desktop
