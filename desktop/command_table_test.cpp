// The command table as the pages know it: every command's name and mode in
// the rows the set-up joins, and every argument's key, order and value type
// as the built app reads it when a page calls.
//
// The arguments are probed so that no command's work ever runs: each call
// carries a value that the table refuses, either at the argument under test
// or at the one after it, and the refusal must name that argument.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/agents/agents.h"
#include "desktop/alarms/alarms.h"
#include "desktop/appearance/appearance.h"
#include "desktop/board/board.h"
#include "desktop/ipc/dispatch.h"
#include "desktop/media/media.h"
#include "desktop/music/music.h"
#include "desktop/notes/notes.h"
#include "desktop/plugins/plugins.h"
#include "desktop/shell/shell.h"
#include "desktop/stats/stats.h"
#include "desktop/tasks/tasks.h"
#include "desktop/testing/page_calls.h"
#include "desktop/testing/process.h"
#include "desktop/timer/timer.h"
#include "desktop/updater/updater.h"

namespace tobri::desktop {
namespace {

using nlohmann::json;
using ::testing::StartsWith;

// How the dispatcher runs a command: main (on the main thread), task (an
// asynchronous task), pool (a task whose work goes to the blocking pool).
enum class Mode { Main, Task, Pool };

// One command: its name, mode and arguments as "key:type ..." in reading
// order. Types: text, text?, bool, bool?, u8, u32, u64, i64, i64?, number?,
// list (of text), any, or the name of a record or value set.
struct Row {
  const char* name;
  Mode mode;
  const char* args;
};

constexpr Mode M = Mode::Main, T = Mode::Task, P = Mode::Pool;

const Row kTable[] = {
    // Shell, settings, pins and break overlay.
    {"shell_collapse", M, ""},
    {"shell_cursor_side", M, ""},
    {"shell_get_autostart", M, ""},
    {"shell_get_hotkey", M, ""},
    {"shell_get_maximized_look", P, ""},
    {"shell_get_popups", P, ""},
    {"shell_get_snooze_hotkey", M, ""},
    {"shell_get_state", M, ""},
    {"shell_hide", M, ""},
    {"shell_list_monitors", T, ""},
    {"shell_peek", M, ""},
    {"shell_pin", M, ""},
    {"shell_quit", M, ""},
    {"shell_quit_saved", M, ""},
    {"shell_set_autostart", M, "enabled:bool"},
    {"shell_set_banner", M, "width:number? height:number?"},
    {"shell_set_hotkey", P, "accelerator:text?"},
    {"shell_set_maximized_look", P, "look:look"},
    {"shell_set_monitor", P, "id:text?"},
    {"shell_set_popups", P, "popups:Popups"},
    {"shell_set_snooze_hotkey", P, "accelerator:text?"},
    {"shell_snooze", M, ""},
    {"settings_open", T, "page:text?"},
    {"pins_drag_out", P, "id:text grab:Grab"},
    {"pins_move", P, "id:text grab:Grab"},
    {"pins_unpin", P, "id:text"},
    {"break_overlay_hide", M, ""},
    // Tasks, notes, stats and widgets.
    {"tasks_create", P, "widgetId:text title:text day:text"},
    {"tasks_delete", P, "id:text"},
    {"tasks_get_current", P, ""},
    {"tasks_get_day_start", P, ""},
    {"tasks_list", P, "widgetId:text"},
    {"tasks_move_to_day", P, "ids:list day:text"},
    {"tasks_rename", P, "id:text title:text"},
    {"tasks_reorder", P, "widgetId:text ids:list"},
    {"tasks_restore", P, "id:text"},
    {"tasks_set_current", P, "id:text?"},
    {"tasks_set_day_start", P, "hour:u8"},
    {"tasks_set_done", P, "id:text done:bool"},
    {"tasks_set_estimate", P, "id:text estimate:i64?"},
    {"notes_delete", P, "id:text"},
    {"notes_get", P, "widgetId:text"},
    {"notes_list_pages", P, "widgetId:text query:text"},
    {"notes_new_page", P, "widgetId:text"},
    {"notes_restore", P, "id:text"},
    {"notes_save", P, "id:text body:text"},
    {"notes_undelete", P, "id:text"},
    {"stats_summary", P, "since:text"},
    {"widgets_add", P, "kind:WidgetKind pluginId:text? page:i64?"},
    {"widgets_list", P, ""},
    {"widgets_move_to_page", P, "id:text page:i64"},
    {"widgets_remove", P, "id:text"},
    {"widgets_set_layout", P, "id:text rect:Rect"},
    // Timer and alarms.
    {"timer_delay_break", P, "ms:i64"},
    {"timer_export", P, "format:text sinceMs:i64"},
    {"timer_extend", P, "ms:i64"},
    {"timer_get", P, ""},
    {"timer_get_settings", P, ""},
    {"timer_history", P, "sinceMs:i64"},
    {"timer_import_sound", P, ""},
    {"timer_interrupt", P, "note:text?"},
    {"timer_next", P, ""},
    {"timer_pause", P, ""},
    {"timer_preview_sound", M, "sound:sound volume:u8"},
    {"timer_reset", P, ""},
    {"timer_resume", P, ""},
    {"timer_set_settings", P, "settings:TimerSettings"},
    {"timer_set_task", P, "taskId:text?"},
    {"timer_start", P, "durationMs:i64 taskId:text?"},
    {"timer_start_single", P, "durationMs:i64 taskId:text?"},
    {"alarms_complete", P, "pluginId:text key:text"},
    {"alarms_dismiss", P, "pluginId:text key:text"},
    {"alarms_ringing", P, ""},
    {"alarms_snooze", P, "pluginId:text key:text minutes:u32"},
    // Appearance, media, music and update.
    {"appearance_clear_display", P, ""},
    {"appearance_delete_theme", P, "id:text"},
    {"appearance_get", M, ""},
    {"appearance_list_themes", P, ""},
    {"appearance_save_theme", P, "name:text theme:Theme"},
    {"appearance_set_galdrum", P, "mode:galdrum"},
    {"appearance_set_panel", P, "panel:PanelStyle"},
    {"appearance_set_style", P, "style:PillStyle scope:scope"},
    {"media_control", P, "action:action"},
    {"media_get", M, ""},
    {"media_get_app_icon", P, "appId:text"},
    {"media_get_art", P, "key:text"},
    {"media_set_active", M, "active:bool"},
    {"music_check_update", P, ""},
    {"music_favorites", P, ""},
    {"music_for_you", P, "fresh:bool?"},
    {"music_forget", P, "id:text"},
    {"music_get_tobri_lyrics", P, ""},
    {"music_install", P, ""},
    {"music_lyrics", P, "track:MusicTrack"},
    {"music_play", P, "track:MusicTrack fresh:bool?"},
    {"music_radio", P, "videoId:text"},
    {"music_recents", P, ""},
    {"music_remove", P, ""},
    {"music_search", P, "query:text"},
    {"music_set_favorite", P, "track:MusicTrack liked:bool"},
    {"music_set_tobri_lyrics", P, "on:bool"},
    {"music_status", M, ""},
    {"music_suggest", P, "query:text"},
    {"music_update", P, ""},
    {"update_check", T, ""},
    {"update_install", T, ""},
    {"update_status", T, ""},
    // Plug-ins and agents.
    {"plugins_apply_update", P, "pluginId:text"},
    {"plugins_call", P, "pluginId:text widgetId:text call:PluginCall"},
    {"plugins_check_updates", P, ""},
    {"plugins_files", P, "pluginId:text"},
    {"plugins_forget_file", P, "pluginId:text handle:text"},
    {"plugins_frame_origin", P, "pluginId:text"},
    {"plugins_get_developer_mode", P, ""},
    {"plugins_install_folder", P, "path:text confirmed:confirmation"},
    {"plugins_install_market", P, "pluginId:text confirmed:confirmation"},
    {"plugins_list", P, ""},
    {"plugins_market_catalog", P, "query:text"},
    {"plugins_market_details", P, "pluginId:text"},
    {"plugins_pending_updates", M, ""},
    {"plugins_pick_folder", P, ""},
    {"plugins_pills", P, ""},
    {"plugins_reload", P, "pluginId:text"},
    {"plugins_service_reply", T, "pluginId:text id:u64 reply:Reply"},
    {"plugins_set_developer_mode", P, "enabled:bool"},
    {"plugins_set_enabled", P, "pluginId:text enabled:bool"},
    {"plugins_set_grant", P, "pluginId:text permission:Permission state:GrantState"},
    {"plugins_set_scope_grant", P, "pluginId:text service:text scope:text state:GrantState"},
    {"plugins_settings_get", P, "pluginId:text"},
    {"plugins_settings_set", P, "pluginId:text key:text value:any"},
    {"plugins_storage_used", P, "pluginId:text"},
    {"plugins_uninstall", P, "pluginId:text"},
    {"plugins_watch_power", M, "active:bool"},
    {"agents_activity", T, ""},
    {"agents_get_settings", P, ""},
    {"agents_rotate_token", P, ""},
    {"agents_set_settings", P, "settings:AgentSettings"},
    {"agents_status", T, ""},
    {"agents_token", P, ""},
};

// The values one argument type accepts (the first is the one a probe sends
// for it when a later argument is under test; "missing" leaves the key out)
// and the values it refuses.
struct Values {
  std::vector<json> accepted;
  std::vector<json> refused;
};

const json kMissing = "\x01missing";

Values values_of(const std::string& type) {
  const json big_u64 = json::parse("18446744073709551615");
  const json past_i64 = json::parse("9223372036854775808");
  const json past_u32 = json::parse("4294967296");
  static const std::map<std::string, Values> kTypes = {
      {"text", {{"x", ""}, {7, nullptr, true, json::array()}}},
      {"text?", {{"x", nullptr, kMissing}, {7, true}}},
      {"bool", {{true, false}, {"true", nullptr, 1}}},
      {"bool?", {{true, nullptr, kMissing}, {"true", 1}}},
      {"u8", {{1, 0, 255}, {256, -1, 1.5, "1", nullptr}}},
      {"u32", {{1, 4294967295u}, {past_u32, -1, 1.5, nullptr}}},
      {"u64", {{1, big_u64}, {-1, 1.5, "1", nullptr}}},
      {"i64", {{1, -1, INT64_MIN, INT64_MAX}, {past_i64, 1.5, "1", nullptr}}},
      {"i64?", {{1, -1, nullptr, kMissing}, {past_i64, 1.5, "1"}}},
      {"number?", {{1.5, 300, -2, nullptr, kMissing}, {"1", true}}},
      {"list", {{json::array({"x"}), json::array()}, {"x", json::array({7}), nullptr}}},
      {"any", {{json::object({{"a", 1}}), nullptr, 7}, {kMissing}}},
      // Records and value sets with a valid value of their own where the
      // table has an argument after them.
      {"WidgetKind", {{"tasks"}, {7, "desk"}}},
      {"Permission", {{"notifications"}, {7, "everything"}}},
      {"sound", {{"bell"}, {7, "gong"}}},
      {"PillStyle", {{json::object()}, {7}}},
      {"MusicTrack",
       {{json{{"videoId", "dQw4w9WgXcQ"}, {"title", "t"}, {"artist", "a"}, {"artUrl", nullptr}, {"durationMs", nullptr}}},
        {7, json::object()}}},
  };
  if (auto it = kTypes.find(type); it != kTypes.end()) return it->second;
  // Any other record or value set: a number is none of them.
  return {{}, {7}};
}

struct Arg {
  std::string key;
  std::string type;
};

std::vector<Arg> args_of(const Row& row) {
  std::vector<Arg> out;
  std::string text = row.args;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const size_t colon = word.find(':');
    out.push_back({word.substr(0, colon), word.substr(colon + 1)});
    at = end + 1;
  }
  return out;
}

TEST(CommandTable, TheRowsAreTheTablesNamesAndModes) {
  const CommandRows areas[] = {
      shell_commands(),      tasks_commands(),        notes_commands(),  stats_commands(),
      board_commands(),      timer_commands(),        alarms_commands(), appearance_commands(),
      media_commands(),      music_commands(),        updater_commands(), plugin_command_rows(),
      agent_command_rows(),
  };
  CommandTable table;  // aborts on a repeated name or one of a wrong length
  std::map<std::string, CommandMode> rows;
  for (const CommandRows& area : areas) {
    table.add(area);
    for (const CommandSpec& entry : area) rows[std::string(entry.name)] = entry.mode;
  }
  std::map<std::string, CommandMode> expected;
  for (const Row& row : kTable) expected[row.name] = row.mode == Mode::Main ? CommandMode::Sync : CommandMode::Async;
  ASSERT_EQ(std::size(kTable), 139u);
  ASSERT_EQ(expected.size(), 139u);
  EXPECT_EQ(table.size(), 139u);
  for (const auto& [name, mode] : expected) {
    auto it = rows.find(name);
    if (it == rows.end()) {
      ADD_FAILURE() << "no row " << name;
    } else {
      EXPECT_EQ(it->second == CommandMode::Sync, mode == CommandMode::Sync) << name;
    }
  }
  for (const auto& [name, mode] : rows) EXPECT_TRUE(expected.count(name)) << "a row not in the table: " << name;
}

class CommandArguments : public ::testing::Test {
 protected:
  // The page's call with `args`; the rejection text, or "" when the call was
  // not refused by its arguments.
  std::string refusal(const std::string& name, const json& args) {
    const json answer = page_.invoke(name, args);
    if (answer.value("ok", true) || !answer["error"].is_string()) return "";
    return answer["error"].get<std::string>();
  }
  static std::string names(const std::string& key, const std::string& name) {
    return "invalid args `" + key + "` for command `" + name + "`: ";
  }

