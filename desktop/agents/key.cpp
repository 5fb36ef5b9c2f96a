// The agent key file.
#include "desktop/agents/key.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "framework/files.h"

namespace tobri::desktop {
namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyFile = "agent-key";

std::optional<AgentKey> read_key(const fs::path& path) {
  // One byte past the key shows a file that is longer.
  const auto bytes = fw::read_file_start(path, 33);
  // A failed read, a short file and a long one all count as no key, which makes the caller create
  // a new one.
  if (!bytes || bytes->size() != 32) return std::nullopt;
  AgentKey key;
  std::memcpy(key.data(), bytes->data(), key.size());
  return key;
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Writes the key to a private temporary file beside the target, syncs it and
// renames it over the target.
std::string save_key(const fs::path& path, const AgentKey& key) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return ec.message();
  const fs::path temp = path.string() + ".tmp";
  ::unlink(temp.c_str());
  // `O_EXCL` refuses an existing file, so a leftover from an interrupted save has to be unlinked
  // first. The mode is given at creation, so the key never lies in a file with wider rights.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_text("create");
  size_t written = 0;
  // `write` may take fewer bytes than asked or be interrupted by a signal; the loop goes on from
  // the first unwritten byte.
  while (written < key.size()) {
    const ssize_t n = ::write(fd, key.data() + written, key.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is built before `close` and `unlink`, which may change `errno`.
      const std::string error = errno_text("write");
      ::close(fd);
      ::unlink(temp.c_str());
      return error;
    }
    written += static_cast<size_t>(n);
  }
  // The bytes are synced before the rename, so the final name does not come to stand for a file
  // whose content has not reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const std::string error = errno_text("sync");
    ::unlink(temp.c_str());
    return error;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = errno_text("rename");
    ::unlink(temp.c_str());
    return error;
  }
  return {};
}

}  // namespace

LoadedAgentKey load_or_create_agent_key(const fs::path& data_dir) {
  const fs::path path = data_dir / kKeyFile;
  if (auto key = read_key(path)) return {*key, false, {}};
  LoadedAgentKey made;
  made.created = true;
  // Anything but 1 is a failure, and throwing keeps an unfilled key from being used.
  if (RAND_bytes(made.key.data(), static_cast<int>(made.key.size())) != 1) {
    throw std::runtime_error("the secure random source failed");
  }
  // After a failed save the key lives only in the answer; if the file stays unusable, the next
  // load makes a different key.
  made.save_error = save_key(path, made.key);
  return made;
}

AgentKey agent_public_key(const AgentKey& key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  AgentKey public_key{};
  // The length goes in as the room available and comes back as the bytes written, so it is
  // compared with the full size afterwards.
  size_t length = public_key.size();
  if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), public_key.data(), &length) != 1 ||
      length != public_key.size()) {
    throw std::runtime_error("could not derive the agent public key");
  }
  return public_key;
}

}  // namespace tobri::desktop
