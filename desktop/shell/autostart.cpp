// Start at login through an XDG autostart entry.
#include "desktop/shell/autostart.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "core/core_state.h"
#include "desktop/ipc/error.h"
#include "framework/chosen_file.h"
#include "framework/files.h"
#include "framework/log.h"
#include "framework/tray.h"

namespace tobri::desktop {
namespace fs = std::filesystem;
namespace {

// Keeps start at login as one desktop entry file, and treats that file as the record of whether it
// is on. The entry's path and the executable's path flow through the quoting and text steps into
// an atomic write, and query_autostart_task reads the result back, so callers report what is on
// disk and not what they asked for. The setting kAutostartSetKey records something else: that the
// default was applied or a choice made, which stops a later start from bringing back an entry the
// user switched off. Both set_autostart and apply_autostart_default end by matching the tray's
// mark to the file.
constexpr std::string_view kAutostartLog = "tobri_desktop_lib::shell::autostart";

// The running executable's path.
Expected<std::string, std::string> executable_path() {
  std::error_code error;
  const fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return unexpected(error.message());
  return path.string();
}

// The entry's lines, trimmed of white space. An entry that cannot be read
// whole (not a regular file, longer than kMaxAutostartEntryBytes) is not
// hidden: it is there, and a start writes it anew.
bool entry_is_hidden(const fs::path& path) {
  auto text = fw::read_chosen_file(path, kMaxAutostartEntryBytes);
  if (!text) return false;
  std::istringstream lines(*text);
  std::string line;
  bool in_main_group = false;
  while (std::getline(lines, line)) {
    // getline keeps the carriage return of a CRLF file; left in place, neither "[Desktop Entry]"
    // nor "true" would match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Hidden counts in the main group only: the same key under another header, such as an
      // action's group, says nothing about the entry.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    // Splits at the first '='. A commented line such as "#Hidden=true" yields the key "#Hidden"
    // and so never matches below.
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto trim = [](std::string s) {
      const auto first = s.find_first_not_of(" \t");
      const auto last = s.find_last_not_of(" \t");
      return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
    };
    if (trim(line.substr(0, eq)) == "Hidden" && trim(line.substr(eq + 1)) == "true") return true;
  }
  return false;
}

// Writes `text` to `path` through a file beside it, renamed over it.
Status<std::string> write_atomically(const fs::path& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return unexpected(error.message());
  // In the same folder, so the rename stays within one file system and replaces the old entry in
  // one step. The process id keeps two running processes from sharing a temporary file, as in
  // ".tobri-galdrum.desktop.4242.tmp".
  const fs::path temp = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  // A true result means failure here, the reverse of the Status values used elsewhere.
  if (fw::write_whole_file(temp, text)) {
    fs::remove(temp, error);
    return unexpected(std::string("could not write the autostart entry"));
  }
  // Mode 0644, set ahead of the rename so that the entry appears with it. A failure does not stop
  // the write: the rename sets `error` anew.
  fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace, error);
  fs::rename(temp, path, error);
  if (error) {
    // A second error code, so that the clean-up cannot overwrite the rename's error, which is the
    // one reported.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return unexpected(error.message());
  }
  return Ok{};
}

// Stores "true" whether the user switched on or off: the key says that a choice was made, not
// which one.
void remember_choice(const fw::AppHandle& app) {
  auto core = app.try_state<core::Core>();
  if (core) (void)core->settings.put_setting(kAutostartSetKey, "true");
}

}  // namespace

std::optional<fs::path> autostart_entry_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value is not absolute, so it counts as unset and HOME is tried next.
  if (config != nullptr && fs::path(config).is_absolute()) return fs::path(config) / "autostart" / kAutostartEntryName;
  const char* home = std::getenv("HOME");
  if (home != nullptr && fs::path(home).is_absolute()) {
    return fs::path(home) / ".config" / "autostart" / kAutostartEntryName;
  }
  return std::nullopt;
}

std::optional<std::string> quoted_exec_argument(const std::string& path) {
  if (path.find_first_of("\n\r") != std::string::npos) return std::nullopt;
  // The quoting rule inside the double quotes, then the string rule over the
  // whole value (a backslash doubled), then field codes (% as %%).
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  // Runs over the finished quoted text, because the backslashes added above must be doubled too.
  // For /opt/a$b%c the first pass gives "/opt/a\$b%c" and this one "/opt/a\\$b%%c"; a single
  // backslash in the path ends up as four.
  for (const char c : quoted) {
    if (c == '\\') value += "\\\\";
    else if (c == '%') value += "%%";
    else value += c;
  }
  return value;
}

