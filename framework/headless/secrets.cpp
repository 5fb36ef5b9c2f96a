// Random tokens from OpenSSL, constant-time comparison and the private file.
#include "framework/headless/secrets.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace tobri::fw::headless {

// Makes tokens, compares them and stores text on disk, each as a free function with no shared
// state. Failures of the random source or of a system call come back as error results, with the
// system's message for file errors. A file is written completely under a temporary name before it
// takes the target's place, so a failed write leaves the old content there.
Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    return fail(ErrorCode::Other, "the random source failed");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes);
  for (const unsigned char b : raw) {
    // High half first: 0xa7 becomes "a7".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

bool same_secret(std::string_view a, std::string_view b) {
  // Two empty texts do not match, so an unset secret cannot be met by sending nothing.
  if (a.size() != b.size() || a.empty()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Status write_private_file(const std::filesystem::path& path, std::string_view content) {
  // The same directory keeps the rename within one filesystem.
  const auto temporary = path.parent_path() / fmt::format(".{}.{}.tmp", path.filename().string(), ::getpid());
  ::unlink(temporary.c_str());
  // O_EXCL insists on a new file, because the mode has no effect on an existing one.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return fail(ErrorCode::Io, fmt::format("could not create {}: {}", temporary.string(), std::strerror(errno)));
  }
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close() and unlink() may overwrite errno, so it is saved first.
      const int err = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail(ErrorCode::Io, fmt::format("could not write {}: {}", temporary.string(), std::strerror(err)));
    }
    written += static_cast<std::size_t>(n);
  }
  // Closing first lets a late write error stop the rename.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(ErrorCode::Io, fmt::format("could not write {}: {}", path.string(), std::strerror(err)));
  }
  return Ok{};
}

}  // namespace tobri::fw::headless
