// Whole-file reads, writes and copies on O_CLOEXEC descriptors.
#include "framework/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/chosen_file.h"

namespace tobri::fw {
namespace {

// Moves whole files through raw POSIX descriptors and reports failures as error codes, or as no
// value when reading. Writing and copying share write_all for the bytes and close_after for the
// end, so the first error wins and a failed step still closes its descriptor. The code is taken
// from errno right where a call fails, because a later system call, such as the close, may
// overwrite it.
std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes all of `bytes`; the error, or none.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // A write may take fewer bytes than offered: if 4 of 10 go out, the next turn offers the other
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Closes `fd`; `earlier` when set, else the close's own error.
std::error_code close_after(int fd, std::error_code earlier) {
  // Some file systems report a failed write only at close, so its result counts unless an earlier
  // error is already known.
  if (::close(fd) != 0 && !earlier) return last_error();
  return earlier;
}

}  // namespace

std::optional<std::string> read_file_start(const std::filesystem::path& path, std::size_t max_bytes) {
  auto opened = open_chosen_file(path);
  if (!opened) return std::nullopt;
  const int fd = *opened;
  std::string bytes;
  char buffer[8192];
  while (bytes.size() < max_bytes) {
    // The last read is cut to what is still allowed: with a limit of 10000 and a full first read
    // of 8192, the second asks for 1808.
    const std::size_t want = std::min(sizeof buffer, max_bytes - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // The mode applies only when the file is created; an existing file keeps its permissions.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, mode);
  if (fd < 0) return last_error();
  return close_after(fd, write_all(fd, bytes));
}

std::error_code copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without O_NONBLOCK, a FIFO put in the file's place would hold the open.
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return last_error();
  struct stat st {};
  if (::fstat(in, &st) != 0) return close_after(in, last_error());
  // The type is judged on the open descriptor, so the path can't change in between, and before the
  // target is opened, so a refused source neither creates nor empties it.
  if (!S_ISREG(st.st_mode)) return close_after(in, std::make_error_code(std::errc::not_supported));
  // The mask drops the file type bits and keeps the permission bits: 0100644 becomes 0644, from
  // which the umask still takes its share.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, st.st_mode & 07777);
  if (out < 0) return close_after(in, last_error());
  std::error_code error;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = last_error();
      break;
    }
    if (n == 0) break;
    if ((error = write_all(out, std::string_view(buffer, static_cast<std::size_t>(n))))) break;
  }
  close_after(in, {});
  return close_after(out, error);
}

}  // namespace tobri::fw
