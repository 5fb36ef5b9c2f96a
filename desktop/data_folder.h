// The data folder holds the user's notes and tasks: only the user may enter
// it, and the database's files are the user's alone, on a new install and on
// an existing one alike.
#pragma once

#include <chrono>
#include <filesystem>
#include <system_error>
#include <variant>

namespace tobri::desktop {

inline constexpr std::filesystem::perms kPrivateFolder = std::filesystem::perms::owner_all;  // 0700
inline constexpr std::filesystem::perms kPrivateFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;  // 0600

// Gives the folder itself mode 0700.
std::error_code make_folder_private(const std::filesystem::path& dir);

// The database's files: before the first connection (`connected` false)
// creates tobri.db with mode 0600 when there is none (SQLite then gives its
// -wal and -shm files the same mode) and changes nothing that exists, so a
// database the open refuses is left as it was; once the database was taken
// (`connected` true) gives every regular file of the folder whose name begins
// with "tobri.db" (the database, its -wal and -shm, the copies taken before a
// migration) mode 0600, by path: no file of the database is opened, so a
// connection of this process keeps its locks. Links are never followed.
// Answers the first failure; the other files are still seen to.
std::error_code keep_database_private(const std::filesystem::path& dir, bool connected);

// The data folder's own lock, which keeps one app per data folder whatever
// became of the runtime folder: an flock on the folder's own descriptor,
// which cannot vanish while the folder holds the store (a lock on a file in
// it would be lost with the file), held until the process ends (its
// descriptor is never closed). The holder writes the runtime folder it
// listens in into "tobri.lock" in the folder for a later start to reach it.
// A lock held by another process is waited for at most `wait`.
struct DataFolderLocked {};
// Another process holds the lock; the runtime folder it wrote (empty when it
// wrote none yet, the file is gone, or it holds something else).
struct DataFolderInUse {
  std::filesystem::path runtime_dir;
};
std::variant<DataFolderLocked, DataFolderInUse, std::error_code> lock_data_folder(
    const std::filesystem::path& dir, const std::filesystem::path& runtime_dir,
    std::chrono::milliseconds wait = std::chrono::milliseconds(0));

}  // namespace tobri::desktop
