// Reading a file at a path the user or a plug-in chose, and the app's own
// small files in its folders (keys, ids, tokens, version and entry files),
// which anything may have replaced. Such a path may name a FIFO, a device or
// a folder as well as a file: it is opened without blocking and read only
// when it is a regular file, so no thread ever waits for a writer that may
// never come, and never past the caller's limit.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "framework/types.h"

namespace tobri::fw {

struct ChosenFileError {
  enum class Kind {
    Missing,     // nothing at the path
    NotAFile,    // a folder ("Is a directory"), FIFO, socket or device ("not a regular file")
    TooLarge,    // longer than the caller's limit
    Unreadable,  // any other failure; `message` is the system's text
  };
  Kind kind = Kind::Unreadable;
  std::string message;
};

// Opens the regular file at `path` (links followed) for reading without
// blocking; the descriptor (close-on-exec), which the caller closes.
Expected<int, ChosenFileError> open_chosen_file(const std::filesystem::path& path);

// Opens the regular file at `relative` beneath the folder open at the
// descriptor `folder` (an O_PATH descriptor will do; it stays open) as
// open_chosen_file does, through no link: `relative` is a path already
// resolved (no link, "." or ".." in it), so a link put in the place of any of
// its parts meanwhile is refused (Missing) rather than followed out of the
// folder. The folder is the one the caller opened, whatever has taken its
// path since.
Expected<int, ChosenFileError> open_chosen_file_at(int folder, const std::filesystem::path& relative);

// The whole regular file at `path`, at most `max_bytes` long: its size is
// checked before it is read, and one byte past the limit is read to see a
// file that grew meanwhile.
Expected<std::string, ChosenFileError> read_chosen_file(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tobri::fw
