// Resolves the per-user folders from the XDG environment and creates the
// private runtime folder, which may live in a temp folder that other users
// share and can therefore be trusted only after checking who owns it.
#include "framework/paths.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "framework/app.h"
#include "framework/files.h"

namespace tobri::fw {
namespace {

namespace fs = std::filesystem;

// user-dirs.dirs holds a few lines; what lies past this is not read.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// The variable's value when it is set to an absolute path; XDG says a
// relative value is to be ignored, and a relative HOME is no home at all.
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// $<xdg_var>, else $HOME/<home_relative>.
Result<fs::path> xdg_base(const char* xdg_var, const char* home_relative) {
  if (auto base = absolute_env(xdg_var)) return *base;
  if (auto home = absolute_env("HOME")) return *home / home_relative;
  return fail(ErrorCode::Other,
              fmt::format("cannot find the home folder: neither {} nor HOME is set to an absolute path", xdg_var));
}

bool is_plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

Unexpected<Error> os_error(const std::string& what, const fs::path& path, int err) {
  return fail(ErrorCode::Io, fmt::format("{} {}: {}", what, path.string(), std::strerror(err)));
}

// Closes a descriptor when the scope ends.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// The folder a `XDG_DOWNLOAD_DIR="…"` line of user-dirs.dirs names, or none
// when the line is another or is not of that form. The value is "$HOME"
// followed by nothing or by "/…", or an absolute path; a backslash takes the
// next character as it is.
std::optional<fs::path> download_line_folder(std::string_view line, const fs::path& home) {
  auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  if (line.substr(0, kKey.size()) != kKey) return std::nullopt;
  line.remove_prefix(kKey.size());
  skip_blanks();
  if (line.empty() || line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  skip_blanks();
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  while (!line.empty()) {
    const char c = line.front();
    line.remove_prefix(1);
    if (c == '"') {
      closed = true;
      break;
    }
    if (c == '\\' && !line.empty()) {
      value += line.front();
      line.remove_prefix(1);
      continue;
    }
    value += c;
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  if (std::string_view(value).substr(0, kHome.size()) == kHome) {
    std::string_view rest = std::string_view(value).substr(kHome.size());
    if (rest.empty()) return home;
    if (rest.front() != '/') return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    return rest.empty() ? home : home / rest;
  }
  if (value.empty() || value.front() != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

Result<fs::path> downloads_dir() {
  const auto home = absolute_env("HOME");
  if (!home) return fail(ErrorCode::Other, "cannot find the home folder: HOME is not set to an absolute path");
  const fs::path config = absolute_env("XDG_CONFIG_HOME").value_or(*home / ".config");
  std::optional<fs::path> named;
  std::istringstream in(fw::read_file_start(config / "user-dirs.dirs", kMaxUserDirsBytes).value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (auto folder = download_line_folder(line, *home)) named = std::move(*folder);
  }
  return named.value_or(*home / "Downloads");
}

Result<Paths> resolve_paths(const std::string& identifier) {
  if (!is_plain_name(identifier)) {
    return fail(ErrorCode::Other, fmt::format("the identifier \"{}\" cannot name a folder", identifier));
  }
  auto data = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!data) return unexpected(std::move(data).error());
  auto state = xdg_base("XDG_STATE_HOME", ".local/state");
  if (!state) return unexpected(std::move(state).error());

  Paths paths;
  paths.app_data = *data / identifier;
  paths.app_log = *state / identifier / "logs";
  if (auto runtime = absolute_env("XDG_RUNTIME_DIR")) {
    paths.runtime = *runtime / identifier;
  } else {
    const fs::path tmp = absolute_env("TMPDIR").value_or(fs::path("/tmp"));
    paths.runtime = tmp / fmt::format("{}-{}", identifier, ::geteuid());
  }
  return paths;
}

Status ensure_private_dir(const fs::path& path) {
  if (path.empty()) return fail(ErrorCode::Other, "no folder given");

  bool created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
    created = true;
  } else if (errno == ENOENT) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return fail(ErrorCode::Io, fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
    if (::mkdir(path.c_str(), 0700) == 0) {
      created = true;
    } else if (errno != EEXIST) {
      return os_error("cannot create", path, errno);
    }
  } else if (errno != EEXIST) {
    return os_error("cannot create", path, errno);
  }

  // Whatever is there now is judged through one descriptor, so a link or a
  // swapped entry cannot slip in between the check and a mode change.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      return fail(ErrorCode::Other, fmt::format("{} is not a folder of its own (a link or a file)", path.string()));
    }
    return os_error("cannot open", path, errno);
  }
  FdCloser closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return os_error("cannot inspect", path, errno);
  if (st.st_uid != ::geteuid()) {
    return fail(ErrorCode::Other,
                fmt::format("the folder {} belongs to another user (uid {})", path.string(), st.st_uid));
  }
  if ((st.st_mode & 077) != 0) {
    return fail(ErrorCode::Other,
                fmt::format("the folder {} is open to other users (mode {:04o})", path.string(), st.st_mode & 07777));
  }
  // A umask may have taken some of the owner's own bits from a new folder.
  if (created && (st.st_mode & 0700) != 0700 && ::fchmod(fd, 0700) != 0) {
    return os_error("cannot set the mode of", path, errno);
  }
  return Ok{};
}

}  // namespace tobri::fw
