// The frame file server. Each request is served on the frame file pool, a
// few threads of its own, so file requests never wait behind plug-in calls
// that block (dialogs, location, service calls) on the blocking pool. A
// served file is opened, not read: the answer reads it as it goes out, so
// what an answer holds of memory does not grow with the file. Files come
// only from the plug-in's folder as recorded in the slot table, found again
// by device and inode on each request (FrameFolder in host.h).
#include "desktop/plugins/frame_scheme.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/base/text.h"
#include "core/core_state.h"
#include "core/plugins/record.h"
#include "core/plugins/validate.h"
#include "desktop/plugins/host.h"
#include "framework/chosen_file.h"
#include "framework/log.h"
#include "net/percent.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using core::plugins::GrantState;
using core::plugins::InstalledPlugin;
using core::plugins::Permission;

constexpr std::string_view kProtocolLog = "tobri_desktop_lib::plugins::protocol";
constexpr std::size_t kFilePoolThreads = 4;

struct ContentType {
  std::string_view extension;
  std::string_view type;
};
constexpr std::array<ContentType, 12> kContentTypes{{
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"md", "text/plain; charset=utf-8"},
    {"txt", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"webp", "image/webp"},
    {"wasm", "application/wasm"},
    {"woff2", "font/woff2"},
}};

std::optional<std::string_view> content_type_of(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == path.size()) return std::nullopt;
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const ContentType& t : kContentTypes) {
    if (t.extension == extension) return t.type;
  }
  return std::nullopt;
}

// Whether an escape in the path would make a NUL, "/" or "\": such a path
// is refused whole rather than decoded.
bool escapes_a_separator(std::string_view path) {
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    const std::string_view hex = path.substr(at + 1, 2);
    if (hex == "00" || hex == "2F" || hex == "2f" || hex == "5C" || hex == "5c") return true;
  }
  return false;
}

// Whether `file` lies within `folder`, component by component (both canonical).
bool lies_within(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

bool granted(const InstalledPlugin& plugin, Permission permission) {
  return std::any_of(plugin.grants.begin(), plugin.grants.end(), [&](const auto& g) {
    return g.permission == permission && g.state == GrantState::Granted;
  });
}

// The recorded folder, opened without following a link in its last part;
// -1 when what is there now is not the folder that was recorded (replaced by
// a link or by another folder, or gone).
int open_recorded_folder(const FrameFolder& folder) {
  if (folder.resolved.empty()) return -1;
  const int fd = ::open(folder.resolved.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_dev) != folder.device ||
      static_cast<std::uint64_t>(st.st_ino) != folder.inode) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Opens the file for its answer, which reads it as the answer goes out:
// by its resolved path beneath the folder open at `dir` and through no link,
// so a link put in its place after it was resolved is not followed out of
// the folder; without blocking and only when it is a regular file, so a FIFO
// put in its place is not waited on.
Expected<std::shared_ptr<const fw::FileBody>, fw::ChosenFileError> open_for_answer(int dir, const fs::path& relative) {
  auto fd = fw::open_chosen_file_at(dir, relative);
  if (!fd) return unexpected(std::move(fd).error());
  struct stat info {};
  if (::fstat(*fd, &info) != 0) {
    fw::ChosenFileError error{fw::ChosenFileError::Kind::Unreadable, std::error_code(errno, std::generic_category()).message()};
    ::close(*fd);
    return unexpected(std::move(error));
  }
  return std::make_shared<const fw::FileBody>(*fd, static_cast<std::uint64_t>(info.st_size));
}

// The file at the decoded path in the plug-in's recorded folder, opened for
// its answer; none (404) when there is no such file.
std::shared_ptr<const fw::FileBody> open_in_folder(const FrameFolder& recorded, const std::string& decoded) {
  const int dir = open_recorded_folder(recorded);
  if (dir < 0) return nullptr;
  // Links inside the folder are followed, as long as they stay inside it.
  const fs::path folder(recorded.resolved);
  std::error_code ec;
  const fs::path file = fs::canonical(folder / fs::path(decoded), ec);
  if (ec || !lies_within(file, folder) || !fs::is_regular_file(file, ec)) {
    ::close(dir);
    return nullptr;
  }
  auto bytes = open_for_answer(dir, file.lexically_relative(folder));
  ::close(dir);
  if (bytes) return std::move(bytes).value();
  // Gone, a link in its place or no longer a file since it was resolved.
  const auto kind = bytes.error().kind;
  if (kind != fw::ChosenFileError::Kind::Missing && kind != fw::ChosenFileError::Kind::NotAFile) {
    log::warn(kProtocolLog, "plugin file {}: {}", file.string(), bytes.error().message);
  }
  return nullptr;
}

// The frame file pool: a managed state of its own, so that the last holder of
// the plug-in host (a request's job) is never the pool that joins itself.
struct FrameFilePool {
  boost::asio::thread_pool pool{kFilePoolThreads};
};

}  // namespace

