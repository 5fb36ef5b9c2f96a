// Chosen files: open with O_NONBLOCK, then fstat on the descriptor decides.
#include "framework/chosen_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tobri::fw {
namespace {

ChosenFileError system_error(int err) {
  return {err == ENOENT ? ChosenFileError::Kind::Missing : ChosenFileError::Kind::Unreadable, std::strerror(err)};
}

}  // namespace

Expected<int, ChosenFileError> open_chosen_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits until someone opens it to write.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return unexpected(system_error(errno));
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
