// Picked files: the accept list, the open-file dialog with the panel held
// open, the records of the picks, and reading a picked file back.
#include "desktop/plugins/files.h"

#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/base/text.h"
#include "core/base/ulid.h"
#include "core/core_state.h"
#include "desktop/plugins/host.h"
#include "desktop/shell/shell.h"
#include "framework/chosen_file.h"
#include "framework/dialogs.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using core::plugins::PickedFile;

// This limit and kMaxReadBytes are also spelled out in error messages below ("at most 20", "5
// MB"); change them together.
constexpr std::size_t kMaxFileTypes = 20;
// Counted after the leading dots are removed.
constexpr std::size_t kMaxExtensionBytes = 10;
// Applies to each plug-in separately.
constexpr std::size_t kKeptPicks = 100;
// 5 × 1024 × 1024. A file of exactly this size is still read.
constexpr std::uintmax_t kMaxReadBytes = 5'242'880;

// Strips leading dots and lowercases: ".PNG" and "..png" both give "png". Nothing but dots, more
// than 10 bytes, or a character other than an ASCII letter or digit gives nullopt, so "tar.gz" is
// refused for its inner dot.
std::optional<std::string> normalize_file_type(const std::string& entry) {
  std::string_view rest(entry);
  while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (rest.empty() || rest.size() > kMaxExtensionBytes) return std::nullopt;
  std::string out;
  for (const char c : rest) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return std::nullopt;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Holds the panel open while a dialog is up; pins it open afterwards when the
// user chose something while it was expanded.
class PanelHold {
 public:
  // A null controller is allowed and turns the whole object into a no-op.
  explicit PanelHold(std::shared_ptr<ShellController> controller) : controller_(std::move(controller)) {
    // A count and not a flag, so that overlapping dialogs each keep their own hold.
    if (controller_) controller_->hold.fetch_add(1);
  }
  ~PanelHold() {
    if (controller_) controller_->hold.fetch_sub(1);
  }
  // A copy would lower the count a second time for a single raise.
  PanelHold(const PanelHold&) = delete;
  PanelHold& operator=(const PanelHold&) = delete;

  void chosen() {
    if (!controller_) return;
    bool expanded = false;
    {
      std::lock_guard lock(controller_->mutex());
      // Read under the controller's mutex, which is released before set_shell_state is called.
      expanded = controller_->read_record().expanded;
    }
    if (expanded) set_shell_state(*controller_, kExpandedPinned);
  }

 private:
  std::shared_ptr<ShellController> controller_;
};

std::string base64(const std::string& bytes) {
  // Four characters for every started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. Five bytes need 4 × 2 + 1 = 9; the call returns 8, and the resize
  // drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// All or nothing: the first bad entry fails the whole list. Order and duplicates are kept, so
// {"PNG", ".png"} gives "png" twice.
Expected<std::vector<std::string>, std::string> normalize_file_types(const std::vector<std::string>& accept) {
  if (accept.size() > kMaxFileTypes) return unexpected(std::string("at most 20 file types"));
  std::vector<std::string> out;
  for (const std::string& entry : accept) {
    auto extension = normalize_file_type(entry);
    if (!extension) return unexpected("\"" + entry + "\" isn't a file type");
    out.push_back(std::move(*extension));
  }
  return out;
}

Expected<std::vector<PickedFile>, CommandError> pick_plugin_files(PluginHost& host, const std::string& plugin_id,
                                                                  const std::string& plugin_name,
                                                                  const std::vector<std::string>& extensions,
                                                                  bool multiple) {
  // Checked before the dialog, so a refused call never shows one.
  if (auto admitted = check_rate_limit(host, plugin_id, "pick", 3, 10); !admitted) {
    return unexpected(std::move(admitted).error());
  }
  fw::FileDialog dialog;
  dialog.title = "Choose a file for " + plugin_name;
  if (host.app.window("main")) dialog.parent = "main";
  // With no extensions the dialog gets no filter at all.
  if (!extensions.empty()) dialog.filters.push_back(fw::FileFilter{"Files", extensions});
  dialog.multiple = multiple;

  fw::PickedPaths picked;
  {
    // Covers just the dialog: the hold ends with this block, before any record is written.
    // chosen() runs inside it, so the panel is pinned while still held.
    PanelHold hold(host.app.try_state<ShellController>());
    auto shown = host.app.dialogs().pick_files(dialog);
    // A dialog that could not be shown is a failure, not a cancel.
    if (!shown) return unexpected(internal_error("pick files", shown.error().message));
    picked = std::move(shown).value();
    if (picked && !picked->empty()) hold.chosen();
  }
  std::vector<PickedFile> answer;
  // A cancel is a success with an empty list.
  if (!picked) return answer;
  auto& plugins = host.core->plugins;
  for (const fs::path& path : *picked) {
    if (path.empty()) continue;
    std::error_code ec;
    // A failure here doesn't stop the pick; the size is recorded as 0. It is only the size at
    // picking time, and read_picked_file measures again.
    const std::uintmax_t length = fs::file_size(path, ec);
    PickedFile record;
    record.plugin_id = plugin_id;
    // A file name can hold any bytes on some platforms, and nlohmann's dump() throws on invalid
    // UTF-8 by default.
    record.path = core::to_valid_utf8(path.string());
    record.name = core::to_valid_utf8(path.filename().string());
    record.size = ec ? 0 : static_cast<int64_t>(length);
    // Only success matters here, the loaded value isn't used. The dialog may have been open for
    // long, so the plug-in is looked up again before each record is added.
    if (auto loaded = plugins.load_plugin(plugin_id); !loaded) {
      return unexpected(command_error_from_core(std::move(loaded).error()));
    }
    // New for every pick, so the same file chosen twice has two records and two handles.
    record.handle = core::new_ulid();
    record.picked_at = plugins.clock().now_ms();
    if (auto added = plugins.store().file_add(record); !added) {
      return unexpected(command_error_from_core(std::move(added).error()));
    }
    auto listed = plugins.store().file_list(plugin_id);
    if (!listed) return unexpected(command_error_from_core(std::move(listed).error()));
    // Forgets everything past the first 100 in file_list's order, so that order decides which
    // picks survive. With 101 listed, only index 100 goes.
    for (std::size_t i = kKeptPicks; i < listed->size(); ++i) {
      if (auto forgot = plugins.store().file_forget(plugin_id, (*listed)[i].handle); !forgot) {
        return unexpected(command_error_from_core(std::move(forgot).error()));
      }
    }
    answer.push_back(std::move(record));
  }
  return answer;
}

// The path is left out on purpose of the result: a pick is known here by its handle, name and
// size.
nlohmann::json serialize_picked_files(const std::vector<PickedFile>& files) {
  nlohmann::json out = nlohmann::json::array();
  for (const PickedFile& f : files) out.push_back({{"handle", f.handle}, {"name", f.name}, {"size", f.size}});
  return out;
}

// The path is used only to reach the file. Messages and the returned content carry the name
// instead.
Expected<PickedFileContent, std::string> read_picked_file(const std::string& path, const std::string& name) {
  std::error_code ec;
  // Doesn't follow links, so a symbolic link is refused below as not a file, as are directories
  // and FIFOs.
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || status.type() == fs::file_type::not_found) return unexpected(name + " isn't there any more");
  if (status.type() != fs::file_type::regular) return unexpected(name + " isn't a file");
  const std::uintmax_t length = fs::file_size(path, ec);
  if (ec) return unexpected(name + " isn't there any more");
  // Turns a large file away before any of it is read.
  if (length > kMaxReadBytes) return unexpected(name + " is larger than 5 MB");
  // Checked again on the open file, which is never waited on: a FIFO put in
  // its place since is refused.
  auto read = fw::read_chosen_file(path, static_cast<std::size_t>(kMaxReadBytes));
  if (!read) {
    switch (read.error().kind) {
      case fw::ChosenFileError::Kind::Missing: return unexpected(name + " isn't there any more");
      case fw::ChosenFileError::Kind::NotAFile: return unexpected(name + " isn't a file");
      case fw::ChosenFileError::Kind::TooLarge: return unexpected(name + " is larger than 5 MB");
      // Leaves the switch for the general message after it. With no default case, compilers can
      // warn when a new kind is added.
      case fw::ChosenFileError::Kind::Unreadable: break;
    }
    return unexpected(name + " can't be read");
  }
  std::string bytes = std::move(read).value();
  PickedFileContent content;
  content.name = name;
  // Counts the file's own bytes, taken before they are moved out. For base64 it is smaller than
  // the data: 3 bytes become 4 characters.
  content.size = bytes.size();
  // Valid UTF-8 goes out unchanged, since a JSON string can hold it; anything else has to be
  // encoded.
  if (core::is_valid_utf8(bytes)) {
    content.data = std::move(bytes);
    content.encoding = "text";
  } else {
    content.data = base64(bytes);
    content.encoding = "base64";
  }
  return content;
}

nlohmann::json serialize_file_content(const PickedFileContent& c) {
  return {{"name", c.name}, {"size", c.size}, {"data", c.data}, {"encoding", c.encoding}};
}

}  // namespace tobri::desktop