std::string frame_scheme_name(int slot) { return "qx-" + std::to_string(slot); }

std::optional<unsigned> frame_slot_of_scheme(std::string_view scheme) {
  for (unsigned n = 0; n < FrameSlotTable::kSlots; ++n) {
    if (scheme == frame_scheme_name(static_cast<int>(n))) return n;
  }
  return std::nullopt;
}

fw::SchemeResponse frame_status_response(int status) {
  return fw::SchemeResponse{status, {{"Cache-Control", "no-store"}}, {}};
}

std::string frame_csp(std::string_view origin, const std::vector<std::string>& media_domains) {
  const std::string o(origin);
  std::string media;
  for (const std::string& domain : media_domains) media += " https://" + domain;
  return "default-src 'none'; script-src " + o + "/ 'wasm-unsafe-eval'; style-src " + o +
         "/ 'unsafe-inline'; img-src " + o + "/ data: blob:; font-src " + o + "/ data:; media-src " + o +
         "/ blob:" + media +
         "; connect-src 'none'; frame-src 'none'; worker-src 'none'; form-action 'none'; base-uri 'none'";
}

std::vector<std::string> frame_media_domains(const InstalledPlugin& plugin) {
  if (!plugin.manifest.network) return {};
  if (!granted(plugin, Permission::Network) || !granted(plugin, Permission::AudioPlay)) return {};
  return plugin.manifest.network->domains;
}

fw::SchemeResponse serve_frame_file(PluginHost& host, unsigned slot, const fw::SchemeRequest& request) {
  const std::optional<FrameSlotTable::Entry> entry = host.slots.entry(slot);
  std::vector<std::string> media;
  if (entry) {
    auto plugin = host.core->plugins.load_plugin(entry->plugin_id);
    if (plugin) media = frame_media_domains(*plugin);
  }
  std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
  if (request.method != "GET") return frame_status_response(405);
  if (!entry) return frame_status_response(404);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::optional<std::string> decoded =
      escapes_a_separator(path) ? std::nullopt : net::percent_decode(path, net::BrokenEscape::Refuse);
  if (!decoded || !core::is_valid_utf8(*decoded)) return frame_status_response(400);
  if (!core::plugins::is_safe_relative_path(*decoded)) return frame_status_response(404);
  const std::optional<std::string_view> type = content_type_of(*decoded);
  if (!type) return frame_status_response(404);

  std::shared_ptr<const fw::FileBody> bytes = open_in_folder(entry->folder, *decoded);
  if (!bytes) return frame_status_response(404);
  fw::SchemeResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", std::string(*type)},
                      {"Content-Security-Policy", frame_csp(host.frame_origin_of(slot), media)},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Access-Control-Allow-Origin", "*"},
                      {"Cache-Control", "no-store"}};
  response.file = std::move(bytes);
  return response;
}

void frame_scheme_handler(const fw::AppHandle& app, const std::string& scheme, fw::SchemeRequest request,
                          fw::Responder responder) {
  std::shared_ptr<PluginHost> host = app.try_state<PluginHost>();
  std::shared_ptr<FrameFilePool> files = app.try_state<FrameFilePool>();
  const std::optional<unsigned> slot = frame_slot_of_scheme(scheme);
  if (!host || !files || !slot) {
    responder.respond(fw::SchemeResponse{503, {}, {}});
    return;
  }
  boost::asio::post(files->pool, [host = std::move(host), slot = *slot, request = std::move(request),
                                  responder = std::move(responder)] {
    responder.respond(serve_frame_file(*host, slot, request));
  });
}

void publish_frame_file_pool(fw::AppHandle& app) { app.manage(std::make_shared<FrameFilePool>()); }

}  // namespace tobri::desktop
