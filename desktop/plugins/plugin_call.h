// The "call" argument of plugins_call: what a plug-in frame asks of the host,
// as the panel page relays it. One object tagged by "method" (one of the 31
// kinds below, in their fixed order), the kind's members beside the tag.
//
// Reading checks shape and type only; every limit and every check of content
// belongs to the dispatcher. A call that cannot be read is refused with the
// JSON reader's text and reaches nothing else.
//
// A call is read in ascending byte order of its member names, each name once
// (the last value of a name given twice), nested objects alike. The members
// that take any JSON value (storageSet's "value", serviceCall's "args",
// serviceEmit's "data") may be as large as the page's message: they are
// taken over from the argument as they are, never copied into the typed
// reader's tree.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/alarms/alarm.h"
#include "core/json/read.h"
#include "core/plugins/storage_service.h"
#include "framework/media_session.h"

namespace tobri::desktop {

enum class CallMethod : uint8_t {
  StorageGet,
  StorageSet,
  StorageDelete,
  StorageKeys,
  PillSet,
  PillClear,
  OpenUrl,
  NetFetch,
  Notify,
  Peek,
  ClipboardWrite,
  ClipboardRead,
  LocationGet,
  FilesPick,
  FilesRead,
  MediaGet,
  MediaControl,
  TimerGet,
  TasksList,
  TasksAdd,
  TasksComplete,
  AudioPlaying,
  AlarmSet,
  AlarmCancel,
  AlarmList,
  SettingsGet,
  SettingsOpen,
  StatsRecord,
  ServiceCall,
  ServiceAvailable,
  ServiceEmit,
};
inline constexpr std::size_t kCallMethods = 31;

// The "method" text of a kind ("storageGet", ...).
std::string_view call_method_name(CallMethod method);

enum class StorageScope : uint8_t { Widget, Plugin };

// A network request as the plug-in wrote it.
struct FetchRequest {
  std::string url;
  std::optional<std::string> method;
  std::map<std::string, std::string> headers;  // by name, byte order
  std::optional<std::string> body;
};

// One read call. Only the members of its kind are filled; the others keep
// their empty values.
struct PluginCall {
  CallMethod method = CallMethod::StorageGet;

  StorageScope scope = StorageScope::Widget;
  std::string key;            // storage kinds, alarmCancel
  nlohmann::ordered_json value;  // storageSet (null is a value); objects in name order unless too long to store
  core::plugins::PillInput claim;
  std::string url;            // openUrl
  FetchRequest request;       // netFetch
  std::string title;          // notify, peek, tasksAdd
  std::string body;           // notify
  std::optional<std::string> detail;  // peek
  std::optional<std::string> icon;    // peek
  std::string text;           // clipboardWrite
  std::vector<std::string> accept;    // filesPick
  bool multiple = false;              // filesPick
  std::string handle;         // filesRead
  fw::MediaAction action = fw::MediaAction::PlayPause;
  std::string day;            // tasksList, tasksAdd, statsRecord
  std::string id;             // tasksComplete
  bool playing = false;       // audioPlaying
  core::alarms::AlarmInput alarm;
  std::string metric;         // statsRecord
  double number = 0;          // statsRecord's "value"
  std::string service;        // serviceCall, serviceAvailable
  std::string name;           // serviceCall, serviceEmit
  nlohmann::json args;        // serviceCall (null when absent)
  std::string today;          // serviceCall
  std::string event;          // serviceEmit
  nlohmann::json data;        // serviceEmit (null when absent)
};

// Reads the value of the "call" argument, which it takes over. The refusal is
// the reader's text ("unknown variant `nope`, expected one of `storageGet`,
// ...").
json::Result<PluginCall> read_plugin_call(nlohmann::ordered_json call);

// "playPause", "next" or "previous".
std::string_view media_action_name(fw::MediaAction action);

}  // namespace tobri::desktop
