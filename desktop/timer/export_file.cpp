// The export's creation under a free name and its write.
#include "desktop/timer/export_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;

// The first name is plain, such as "notes.csv"; later ones carry their number, as in "notes
// (2).csv".
fs::path export_name(const fs::path& folder, std::string_view stem, std::string_view extension, unsigned number) {
  if (number == 1) return folder / fmt::format("{}.{}", stem, extension);
  return folder / fmt::format("{} ({}).{}", stem, number, extension);
}

// One write may take just part of the bytes, so the loop goes on with the rest until none are
// left. A call interrupted by a signal is repeated, and empty input succeeds without a write.
std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Expected<fs::path, std::error_code> write_new_export_file(const fs::path& folder, std::string_view stem,
                                                          std::string_view extension, std::string_view bytes,
                                                          const std::function<void(const fs::path&)>& before_open) {
  for (unsigned number = 1; number <= kExportNames; ++number) {
    const fs::path path = export_name(folder, stem, extension, number);
    // Runs before each attempt, also for names that turn out to be taken.
    if (before_open) before_open(path);
    // O_EXCL: only a name at which nothing exists; with O_NOFOLLOW a link
    // there, even a dangling one, counts as existing.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      // A taken name moves on to the next number; other errors, such as a missing folder, would
      // recur for each name and end the search.
      if (errno == EEXIST) continue;
      return unexpected(std::error_code(errno, std::system_category()));
    }
    std::error_code error = write_all(fd, bytes);
    // The file is closed even after a failed write, and the earlier error is the one kept. A
    // failing close counts too, as some file systems report a lost write there.
    if (::close(fd) != 0 && !error) error = {errno, std::system_category()};
    if (error) return unexpected(error);
    return path;
  }
  // Reached once each of the kExportNames names was taken.
  return unexpected(std::make_error_code(std::errc::file_exists));
}

}  // namespace tobri::desktop
