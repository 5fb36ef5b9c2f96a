/*
 * Finds, downloads and installs a newer build of the running program. The facility keeps the
 * configuration and the program's path; preset() copies them into a builder, and build() checks
 * them and freezes them in an UpdaterShared that the updater and its updates hold together.
 * check() asks the endpoints in order and turns a usable answer into an Update. Its
 * download_and_install() streams the package to a file beside the program, verifies the signature,
 * renames the file over the program, runs the hook and restarts, in that order.
 */
#include "framework/updater/updater.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/json_input.h"
#include "framework/updater/minisign.h"
#include "net/http_client.h"
#include "net/whatwg_url.h"

namespace tobri::fw {

// Filled once by build() and only read afterwards. It is held by shared pointer, so an Update
// stays usable after its Updater and builder are gone.
struct UpdaterShared {
  AppHandle app;
  minisign::PublicKey key;
  std::vector<std::string> endpoints;
  std::string current_version;
  std::filesystem::path program;
  std::chrono::milliseconds timeout{30'000};
  std::function<void()> hook;
};

namespace {

constexpr const char* kUserAgent = "tobri-updater/1";

// The facility's managed state.
struct UpdaterFacilityState {
  UpdaterConfig config;
  std::filesystem::path program;
};

Unexpected<Error> update_error(std::string message) { return fail(ErrorCode::Other, std::move(message)); }

// The file this process runs, by the path it was started from.
std::filesystem::path running_program() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An empty path stands for a failure; open_beside() turns it into an error when an update is to
  // be written.
  return ec ? std::filesystem::path() : path;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the pattern is not
  // expanded again and the loop ends.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The URL as the URL Standard writes it, when the text is an https URL with
// a host: what the request goes to, so that the address checked is the one
// connected to.
std::optional<std::string> https_url(std::string_view url) {
  const auto parsed = net::parse_web_url(url);
  if (!parsed || parsed->scheme != "https" || parsed->hostname().empty()) return std::nullopt;
  // Callers that connect use this rewritten form, not the text that came in.
  return parsed->href();
}

bool is_https(std::string_view url) { return https_url(url).has_value(); }

// MAJOR.MINOR.PATCH[-PRE][+BUILD], a leading "v" allowed.
struct SemVer {
  uint64_t part[3] = {0, 0, 0};
  std::vector<std::string> pre;
};

std::optional<uint64_t> number(std::string_view text) {
  // Nineteen digits is the longest run that fits for certain: the largest, 9999999999999999999, is
  // below the 64-bit limit of 18446744073709551615.
  if (text.empty() || text.size() > 19) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Stopping early means something other than a digit followed, so "12a" is no number.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.size() > 256) return std::nullopt;
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  // Build metadata is cut off first: it has no part in precedence and may itself contain "-",
  // which would pass for the start of a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) text = text.substr(0, plus);
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  for (int i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number(text.substr(0, dot));
    if (!n) return std::nullopt;
    v.part[i] = *n;
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  }
  while (!pre.empty()) {
    const auto dot = pre.find('.');
    std::string_view id = pre.substr(0, dot);
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    pre = dot == std::string_view::npos ? std::string_view() : pre.substr(dot + 1);
  }
  return v;
}

// Semantic versioning's precedence: a pre-release comes before its release;
// numeric identifiers compare as numbers and before alphanumeric ones.
int compare(const SemVer& a, const SemVer& b) {
  for (int i = 0; i < 3; ++i) {
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
  }
  // With equal numbers, the side without a pre-release is the later one: 1.2.0 comes after
  // 1.2.0-beta. Two releases are equal.
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : (a.pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto na = number(a.pre[i]);
    const auto nb = number(b.pre[i]);
    // beta.2 comes before beta.10, because 2 and 10 compare as numbers; as text the order would be
    // the other way round.
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;
    } else if (a.pre[i] != b.pre[i]) {
      return a.pre[i] < b.pre[i] ? -1 : 1;
    }
  }
  // All shared identifiers are equal, so the longer list wins: alpha comes before alpha.1.
  if (a.pre.size() == b.pre.size()) return 0;
  return a.pre.size() < b.pre.size() ? -1 : 1;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  // A missing member and one of another type look the same to the caller.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<uint64_t> content_length(const net::Headers& headers) {
  for (const auto& [name, value] : headers) {
    // Header names are compared without regard to case. The length test keeps out longer names
    // that merely begin alike. The first match decides, and a value that is no number gives none.
    if (name.size() == 14 && strncasecmp(name.c_str(), "content-length", 14) == 0) return number(value);
  }
  return std::nullopt;
}

// The new program as it is downloaded: a file beside the running program
// that takes the bytes as they come, so that a download holds no more than
// a chunk in memory. Put in place by renaming it over the program; removed
// when it is not.
class UpdateFile {
 public:
  UpdateFile() = default;
  UpdateFile(const UpdateFile&) = delete;
  UpdateFile& operator=(const UpdateFile&) = delete;
  // Cleans up on every early return of the download: the file is removed unless put_in_place() has
  // renamed it and cleared the name.
  ~UpdateFile() {
    unmap();
    if (fd_ >= 0) ::close(fd_);
    if (!name_.empty()) ::unlink(name_.c_str());
  }

