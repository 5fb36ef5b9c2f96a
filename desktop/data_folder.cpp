// Making the data folder and the database's files private.
#include "desktop/data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <thread>

#include "core/db/open.h"

namespace tobri::desktop {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

constexpr const char* kLockName = "tobri.lock";
// A runtime folder's path is far shorter; anything longer is not one.
constexpr std::size_t kMaxLockText = 4096;
constexpr auto kRetryEvery = std::chrono::milliseconds(20);

// The runtime folder the holder wrote into `path`, read without blocking and
// without following a link.
fs::path holder_runtime_dir(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string text(kMaxLockText + 1, '\0');
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, text.data(), text.size(), 0) : -1;
  ::close(fd);
  if (n <= 0 || static_cast<std::size_t>(n) > kMaxLockText) return {};
  text.resize(static_cast<std::size_t>(n));
  if (text.find('\0') != std::string::npos) return {};
  const fs::path dir(text);
  return dir.is_absolute() ? dir : fs::path();
}

// Gives the regular file at `path` mode 0600; a link or anything else is
// left alone. By path only: these are the database's files, and closing any
// descriptor of a file would drop every lock the process's connection holds
// on it.
std::error_code make_private_file(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? std::error_code() : last_error();
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) == static_cast<mode_t>(kPrivateFile)) return {};
  if (::chmod(path.c_str(), static_cast<mode_t>(kPrivateFile)) != 0) return last_error();
  return {};
}

}  // namespace

std::error_code make_folder_private(const fs::path& dir) {
  std::error_code error;
  fs::permissions(dir, kPrivateFolder, fs::perm_options::replace, error);
  return error;
}

std::error_code keep_database_private(const fs::path& dir, bool connected) {
  std::error_code first;
  const fs::path database = core::db::database_path(dir);
  if (!connected) {
    const int fd = ::open(database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(kPrivateFile));
    if (fd >= 0) {
      ::close(fd);
    } else if (errno != EEXIST) {
      first = last_error();
    }
    // What exists is seen to once the database was taken: one the app
    // refuses (a newer version's) stays as it was.
    return first;
  }
  const std::string prefix = database.filename().string();
  std::error_code listing;
  for (fs::directory_iterator it(dir, listing), end; !listing && it != end; it.increment(listing)) {
    if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
    if (auto error = make_private_file(it->path()); error && !first) first = error;
  }
  if (listing && !first) first = listing;
  return first;
}

std::variant<DataFolderLocked, DataFolderInUse, std::error_code> lock_data_folder(const fs::path& dir,
                                                                                  const fs::path& runtime_dir,
                                                                                  std::chrono::milliseconds wait) {
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return last_error();
  const auto give_up_at = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      const std::error_code error = last_error();
      ::close(folder);
      return error;
    }
    if (std::chrono::steady_clock::now() >= give_up_at) {
      ::close(folder);
      return DataFolderInUse{holder_runtime_dir(dir / kLockName)};
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
  // `folder` stays open, and with it the lock, until the process ends. The
  // runtime folder only helps a later start; the lock holds without it.
  const fs::path path = dir / kLockName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        static_cast<mode_t>(kPrivateFile));
  if (fd >= 0) {
    struct stat st {};
    const std::string text = runtime_dir.string();
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
    }
    ::close(fd);
  }
  return DataFolderLocked{};
}

}  // namespace tobri::desktop
