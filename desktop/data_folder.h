// The data folder holds the user's notes and tasks: only the user may enter
// it, and the database's files are the user's alone, on a new install and on
// an existing one alike.
#pragma once

#include <filesystem>
#include <system_error>

namespace tobri::desktop {

inline constexpr std::filesystem::perms kPrivateFolder = std::filesystem::perms::owner_all;  // 0700
inline constexpr std::filesystem::perms kPrivateFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;  // 0600

// Gives the folder itself mode 0700.
std::error_code make_folder_private(const std::filesystem::path& dir);

// The database's files, before the database is opened: creates tobri.db with
// mode 0600 when there is none (SQLite then gives its -wal and -shm files
// the same mode), and gives every regular file of the folder whose name
// begins with "tobri.db" (the database, its -wal and -shm, the copies taken
// before a migration) mode 0600. Links are never followed. Answers the first
// failure; the other files are still seen to.
std::error_code keep_database_private(const std::filesystem::path& dir);

}  // namespace tobri::desktop
