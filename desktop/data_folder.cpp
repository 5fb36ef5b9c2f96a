// Making the data folder and the database's files private.
#include "desktop/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/db/open.h"

namespace tobri::desktop {
namespace fs = std::filesystem;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// Gives the regular file at `path` mode 0600; a link or anything else is
// left alone.
std::error_code make_private_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? std::error_code() : last_error();
  std::error_code error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = last_error();
  } else if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != static_cast<mode_t>(kPrivateFile)) {
    if (::fchmod(fd, static_cast<mode_t>(kPrivateFile)) != 0) error = last_error();
  }
  ::close(fd);
  return error;
}

}  // namespace

std::error_code make_folder_private(const fs::path& dir) {
  std::error_code error;
  fs::permissions(dir, kPrivateFolder, fs::perm_options::replace, error);
  return error;
}

std::error_code keep_database_private(const fs::path& dir) {
  std::error_code first;
  const fs::path database = core::db::database_path(dir);
  const int fd = ::open(database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(kPrivateFile));
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    first = last_error();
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

}  // namespace tobri::desktop
