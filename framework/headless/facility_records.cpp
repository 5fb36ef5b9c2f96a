// The headless facilities' records and how a scripted answer meets a dialog.
#include "framework/headless/facility_records.h"
#include "core/json/convert.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

namespace tobri::fw::headless {
namespace {

// Answers dialogs from a scripted queue and keeps in-memory records of dialogs, notifications,
// clipboard text and opened targets, most of them readable as JSON. A dialog call takes the next
// scripted answer, checks it against the dialog, records the outcome and returns it, all under one
// lock, so the log keeps the order in which answers were used. The helpers take_answer and record
// run with that lock already held.
const char* kind_name(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return "info";
    case MessageKind::Warning:
      return "warning";
    case MessageKind::Error:
      return "error";
  }
  return "info";
}

// Button 3 for a dialog with two buttons reads: the scripted answer {"button":3} does not fit a
// dialog with 2 button(s).
Unexpected<Error> misfit(const DialogAnswer& answer, const std::string& dialog) {
  return fail(ErrorCode::Other,
              fmt::format("the scripted answer {} does not fit {}", dialog_answer_json(answer).dump(), dialog));
}

}  // namespace

// --- scripted answers ----------------------------------------------------------------------------

Result<DialogAnswer> dialog_answer_from_json(const Json& json) {
  const auto wrong = [] {
    return fail(ErrorCode::Other,
                "an answer is {\"button\": n}, {\"files\": [absolute paths]} or {\"cancel\": true}");
  };
  // Exactly one key is allowed, so an answer naming both a button and files is refused, and the
  // order of the lookups below does not matter.
  if (!json.is_object() || json.size() != 1) return wrong();
  DialogAnswer answer;
  if (const auto it = json.find("button"); it != json.end()) {
    // The JSON parser stores whole numbers from 0 up as unsigned, so -1, 1.0 and text all fail
    // here.
    if (!it->is_number_unsigned()) return fail(ErrorCode::Other, "`button` must be a non-negative integer");
    answer.kind = DialogAnswer::Kind::Button;
    answer.button = it->get<std::size_t>();
    return answer;
  }
  if (const auto it = json.find("files"); it != json.end()) {
    if (!it->is_array() || it->empty()) {
      return fail(ErrorCode::Other, "`files` must be a list of one or more absolute paths");
    }
    for (const auto& file : *it) {
      // The type is checked first because reading a non-string as a string would throw. One bad
      // entry refuses the whole list.
      if (!file.is_string() || !std::filesystem::path(file.get<std::string>()).is_absolute()) {
        return fail(ErrorCode::Other, fmt::format("`files` must hold absolute paths, not {}", file.dump()));
      }
      answer.files.push_back(file.get<std::string>());
    }
    answer.kind = DialogAnswer::Kind::Files;
    return answer;
  }
  if (const auto it = json.find("cancel"); it != json.end()) {
    if (*it != true) return fail(ErrorCode::Other, "`cancel` must be true");
    answer.kind = DialogAnswer::Kind::Cancel;
    return answer;
  }
  return wrong();
}

Json dialog_answer_json(const DialogAnswer& answer) {
  switch (answer.kind) {
    case DialogAnswer::Kind::Button:
      return Json{{"button", answer.button}};
    case DialogAnswer::Kind::Files:
      return Json{{"files", answer.files}};
    case DialogAnswer::Kind::Cancel:
      return Json{{"cancel", true}};
  }
  return Json{{"cancel", true}};
}

// --- dialogs --------------------------------------------------------------------------------------

std::size_t DialogRecords::script(std::vector<DialogAnswer> answers) {
  std::lock_guard lock(mutex_);
  for (auto& answer : answers) pending_.push_back(std::move(answer));
  // Counts answers left from earlier calls too: two waiting and three added give 5.
  return pending_.size();
}

// Takes the oldest answer first and does not lock: the caller holds mutex_, and locking it again
// would deadlock.
std::optional<DialogAnswer> DialogRecords::take_answer() {
  if (pending_.empty()) return std::nullopt;
  auto answer = std::move(pending_.front());
  pending_.pop_front();
  return answer;
}

void DialogRecords::record(Json entry, const Json& answer, bool scripted) {
  // Read before the push, so the first dialog gets 1.
  entry["seq"] = shown_.size() + 1;
  entry["answer"] = answer;
  entry["scripted"] = scripted;
  shown_.push_back(std::move(entry));
}

Result<std::size_t> DialogRecords::answer_message(const MessageDialog& dialog) {
  std::lock_guard lock(mutex_);
  // Removed from the queue even when it turns out not to fit; the next dialog then gets the next
  // answer.
  const auto scripted = take_answer();
  // Without a script the dialog is answered with button 0.
  Result<std::size_t> answer = std::size_t{0};
  if (scripted) {
    switch (scripted->kind) {
      case DialogAnswer::Kind::Button:
        // Indexes count from 0: with two buttons, 0 and 1 fit and 2 does not.
        if (scripted->button < dialog.buttons.size()) {
          answer = scripted->button;
        } else {
          answer = misfit(*scripted, fmt::format("a dialog with {} button(s)", dialog.buttons.size()));
        }
        break;
      case DialogAnswer::Kind::Cancel:
        // Cancel picks the last button, index 2 of three. Without buttons it gives 0, because
        // size() - 1 would wrap around.
        answer = dialog.buttons.empty() ? 0 : dialog.buttons.size() - 1;
        break;
      case DialogAnswer::Kind::Files:
        answer = misfit(*scripted, "a message dialog");
        break;
    }
  }
  record(Json{{"type", "message"},
              {"title", dialog.title},
              {"message", dialog.message},
              {"kind", kind_name(dialog.kind)},
              {"buttons", dialog.buttons}},
         answer ? Json{{"button", *answer}} : Json{{"error", answer.error().message}}, scripted.has_value());
  return answer;
}