  Status open_beside(const std::filesystem::path& program) {
    if (program.empty()) return update_error("the running program's file is unknown");
    program_ = program;
    // For /opt/app/tool this makes /opt/app/.tool.update-XXXXXX, the X's being replaced by
    // mkostemp. It must lie in the program's own directory, as rename() cannot move a file to
    // another file system.
    std::string name = (program.parent_path() / ("." + program.filename().string() + ".update-XXXXXX")).string();
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) return update_error(fmt::format("could not write the update beside the program: {}", std::strerror(errno)));
    // Kept only after the file exists, so the destructor never tries to remove the unfilled
    // pattern.
    name_ = std::move(name);
    return Ok{};
  }

  // Appends a chunk; false when it could not (write_error() says why).
  bool append(std::string_view bytes) {
    // write() may take fewer bytes than it is given, so the loop carries on from where it stopped;
    // a call broken off by a signal is repeated.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no errno, so EIO is recorded; write_error() would otherwise say
        // 0, its sign for no failure.
        write_error_ = n < 0 ? errno : EIO;
        return false;
      }
      done += static_cast<std::size_t>(n);
      size_ += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Why the last append failed, or 0.
  int write_error() const { return write_error_; }

  // The bytes written, mapped for reading (the signature check reads them
  // from the file, not from a copy); none when they cannot be mapped.
  std::optional<std::string_view> mapped() {
    // mmap refuses a length of zero, so an empty file gives an empty view instead of an error.
    if (size_ == 0) return std::string_view();
    if (map_ == nullptr) {
      void* at = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
      if (at == MAP_FAILED) return std::nullopt;
      // Kept for later calls. The view handed out is good only until put_in_place() or the
      // destructor unmaps it.
      map_ = at;
    }
    return std::string_view(static_cast<const char*>(map_), size_);
  }

