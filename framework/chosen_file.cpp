// Chosen files: open with O_NONBLOCK, then fstat on the descriptor decides.
#include "framework/chosen_file.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace tobri::fw {
namespace {

ChosenFileError system_error(int err) {
  return {err == ENOENT ? ChosenFileError::Kind::Missing : ChosenFileError::Kind::Unreadable, std::strerror(err)};
}

// Without O_NONBLOCK, opening a FIFO waits until someone opens it to write.
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Kernels before 5.6 have no openat2: `relative` is opened one part at a
// time, none of them followed when it is a link.
int open_walking(int dir, const std::filesystem::path& relative) {
  int at = dir;
  std::filesystem::path::iterator part = relative.begin();
  int fd = -1;
  while (part != relative.end()) {
    const std::string& name = part->native();
    const bool last = std::next(part) == relative.end();
    if (name.empty() || name == "." || name == "..") {
      errno = ENOENT;
      fd = -1;
    } else {
      fd = ::openat(at, name.c_str(), last ? kReadFlags | O_NOFOLLOW : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (at != dir) {
      const int err = errno;
      ::close(at);
      errno = err;
    }
    if (fd < 0 || last) return fd;
    at = fd;
    ++part;
  }
  errno = ENOENT;  // an empty path
  return -1;
}

// Opens `relative` beneath `dir`, through no link.
int open_beneath(int dir, const std::filesystem::path& relative) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kReadFlags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, dir, relative.c_str(), &how, sizeof how);
  if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
  return open_walking(dir, relative);
}

// The descriptor when it is a regular file; closed otherwise.
Expected<int, ChosenFileError> regular_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(system_error(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return unexpected(
        ChosenFileError{ChosenFileError::Kind::NotAFile, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"});
  }
  return fd;
}

}  // namespace

Expected<int, ChosenFileError> open_chosen_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), kReadFlags);
  if (fd < 0) return unexpected(system_error(errno));
  return regular_file(fd);
}

Expected<int, ChosenFileError> open_chosen_file_at(int folder, const std::filesystem::path& relative) {
  const int fd = open_beneath(folder, relative);
  const int err = errno;
  if (fd >= 0) return regular_file(fd);
  // A link where the path had none (ELOOP from openat2, or from O_NOFOLLOW on
  // the last part; ENOTDIR from a link to a folder on the way; EXDEV for a
  // way out): nothing at the resolved path any more.
  if (err == ELOOP || err == ENOTDIR || err == EXDEV) return unexpected(system_error(ENOENT));
  return unexpected(system_error(err));
}

Expected<std::string, ChosenFileError> read_chosen_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = open_chosen_file(path);
  if (!opened) return unexpected(std::move(opened).error());
  const int fd = *opened;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return unexpected(system_error(err));
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > max_bytes) {
    ::close(fd);
    return unexpected(ChosenFileError{ChosenFileError::Kind::TooLarge, "too large"});
  }
  // Room for what fstat saw, and then for growth up to one byte past the limit.
  std::string bytes(size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > max_bytes) break;
      bytes.resize(std::min(bytes.size() * 2, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return unexpected(system_error(err));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > max_bytes) return unexpected(ChosenFileError{ChosenFileError::Kind::TooLarge, "too large"});
  bytes.resize(filled);
  return bytes;
}

}  // namespace tobri::fw