std::optional<std::string> autostart_entry_text(const std::string& path) {
  const auto exec = quoted_exec_argument(path);
  if (!exec) return std::nullopt;
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Tobri Galdrum\n"
      "Comment=Starts Tobri Galdrum when you sign in.\n"
      "Exec={}\n"
      "Icon={}\n"
      "Terminal=false\n"
      "StartupNotify=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      *exec, kAppIconName);
}

bool query_autostart_task() {
  const auto path = autostart_entry_path();
  if (!path) return false;
  std::error_code error;
  // A missing entry, a folder of that name and a failed check all count as off.
  if (!fs::is_regular_file(*path, error)) return false;
  return !entry_is_hidden(*path);
}

// Each check comes before the write, so a failed one leaves an existing entry untouched. The new
// text has no Hidden line, so writing over a hidden entry switches it on.
Status<std::string> create_autostart_task() {
  auto exe = executable_path();
  if (!exe) return unexpected(std::move(exe).error());
  const auto path = autostart_entry_path();
  if (!path) return unexpected(std::string("no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)"));
  const auto text = autostart_entry_text(*exe);
  if (!text) return unexpected(std::string("the executable's path holds a line break"));
  return write_atomically(*path, *text);
}

namespace {

Status<std::string> delete_autostart_task() {
  const auto path = autostart_entry_path();
  if (!path) return Ok{};
  std::error_code error;
  // Removing a file that is already gone is no error, so this succeeds then too.
  fs::remove(*path, error);
  if (error) return unexpected(error.message());
  return Ok{};
}

}  // namespace

void set_tray_autostart_mark(const fw::AppHandle& app, bool on) {
  // Until the tray has published its item there is no mark to set, which is normal while the
  // set-up applies the default.
  const auto item = app.try_state<TrayAutostartItem>();
  if (!item) return;
  (void)app.tray().set_checked(item->tray, item->item, on);
}

Expected<bool, std::string> set_autostart(const fw::AppHandle& app, bool on) {
  Status<std::string> outcome = Ok{};
  if (on) {
    outcome = create_autostart_task();
  } else if (query_autostart_task()) {
    outcome = delete_autostart_task();
  }
  // Remembered even when the change failed, so that the next start does not apply the default over
  // the user's choice.
  remember_choice(app);
  // Read back after a failure as well, so the tray shows the real state even when the caller gets
  // an error.
  const bool now = query_autostart_task();
  set_tray_autostart_mark(app, now);
  if (!outcome) return unexpected(std::move(outcome).error());
  return now;
}

void apply_autostart_default(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  bool need_default = false;
  // No stored value, or one other than "true", asks for the default. A failed read leaves
  // need_default false, so an unreadable setting cannot switch on what the user had switched off.
  if (auto stored = core->settings.get(kAutostartSetKey)) need_default = !*stored || **stored != "true";
  // An entry that is on is rewritten at each start, in case the executable has moved; one that is
  // off after a choice is left alone.
  if (need_default || query_autostart_task()) {
    if (auto created = create_autostart_task(); !created) {
      log::warn(kAutostartLog, "could not enable start at login: {}", created.error());
    } else if (need_default) {
      // Saved only once the entry is written, so a failed first attempt is made again at the next
      // start.
      if (auto stored = core->settings.put_setting(kAutostartSetKey, "true"); !stored) {
        log::warn(kAutostartLog, "could not save the start-at-login default: {}", stored.error().display());
      }
    }
  }
  set_tray_autostart_mark(app, query_autostart_task());
}

void start_autostart_default(const fw::AppHandle& app, const std::shared_ptr<core::Core>& core) {
  // Writing one small file takes no time worth a thread: done in place, so
  // the tray's check mark, made next, starts right.
  apply_autostart_default(app, core);
}

CommandResult shell_get_autostart(CommandCall& /*call*/) { return Json(query_autostart_task()); }

CommandResult shell_set_autostart(CommandCall& call) {
  const bool enabled = call.boolean("enabled");
  auto changed = set_autostart(call.app(), enabled);
  if (!changed) return unexpected(internal_error("start at login", changed.error()));
  return Json(*changed);
}

}  // namespace tobri::desktop
