// TempDir, a fresh folder under the system's temporary folder for one test,
// removed with everything in it when the TempDir goes away.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/base/ulid.h"

namespace tobri::core::testing {

class TempDir {
 public:
  TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 8; ++attempt) {
      auto candidate = base / ("tobri-test-" + new_ulid());
      if (std::filesystem::create_directory(candidate)) {
        path_ = std::move(candidate);
        return;
      }
    }
    throw std::runtime_error("could not create a temporary folder");
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of a file name inside the folder, as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace tobri::core::testing