  testing::RunningApp app_;
  testing::PageCalls page_{app_};
};

TEST_F(CommandArguments, EveryArgumentIsReadByItsKeyInOrderAndByItsType) {
  for (const Row& row : kTable) {
    const std::vector<Arg> args = args_of(row);
    for (size_t i = 0; i < args.size(); ++i) {
      // The arguments before the one under test, with accepted values.
      json before = json::object();
      for (size_t j = 0; j < i; ++j) {
        const Values v = values_of(args[j].type);
        ASSERT_FALSE(v.accepted.empty()) << row.name << ": no valid " << args[j].type;
        if (v.accepted.front() != kMissing) before[args[j].key] = v.accepted.front();
      }
      const Values values = values_of(args[i].type);
      auto with = [&](const json& value) {
        json call = before;
        if (value != kMissing) call[args[i].key] = value;
        return call;
      };
      // Refused values end the call at this argument.
      for (const json& value : values.refused) {
        EXPECT_THAT(refusal(row.name, with(value)), StartsWith(names(args[i].key, row.name)))
            << row.name << " " << args[i].key << " = " << value.dump();
      }
      // Accepted values let the reading go on to the next argument, which is
      // then refused (the last argument has no next one: its work would run).
      if (i + 1 == args.size()) continue;
      const Arg& next = args[i + 1];
      const json next_refused = values_of(next.type).refused.front();
      for (const json& value : values.accepted) {
        json call = with(value);
        if (next_refused != kMissing) call[next.key] = next_refused;
        EXPECT_THAT(refusal(row.name, call), StartsWith(names(next.key, row.name)))
            << row.name << " " << args[i].key << " = " << value.dump();
      }
    }
  }
  EXPECT_FALSE(app_.process().wait(std::chrono::milliseconds(0))) << "the app ended";
}

}  // namespace
}  // namespace tobri::desktop
