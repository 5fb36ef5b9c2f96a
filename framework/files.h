// Small whole-file reads, writes and copies through descriptors that close on
// exec. The standard library's file streams and std::filesystem::copy_file
// open without O_CLOEXEC, so a child started meanwhile (a web process, a
// program the opener starts) would keep the file open; these are for the
// app's own files.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tobri::fw {

// The first `max_bytes` bytes of the regular file at `path` (all of it when
// shorter); none when it cannot be opened or read, or is no regular file.
// Opened as open_chosen_file opens (chosen_file.h): a FIFO, a device or a
// folder at the path is refused, never waited on.
std::optional<std::string> read_file_start(const std::filesystem::path& path, std::size_t max_bytes);

// Writes `bytes` to `path`, made with `mode` (before the umask) or emptied
// first; the error of the first step that failed, or none.
std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0666);

// Copies the regular file at `from` (anything else is not_supported) to `to`,
// made with `from`'s permissions or emptied first; the error of the first
// step that failed, or none.
std::error_code copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tobri::fw
