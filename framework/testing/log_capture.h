// Test helper: the process-wide logger writes into a file of the test's own
// while a LogCapture lives, and text() reads back what it wrote.
#pragma once

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/testing/temp_dir.h"
#include "framework/log.h"

namespace tobri::fw::testing {

class LogCapture {
 public:
  // `max_file_bytes`: the file starts anew before a line would take it past
  // this; the app's own limit (40,000) shows what its log keeps.
  explicit LogCapture(std::size_t max_file_bytes = 1 << 24) {
    log::Config config;
    config.to_stdout = false;
    config.file = dir_.path() / "test.log";
    config.max_file_bytes = max_file_bytes;
    log::init(config);
  }
  ~LogCapture() { log::shutdown(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line so far, "[date][time][target][LEVEL] message" each.
  std::string text() const {
    log::flush();
    std::ifstream in(dir_.path() / "test.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // How many times `part` appears in the file.
  std::size_t count(const std::string& part) const {
    const std::string all = text();
    std::size_t n = 0;
    for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) ++n;
    return n;
  }
  // Whether a line of `target` at `level` ("INFO", "WARN" …) says `message`.
  bool has(const std::string& target, const std::string& level, const std::string& message) const {
    return text().find("[" + target + "][" + level + "] " + message + "\n") != std::string::npos;
  }

 private:
  core::testing::TempDir dir_;
};

}  // namespace tobri::fw::testing
