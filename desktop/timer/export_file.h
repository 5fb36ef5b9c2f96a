// Where an exported session history goes and how it is written: the first
// free name "<stem>.<ext>", "<stem> (2).<ext>", "<stem> (3).<ext>", … in the
// folder, and a write that never follows a symbolic link.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace tobri::desktop {

// The first candidate for which nothing is there: a file, a folder or a link
// (a dangling link counts as taken). A query that fails for another reason
// counts as free.
std::filesystem::path free_export_path(const std::filesystem::path& folder, std::string_view stem,
                                       std::string_view extension);

// Creates the file, or truncates it when it appeared meanwhile, and writes
// `bytes`; a symbolic link in its place is refused (ELOOP). Returns the
// system's error, or none. A failed write leaves what was written.
std::error_code write_export_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tobri::desktop
