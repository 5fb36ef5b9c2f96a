// What the headless backend's facilities keep in place of a screen: every
// dialog with its answer and the scripted answers still to come, every
// notification and its click, the clipboard's text, the URLs and paths
// opened. Each record is thread-safe: the main thread writes it, the control
// interface reads it (and scripts it) from the bridge's thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/dialogs.h"
#include "framework/notifications.h"
#include "framework/types.h"

namespace tobri::fw::headless {

// An answer scripted for a dialog still to come.
struct DialogAnswer {
  enum class Kind { Button, Files, Cancel };
  Kind kind = Kind::Cancel;
  std::size_t button = 0;          // Button
  std::vector<std::string> files;  // Files: absolute paths, at least one
};

// {"button": n}, {"files": [absolute paths]} or {"cancel": true}; the error
// says what is wrong.
Result<DialogAnswer> dialog_answer_from_json(const Json& json);
Json dialog_answer_json(const DialogAnswer& answer);

class DialogRecords {
 public:
  // Appends answers to the queue, where each dialog takes the first one;
  // returns how many wait there now.
  std::size_t script(std::vector<DialogAnswer> answers);
  // Records the dialog and answers it. Without a scripted answer a message
  // dialog answers button 0 and a file dialog is cancelled; a cancel answers
  // a message dialog's last button. An answer that does not fit the dialog
  // (a button it lacks, files for a message, several files for a single
  // pick, a button for a file dialog) makes the dialog fail.
  Result<std::size_t> answer_message(const MessageDialog& dialog);
  Result<PickedPaths> answer_files(const FileDialog& dialog);
  // {"dialogs": [...], "pending": [answers]} (see docs/headless.md).
  Json to_json() const;

 private:
  std::optional<DialogAnswer> take_answer();  // with mutex_ held
  void record(Json entry, const Json& answer, bool scripted);  // with mutex_ held

  mutable std::mutex mutex_;  // guards everything below
  std::deque<DialogAnswer> pending_;
  Json shown_ = Json::array();
};

class NotificationRecords {
 public:
  // Records a notification (its id is set); an active one with the same id
  // is replaced and becomes inactive.
  void record(const Notification& notification);
  enum class Click { Taken, NoSuchNotification, NoSuchAction };
  // A click on the active notification with that id: on the body (action
  // "") or on one of its actions. A click closes the notification, as
  // notification servers do.
  Click click(const std::string& id, const std::string& action);
  // {"notifications": [...]} in the order they were shown.
  Json to_json() const;

 private:
  struct Entry {
    Notification notification;
    bool active = true;                  // shown and not yet replaced or clicked
    std::optional<std::string> clicked;  // the action clicked; "" for the body
  };
  mutable std::mutex mutex_;  // guards entries_
  std::vector<Entry> entries_;
};

class ClipboardText {
 public:
  void set(std::string text);
  std::string get() const;

 private:
  mutable std::mutex mutex_;  // guards text_
  std::string text_;
};

class OpenedRecords {
 public:
  void add_url(const std::string& url);
  void add_path(const std::string& path);
  // {"opened": [{"kind": "url"|"path", "target": text}]}, oldest first.
  Json to_json() const;

 private:
  mutable std::mutex mutex_;  // guards opened_
  Json opened_ = Json::array();
};

}  // namespace tobri::fw::headless
