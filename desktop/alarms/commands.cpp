// The alarm commands: the list of ringing plug-in alarms, and done, dismiss
// and snooze of one of them. Each runs one alarm-service operation on the
// blocking pool; an answer that changed nothing still publishes the ringing
// state, a refused one publishes nothing.
#include <array>
#include <memory>
#include <string>

#include "core/core_state.h"
#include "desktop/alarms/commands.h"
#include "desktop/alarms/ringing.h"
#include "desktop/ipc/result.h"

namespace tobri::desktop {
namespace {

using core::alarms::RingingAlarm;
using core::alarms::RingingList;

// Keeps the order of the list it is given, and the order of the assignments is the order in which
// the page receives the members. No ringing alarm gives an empty array, not null.
Json ringing_json(const RingingList& ringing) {
  Json list = Json::array();
  for (const RingingAlarm& a : ringing.alarms) {
    Json o;
    o["pluginId"] = a.plugin_id;
    o["pluginName"] = a.plugin_name;
    o["key"] = a.key;
    o["at"] = a.at;
    o["title"] = a.title;
    // A missing body, like a missing start time below, goes out as null, so each object carries
    // the same ten keys.
    o["body"] = a.body ? Json(*a.body) : Json(nullptr);
    o["ringingSince"] = a.ringing_since;
    o["startsAt"] = a.starts_at ? Json(*a.starts_at) : Json(nullptr);
    o["completable"] = a.completable;
    o["fullScreen"] = a.full_screen;
    list.push_back(std::move(o));
  }
  return list;
}

// The operation's failure, or the sync after its success.
template <class T>
core::Status publish_after(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core,
                           core::Result<T> done) {
  if (!done) return core::fail(std::move(done).error());
  // Runs inside the same blocking job, before the command replies: when the last full-screen alarm
  // is dismissed, the overlay is closed by the time the page has its answer.
  sync_ringing_alarms(app, core);
  return Ok{};
}

fw::Task<CommandResult> alarms_ringing(CommandCall call) {
  auto core = call.state<core::Core>("core");
  // The lambda may capture by reference because the coroutine's frame, which holds `core`, stays
  // alive while the co_await waits for the job.
  co_return co_await core_blocking(call.app(), [&] {
    auto listed = core->alarms.list_ringing_alarms();
    // The warnings read `listed`, so they must come before it is moved into the result.
    if (listed) {
      warn_unreadable_plugins("alarms_ringing", listed->unreadable);
      warn_unreadable_alarms("alarms_ringing", listed->unreadable_alarms);
    }
    return command_result(std::move(listed), ringing_json);
  });
}

// Shared path of done and dismiss, told apart only by `completed`. `call` is taken by value and so
// lives in the coroutine's frame, which keeps the `app` reference usable until the blocking job
// has ended.
fw::Task<CommandResult> answer(CommandCall call, bool completed) {
  auto core = call.state<core::Core>("core");
  std::string plugin_id = call.text("pluginId");
  std::string key = call.text("key");
  const fw::AppHandle& app = call.app();
  co_return co_await core_blocking(call.app(), [&] {
    return publish_after(app, core, core->alarms.complete_plugin_alarm(plugin_id, key, completed));
  });
}

fw::Task<CommandResult> alarms_complete(CommandCall call) { return answer(std::move(call), true); }

fw::Task<CommandResult> alarms_dismiss(CommandCall call) { return answer(std::move(call), false); }

// The range of the minutes is not checked here: 61 is passed on as it is, and comes back as an
// invalidInput failure without a sync.
fw::Task<CommandResult> alarms_snooze(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string plugin_id = call.text("pluginId");
  std::string key = call.text("key");
  const uint32_t minutes = call.u32("minutes");
  const fw::AppHandle& app = call.app();
  co_return co_await core_blocking(call.app(), [&] {
    return publish_after(app, core, core->alarms.snooze_plugin_alarm(plugin_id, key, minutes));
  });
}

}  // namespace

CommandRows alarms_commands() {
  // Static, so the rows still exist after the return for a caller that only refers to them.
  static constexpr std::array kCommands{
      async_command("alarms_ringing", alarms_ringing),
      async_command("alarms_complete", alarms_complete),
      async_command("alarms_dismiss", alarms_dismiss),
      async_command("alarms_snooze", alarms_snooze),
  };
  return kCommands;
}

}  // namespace tobri::desktop
