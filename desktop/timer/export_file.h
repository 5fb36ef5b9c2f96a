// Where an exported session history goes and how it is written: a new file
// under the first free name "<stem>.<ext>", "<stem> (2).<ext>",
// "<stem> (3).<ext>", … in the folder. The creation itself decides which name
// is free: the file is opened only if nothing is there yet, so an entry that
// appears under a name meanwhile (a file, or a link planted there) is never
// truncated or followed; the next name is tried instead.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "core/base/expected.h"

namespace tobri::desktop {

// How many names are tried before the export gives up (with EEXIST).
inline constexpr unsigned kExportNames = 10000;

// Creates the file under the first name at which nothing exists (a file, a
// folder, a link or a dangling link all take a name) and writes `bytes`.
// Answers the path written, or the system's error; a failed write leaves
// what was written. `before_open`, when given, is called with each name just
// before its creation is tried (tests plant entries there).
Expected<std::filesystem::path, std::error_code> write_new_export_file(
    const std::filesystem::path& folder, std::string_view stem, std::string_view extension, std::string_view bytes,
    const std::function<void(const std::filesystem::path&)>& before_open = {});

}  // namespace tobri::desktop