Result<PickedPaths> DialogRecords::answer_files(const FileDialog& dialog) {
  std::lock_guard lock(mutex_);
  const auto scripted = take_answer();
  // An empty pick stands for cancel, so a file dialog without a script counts as cancelled, unlike
  // a message dialog, which gets its first button.
  Result<PickedPaths> answer = PickedPaths{};
  if (scripted) {
    switch (scripted->kind) {
      case DialogAnswer::Kind::Files:
        if (!dialog.multiple && scripted->files.size() > 1) {
          answer = misfit(*scripted, "a single pick");
        } else {
          answer = PickedPaths(std::vector<std::filesystem::path>(scripted->files.begin(), scripted->files.end()));
        }
        break;
      case DialogAnswer::Kind::Cancel:
        break;
      case DialogAnswer::Kind::Button:
        answer = misfit(*scripted, "a file dialog");
        break;
    }
  }
  Json filters = Json::array();
  for (const auto& filter : dialog.filters) {
    filters.push_back(Json{{"name", filter.name}, {"extensions", filter.extensions}});
  }
  Json answered;
  // Two layers are told apart: first whether the answer failed, then whether it holds paths. The
  // order matters, since a failed answer has no inner value to look at.
  if (!answer) {
    answered = Json{{"error", answer.error().message}};
  } else if (!answer->has_value()) {
    answered = Json{{"cancel", true}};
  } else {
    Json files = Json::array();
    for (const auto& path : **answer) files.push_back(path.string());
    answered = Json{{"files", std::move(files)}};
  }
  record(Json{{"type", "files"},
              {"title", dialog.title},
              {"filters", std::move(filters)},
              {"multiple", dialog.multiple},
              {"directory", dialog.directory},
              {"parent", json::or_null(dialog.parent)}},
         answered, scripted.has_value());
  return answer;
}

Json DialogRecords::to_json() const {
  std::lock_guard lock(mutex_);
  Json pending = Json::array();
  for (const auto& answer : pending_) pending.push_back(dialog_answer_json(answer));
  return Json{{"dialogs", shown_}, {"pending", std::move(pending)}};
}

// --- notifications -------------------------------------------------------------------------------

void NotificationRecords::record(const Notification& notification) {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) {
    // The replaced entry stays in the list but can no longer be clicked, which leaves at most one
    // active entry per id.
    if (entry.notification.id == notification.id) entry.active = false;
  }
  entries_.push_back(Entry{notification, true, std::nullopt});
}

NotificationRecords::Click NotificationRecords::click(const std::string& id, const std::string& action) {
  std::lock_guard lock(mutex_);
  for (auto& entry : entries_) {
    if (!entry.active || entry.notification.id != id) continue;
    if (!action.empty()) {
      const auto& actions = entry.notification.actions;
      const bool known =
          std::any_of(actions.begin(), actions.end(), [&](const NotificationAction& a) { return a.id == action; });
      // Returns before the entry changes, so it stays active and can still be clicked with a known
      // action.
      if (!known) return Click::NoSuchAction;
    }
    // A second click on the same id finds no active entry and gives NoSuchNotification.
    entry.active = false;
    // Set even when `action` is empty, so a click without an action still differs from no click,
    // which leaves nullopt.
    entry.clicked = action;
    return Click::Taken;
  }
  return Click::NoSuchNotification;
}

Json NotificationRecords::to_json() const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const auto& entry = entries_[i];
    Json actions = Json::array();
    for (const auto& action : entry.notification.actions) {
      actions.push_back(Json{{"id", action.id}, {"label", action.label}});
    }
    list.push_back(Json{{"seq", i + 1},
                        {"id", entry.notification.id.value_or("")},
                        {"title", entry.notification.title},
                        {"body", entry.notification.body},
                        {"actions", std::move(actions)},
                        {"silent", entry.notification.silent},
                        {"active", entry.active},
                        {"clicked", json::or_null(entry.clicked)}});
  }
  return Json{{"notifications", std::move(list)}};
}

// --- clipboard and opener ------------------------------------------------------------------------

void ClipboardText::set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::string ClipboardText::get() const {
  std::lock_guard lock(mutex_);
  // The copy is made before the lock is released, so a later set cannot change what the caller
  // got.
  return text_;
}

void OpenedRecords::add_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  // URLs and paths share one list, so their order relative to each other is kept.
  opened_.push_back(Json{{"kind", "url"}, {"target", url}});
}

void OpenedRecords::add_path(const std::string& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back(Json{{"kind", "path"}, {"target", path}});
}

Json OpenedRecords::to_json() const {
  std::lock_guard lock(mutex_);
  return Json{{"opened", opened_}};
}

}  // namespace tobri::fw::headless
