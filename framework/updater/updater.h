// The self-update facility: the application's own endpoint, key and version
// from the configuration; a check that asks the update service whether a
// newer program exists; and the install of a found update, which downloads
// the new program, verifies its minisign signature with the configured key
// before anything else, writes it beside the running program and renames it
// over it, runs the pre-exit hook and starts the program again from its file.
// Nothing unverified is ever written, run or kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace tobri::fw {

// The updater section of the configuration.
struct UpdaterConfig {
  std::string pubkey;                  // Base64 text of a minisign public-key file
  std::vector<std::string> endpoints;  // with {{target}}, {{arch}}, {{current_version}}
  std::string current_version;         // the running program's version
};

// Adds the facility: publishes its state with the configuration and the
// running program's file (as the process was started from it).
Facility updater_facility(UpdaterConfig config);

// Limits of what the facility reads from outside.
inline constexpr std::size_t kMaxUpdateAnswer = 1024 * 1024;              // the check's answer
inline constexpr std::uint64_t kMaxUpdatePackage = 512ull * 1024 * 1024;  // the downloaded program
inline constexpr std::chrono::minutes kDownloadTimeLimit{30};

// The text an unsuccessful download answer's error begins with.
inline constexpr const char* kDownloadStatusError = "Download request failed with status: ";

struct UpdaterShared;

// An update the service offered: what the check read, and what the install
// needs (the download address and signature, the key, the hook).
class Update {
 public:
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string download_url;
  std::string signature;  // Base64 text of a minisign signature file

  // Called for each received chunk: its size and the announced total (none
  // when "Content-Length" is missing or not an unsigned number).
  using OnChunk = std::function<void(std::size_t bytes, std::optional<std::uint64_t> total)>;
  // Blocking. Downloads, calls `on_finished` once after the last chunk,
  // verifies the signature, puts the new program in place of the running
  // one, runs the pre-exit hook and asks the application to restart, which
  // starts the new program in this process. An error on the way leaves the
  // program file as it was.
  Status download_and_install(const OnChunk& on_chunk, const std::function<void()>& on_finished) const;

 private:
  friend class Updater;
  std::shared_ptr<const UpdaterShared> shared_;
};

class Updater {
 public:
  // Blocking: one request to the endpoint. None when the service has no
  // update (status 204, or a version that is not newer than the running one).
  Result<std::optional<Update>> check() const;

 private:
  friend class UpdaterBuilder;
  std::shared_ptr<const UpdaterShared> shared_;
};

class UpdaterBuilder {
 public:
  // The preset of the application's facility: its key, endpoints and version.
  static Result<UpdaterBuilder> preset(const AppHandle& app);

  // In place of the configured list; only https endpoints are accepted.
  Status endpoints(std::vector<std::string> urls);
  void key(std::string pubkey) { key_ = std::move(pubkey); }
  void timeout(std::chrono::milliseconds limit) { timeout_ = limit; }
  // Runs before the new program is started.
  void on_before_exit(std::function<void()> hook) { hook_ = std::move(hook); }

  Result<Updater> build() const;

 private:
  AppHandle app_;
  std::string key_;
  std::vector<std::string> endpoints_;
  std::string current_version_;
  std::filesystem::path program_;
  std::chrono::milliseconds timeout_{30'000};
  std::function<void()> hook_;
};

// Whether `offered` is a newer semantic version than `current` (a leading
// "v" allowed; build metadata takes no part). False when either is no version.
bool is_newer_version(std::string_view offered, std::string_view current);

// The facility's target and architecture, as they replace {{target}} and {{arch}}.
const char* update_target();
const char* update_arch();

}  // namespace tobri::fw
