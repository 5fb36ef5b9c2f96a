// The export's free-name search and its no-follow write.
#include "desktop/timer/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// Whether an entry of that name is there; the link itself is looked at, not
// what it points to.
bool taken(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return false;
  return status.type() != fs::file_type::not_found;
}

}  // namespace

fs::path free_export_path(const fs::path& folder, std::string_view stem, std::string_view extension) {
  fs::path candidate = folder / fmt::format("{}.{}", stem, extension);
  for (unsigned counter = 2; taken(candidate); ++counter) {
    candidate = folder / fmt::format("{} ({}).{}", stem, counter, extension);
  }
  return candidate;
}

std::error_code write_export_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  std::error_code error;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = {errno, std::system_category()};
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::close(fd) != 0 && !error) error = {errno, std::system_category()};
  return error;
}

}  // namespace tobri::desktop
