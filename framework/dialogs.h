// Native dialogs: a message box that blocks until it is closed and answers the
// button pressed, and the open-file dialog. Reached as `app.dialogs()`; for a
// process that has no app (a failed build) there is show_startup_message.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;  // may hold line breaks
  MessageKind kind = MessageKind::Info;
  // The button labels, left to right; none: one button "OK". A dialog closed
  // without a button (Escape, the close box) answers the last button, so the
  // button that means "no" goes last.
  std::vector<std::string> buttons;
};

struct FileFilter {
  std::string name;                     // "Audio"
  std::vector<std::string> extensions;  // without the dot: "mp3", "tar.gz"
};

struct FileDialog {
  std::string title;
  std::vector<FileFilter> filters;  // none: every file; ignored when picking folders
  bool multiple = false;            // several entries may be chosen
  bool directory = false;           // folders rather than files
  // The label of the window the dialog belongs to; it is shown without an
  // owner when no window has that label.
  std::optional<std::string> parent;
};

// The chosen entries in the order the dialog gave them; none when cancelled.
using PickedPaths = std::optional<std::vector<std::filesystem::path>>;

// The dialogs of an application. Every call may come from any thread: the
// dialog is shown on the main thread (inline when called there, else queued
// and waited for) and the caller blocks until it closes. Do not call from a
// thread the main thread is waiting for.
class Dialogs {
 public:
  explicit Dialogs(AppHandle app) : app_(std::move(app)) {}

  // The index of the button pressed. Fails when the dialog cannot be shown,
  // when a button label is empty, or with EventLoopClosed once the loop has ended.
  Result<std::size_t> show_message(const MessageDialog& dialog) const;
  // The chosen paths (absolute), or none when the user cancelled. A single
  // pick answers exactly one path. Fails when the dialog cannot be shown or a
  // filter is ill-formed (no name, no extension, an extension that is empty,
  // starts with "." or holds "/", "*", "?", "[" or white space).
  Result<PickedPaths> pick_files(const FileDialog& dialog) const;

 private:
  AppHandle app_;
};

// The text form of a message: the title, a blank line and the message, ended
// by a line break. What the headless backend and a process without a display
// write to standard error.
std::string message_text(const std::string& title, const std::string& message);

// Shows a message without an application, for a start that failed before
// there was one. Blocks until the message is closed. Uses the presenter
// installed below; without one, or when it fails, the text goes to standard
// error. Answers the presenter's failure so the caller can log it.
Status show_startup_message(const std::string& title, const std::string& message);

// What shows a start-up message on a display (a GTK message box, say).
// Installed by the program's entry before it builds the app; any thread.
using StartupMessagePresenter = std::function<Status(const std::string& title, const std::string& message)>;
void set_startup_message_presenter(StartupMessagePresenter presenter);

}  // namespace tobri::fw
