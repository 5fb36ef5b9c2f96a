// The dialogs' shared rules (labels, filters, what an answer may be), the road
// to the backend's main-thread hooks, and start-up messages without an app.
#include "framework/dialogs.h"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "core/base/text.h"
#include "framework/app_core.h"

namespace tobri::fw {
namespace {

// Both dialog calls answer this once shut_down_ is set, so neither reaches the backend after the
// loop has ended.
Unexpected<Error> loop_closed() { return fail(ErrorCode::EventLoopClosed, "the event loop has ended"); }

// An extension as a file dialog's pattern "*.<extension>" can hold it.
bool is_valid_extension(const std::string& extension) {
  // The pattern brings its own dot: ".mp3" would turn into "*..mp3". Dots further in are fine, so
  // "tar.gz" passes.
  if (extension.empty() || extension.front() == '.') return false;
  for (const char c : extension) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the `<= 0x20` test
    // below, which would refuse every non-ASCII extension.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '/' || c == '*' || c == '?' || c == '[') return false;
  }
  return true;
}

// Copies the filters and stops at the first ill-formed one. Names are repaired to valid UTF-8,
// while extensions are kept byte for byte. An empty list is well-formed and stays empty.
Result<std::vector<FileFilter>> checked_filters(const std::vector<FileFilter>& filters) {
  std::vector<FileFilter> checked;
  for (const auto& filter : filters) {
    if (filter.name.empty()) return fail(ErrorCode::Other, "a file filter needs a name");
    if (filter.extensions.empty()) {
      return fail(ErrorCode::Other, fmt::format("the file filter `{}` has no extensions", filter.name));
    }
    for (const auto& extension : filter.extensions) {
      if (!is_valid_extension(extension)) {
        return fail(ErrorCode::Other,
                    fmt::format("`{}` is no file extension (the file filter `{}`)", extension, filter.name));
      }
    }
    checked.push_back(FileFilter{core::to_valid_utf8(filter.name), filter.extensions});
  }
  return checked;
}

std::mutex g_presenter_mutex;  // guards g_presenter
StartupMessagePresenter g_presenter;

}  // namespace

// --- AppCore ---------------------------------------------------------------------------------

Result<std::size_t> AppCore::show_message(const MessageDialog& dialog) {
  // The buttons start empty and are filled below, so that each label is checked before it is
  // copied.
  MessageDialog shown{core::to_valid_utf8(dialog.title), core::to_valid_utf8(dialog.message), dialog.kind, {}};
  for (const auto& label : dialog.buttons) {
    if (label.empty()) return fail(ErrorCode::Other, "a dialog button needs a label");
    shown.buttons.push_back(core::to_valid_utf8(label));
  }
  // From here on there is at least one button, so index 0 is a possible answer for every dialog.
  if (shown.buttons.empty()) shown.buttons.push_back("OK");
  // `shown` can be captured by reference because this call waits until the lambda has answered.
  return call_on_main<std::size_t>([this, &shown]() -> Result<std::size_t> {
    // Read inside the lambda, so on the main thread at the moment of showing and not when the
    // caller asked.
    if (shut_down_) return loop_closed();
    auto answer = backend_->show_message_impl(shown);
    // With two buttons 0 and 1 pass and 2 fails, so callers can index their labels with the
    // answer. A backend failure skips this test and is returned as it is.
    if (answer && *answer >= shown.buttons.size()) {
      return fail(ErrorCode::Other,
                  fmt::format("the dialog answered button {} of {}", *answer, shown.buttons.size()));
    }
    return answer;
  });
}

Result<PickedPaths> AppCore::pick_files(const FileDialog& dialog) {
  // Checked on the calling thread before anything is queued, and also for a folder dialog, which
  // ignores its filters.
  auto filters = checked_filters(dialog.filters);
  if (!filters) return unexpected(std::move(filters).error());
  FileDialog shown{core::to_valid_utf8(dialog.title), std::move(filters).value(), dialog.multiple, dialog.directory,
                   dialog.parent};
  return call_on_main<PickedPaths>([this, &shown]() -> Result<PickedPaths> {
    if (shut_down_) return loop_closed();
    // The owner is dropped when it has gone (or never was).
    if (shown.parent && !has_window(*shown.parent)) shown.parent.reset();
    auto answer = backend_->pick_files_impl(shown);
    // A failure and a cancel both pass through unchanged. Both must be ruled out before the double
    // dereference below.
    if (!answer || !answer->has_value()) return answer;
    const auto& paths = **answer;
    // An empty list counts as a cancel, so a caller that gets a list can rely on a first entry.
    if (paths.empty()) return PickedPaths{};
    if (!shown.multiple && paths.size() != 1) {
      return fail(ErrorCode::Other, fmt::format("the dialog answered {} entries for a single pick", paths.size()));
    }
    // One relative path fails the whole answer, and the absolute ones beside it are not returned.
    for (const auto& path : paths) {
      if (!path.is_absolute()) {
        return fail(ErrorCode::Other, fmt::format("the dialog answered a relative path `{}`", path.string()));
      }
    }
    return answer;
  });
}

// --- handles ---------------------------------------------------------------------------------

Dialogs AppHandle::dialogs() const { return Dialogs(*this); }

Result<std::size_t> Dialogs::show_message(const MessageDialog& dialog) const {
  return app_.core().show_message(dialog);
}
Result<PickedPaths> Dialogs::pick_files(const FileDialog& dialog) const { return app_.core().pick_files(dialog); }

// --- without an app ------------------------------------------------------------------------------

std::string message_text(const std::string& title, const std::string& message) {
  return title + "\n\n" + message + "\n";
}

Status show_startup_message(const std::string& title, const std::string& message) {
  StartupMessagePresenter presenter;
  {
    // Only the copy is made under the lock. The presenter may block until the user closes the
    // message, and a set_startup_message_presenter call would have to wait all that time.
    std::lock_guard lock(g_presenter_mutex);
    presenter = g_presenter;
  }
  // Stays Ok when no presenter is installed: writing to standard error then counts as having shown
  // the message.
  Status shown = Ok{};
  if (presenter) {
    // A presenter that throws a std::exception is treated like one that returns a failure, so the
    // text still gets written below.
    try {
      shown = presenter(title, message);
    } catch (const std::exception& e) {
      shown = fail(ErrorCode::Other, e.what());
    }
    if (shown) return shown;
  }
  std::fputs(message_text(title, message).c_str(), stderr);
  std::fflush(stderr);
  // Still the presenter's failure, if there was one, even though the text has been written by now.
  return shown;
}

// An empty function uninstalls the presenter, and later messages go straight to standard error.
void set_startup_message_presenter(StartupMessagePresenter presenter) {
  std::lock_guard lock(g_presenter_mutex);
  g_presenter = std::move(presenter);
}

}  // namespace tobri::fw