  // Gives the file the program's mode, writes it through and renames it over
  // the program. On failure the file is removed and the program is as it was.
  Status put_in_place() {
    unmap();
    struct stat current {};
    // mkostemp creates the file readable and writable by its owner only, so the program's mode is
    // carried over, with 0755 when it cannot be read.
    const mode_t mode = ::stat(program_.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0755;
    auto give_up = [&](const char* what) { return update_error(fmt::format("{}: {}", what, std::strerror(errno))); };
    if (::fchmod(fd_, mode) != 0) return give_up("could not make the update runnable");
    // The contents must reach the disk before the rename does; after a crash the program's name
    // could otherwise stand for an incomplete file.
    if (::fsync(fd_) != 0) return give_up("could not write the update");
    // Given up before close(), so the destructor does not close the same descriptor again, even
    // when close() reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return give_up("could not write the update");
    // Replaces the program in one step: whoever opens the path gets the old file or the new one,
    // never a part of either.
    if (::rename(name_.c_str(), program_.c_str()) != 0) return give_up("could not put the update in place");
    // The file is now the program itself; with the name still set, the destructor would try to
    // remove the old temporary path.
    name_.clear();
    // Writes the directory through as well, so that the rename survives a crash. By then the
    // update is in place, so a failure here is not reported.
    if (const int dir = ::open(program_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return Ok{};
  }

 private:
  void unmap() {
    if (map_ != nullptr) ::munmap(map_, size_);
    map_ = nullptr;
  }

  std::filesystem::path program_;
  std::string name_;  // empty once renamed (or never made)
  int fd_ = -1;
  std::size_t size_ = 0;
  int write_error_ = 0;
  void* map_ = nullptr;
};

}  // namespace

// Fills {{target}} in an endpoint and forms the first half of the key looked up under "platforms".
const char* update_target() { return "linux"; }

// Chosen when compiling, so it names the architecture this program was built for, which may differ
// from the machine's, as with a 32-bit build on a 64-bit system.
const char* update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  const auto a = parse_semver(offered);
  const auto b = parse_semver(current);
  // A version that does not parse, on either side, gives false, and so does an equal one: 1.2.0+b
  // against 1.2.0+a is not newer.
  return a && b && compare(*a, *b) > 0;
}

Facility updater_facility(UpdaterConfig config) {
  return {"updater", [config = std::move(config)](AppHandle& app) {
            // The path is read at set-up, while it still names the running file. Once an update
            // has been renamed over it, Linux marks the link's target as deleted.
            app.manage(std::make_shared<UpdaterFacilityState>(UpdaterFacilityState{config, running_program()}));
          }};
}

// Copies the configuration, so later changes to the builder do not reach the facility. The key is
// only text here; build() parses it.
Result<UpdaterBuilder> UpdaterBuilder::preset(const AppHandle& app) {
  auto state = app.try_state<UpdaterFacilityState>();
  if (!state) return update_error("the updater facility is not set up");
  UpdaterBuilder builder;
  builder.app_ = app;
  builder.key_ = state->config.pubkey;
  builder.endpoints_ = state->config.endpoints;
  builder.current_version_ = state->config.current_version;
  builder.program_ = state->program;
  return builder;
}

Status UpdaterBuilder::endpoints(std::vector<std::string> urls) {
  // All are checked before any is taken: one bad URL leaves the former list in place. An empty
  // list passes here and is refused by build().
  for (const auto& url : urls) {
    if (!is_https(url)) return update_error(fmt::format("the update endpoint `{}` is not an https URL", url));
  }
  endpoints_ = std::move(urls);
  return Ok{};
}

Result<Updater> UpdaterBuilder::build() const {
  auto key = minisign::parse_public_key(key_);
  if (!key) return unexpected(std::move(key).error());
  if (endpoints_.empty()) return update_error("no update endpoint is configured");
  // Checked again because the endpoints from the configuration come in through preset(), past the
  // check in endpoints().
  for (const auto& url : endpoints_) {
    if (!is_https(url)) return update_error(fmt::format("the update endpoint `{}` is not an https URL", url));
  }
  auto shared = std::make_shared<UpdaterShared>();
  shared->app = app_;
  shared->key = *key;
  shared->endpoints = endpoints_;
  shared->current_version = current_version_;
  shared->program = program_;
  shared->timeout = timeout_;
  shared->hook = hook_;
  Updater updater;
  updater.shared_ = std::move(shared);
  return updater;
}

// An empty optional means that there is nothing newer. An endpoint that cannot be reached, or
// answers with a status outside 200-299, passes the turn to the next; the first usable status
// settles the matter, even when its body turns out to be malformed.
Result<std::optional<Update>> Updater::check() const {
  const UpdaterShared& s = *shared_;
  net::ClientOptions options;
  options.user_agent = kUserAgent;
  options.timeout = s.timeout;
  options.max_body = kMaxUpdateAnswer;
  const net::HttpClient client(options);
  std::string last_error = "no update endpoint answered";
  // Each URL is a copy, so the placeholders are filled in anew on each check.
  for (std::string url : s.endpoints) {
    replace_all(url, "{{target}}", update_target());
    replace_all(url, "{{arch}}", update_arch());
    replace_all(url, "{{current_version}}", s.current_version);
    // Checked after the filling, since the inserted values are part of the address that is
    // connected to.
    const std::optional<std::string> target = https_url(url);
    if (!target) {
      last_error = fmt::format("the update endpoint `{}` is not an https URL", url);
      continue;
    }
    net::Request request;
    request.url = *target;
    request.headers = {{"Accept", "application/json"}};
    auto answer = client.send(request);
    if (!answer) {
      last_error = answer.error().message;
      continue;
    }
    // 204 is the service's way of saying no update; the endpoints after it are not asked.
    if (answer->status == 204) return std::optional<Update>();
    if (answer->status < 200 || answer->status > 299) {
      last_error = fmt::format("the update service answered with status {}", answer->status);
      continue;
    }
    auto json = parse_outside_json(answer->body);
    if (!json || !json->is_object()) return update_error("the update service's answer is not a JSON object");
    auto version = text_member(*json, "version");
    if (!version) return update_error("the update service's answer has no version");
    // Caught here because is_newer_version() would report an unreadable version merely as not
    // newer.
    if (!parse_semver(*version)) return update_error(fmt::format("the offered version `{}` is not a version", *version));
    if (!is_newer_version(*version, s.current_version)) return std::optional<Update>();
    const Json* source = &*json;
    // With "platforms" present, the address and signature must come from this build's entry, such
    // as "linux-x86_64"; there is no falling back to the top level. Without it, the answer itself
    // holds them. Version, notes and date are read from the top level in both cases.
    if (auto platforms = json->find("platforms"); platforms != json->end()) {
      const std::string key = fmt::format("{}-{}", update_target(), update_arch());
      if (!platforms->is_object() || !platforms->contains(key) || !(*platforms)[key].is_object()) {
        return update_error(fmt::format("the update has no build for {}", key));
      }
      source = &(*platforms)[key];
    }
    auto download = text_member(*source, "url");
    auto signature = text_member(*source, "signature");
    if (!download || !signature) return update_error("the update has no download address or signature");
    const std::optional<std::string> download_url = https_url(*download);
    if (!download_url) return update_error("the update's download address is not an https URL");
    Update update;
    update.version = *version;
    update.current_version = s.current_version;
    update.notes = text_member(*json, "notes");
    update.pub_date = text_member(*json, "pub_date");
    update.download_url = *download_url;
    update.signature = *signature;
    update.shared_ = shared_;
    return std::optional<Update>(std::move(update));
  }
  return update_error(last_error);
}

Status Update::download_and_install(const OnChunk& on_chunk, const std::function<void()>& on_finished) const {
  const UpdaterShared& s = *shared_;
  net::ClientOptions options;
  options.user_agent = kUserAgent;
  // The timeout set on the builder governs only the check; a download has a limit of its own.
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kDownloadTimeLimit);
  options.max_body = static_cast<std::size_t>(kMaxUpdatePackage);
  options.max_redirects = 5;
  const net::HttpClient client(options);
  net::Request request;
  request.url = download_url;
  request.headers = {{"Accept", "application/octet-stream"}};
  bool first = true;
  // Stays empty when the service sends no readable length, so a progress display must do without a
  // total.
  std::optional<uint64_t> total;
  request.on_chunk = [&](int status, const net::Headers& headers, std::size_t bytes) {
    // The body of a refusal is no part of the package.
    if (status < 200 || status > 299) return;
    if (first) {
      total = content_length(headers);
      first = false;
    }
    if (on_chunk) on_chunk(bytes, total);
  };
  // The bytes go to a file beside the program as they come.
  UpdateFile file;
  // Opened before the request is sent, so a directory that cannot be written to fails before
  // anything is downloaded.
  if (auto opened = file.open_beside(s.program); !opened) return opened;
  request.on_body = [&](std::string_view chunk) { return file.append(chunk); };
  auto answer = client.send(request);
  // An error recorded by append() means that the local file failed, and its reason is reported in
  // place of the client's.
  if (!answer && file.write_error() != 0) {
    return update_error(fmt::format("could not write the update: {}", std::strerror(file.write_error())));
  }
  if (!answer) return update_error(answer.error().message);
  if (answer->status < 200 || answer->status > 299) {
    return update_error(fmt::format("{}{}", kDownloadStatusError, answer->status));
  }
  // Says that the download is complete, not that the package is accepted: the signature is checked
  // only after this.
  if (on_finished) on_finished();
  // The signature first: nothing else happens with a package that fails it.
  const std::optional<std::string_view> bytes = file.mapped();
  if (!bytes) return update_error(fmt::format("could not read the update: {}", std::strerror(errno)));
  // Reads the bytes from the very file that is renamed next. On a mismatch the destructor removes
  // it and the program stays untouched.
  if (auto verified = minisign::verify(s.key, *bytes, signature); !verified) return verified;
  if (auto placed = file.put_in_place(); !placed) return placed;
  // Runs with the new program already in place and before the restart is asked for; it is not
  // called when an earlier step has failed.
  if (s.hook) s.hook();
  s.app.restart();
  return Ok{};
}

}  // namespace tobri::fw
