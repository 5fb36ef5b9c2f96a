// Test helpers for the framework: a private set of per-user folders per test
// (HOME and the XDG variables point into a fresh temporary folder), and a
// reply sink that records a command call's answer.
#pragma once

#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/testing/temp_dir.h"
#include "framework/app.h"
#include "framework/ipc.h"

namespace tobri::fw::testing {

class TestEnv {
 public:
  TestEnv() {
    ::setenv("HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_.path() / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir_.path() / "run").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    ::unsetenv("TOBRI_HEADLESS_ADDR");
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  static constexpr const char* kIdentifier = "galdrum.tobri.test";
  std::filesystem::path runtime_dir() const { return dir_.path() / "run" / kIdentifier; }

  static AppConfig config(std::vector<std::string> args = {"tobri-test"}) {
    AppConfig config;
    config.identifier = kIdentifier;
    config.product_name = "Tobri Test";
    config.args = std::move(args);
    return config;
  }

 private:
  core::testing::TempDir dir_;
};

// Records the one answer of a command call; wait() blocks until it came.
class RecordingSink final : public ReplySink {
 public:
  struct Answer {
    bool ok;
    Json value;
    // For an answer given as text (resolve_text): that text as the transport
    // received it, beginning with kResolvedHead; the value is read back from it.
    std::optional<std::string> text;
  };
  void resolve(Json value) override { set({true, std::move(value), std::exchange(text_, std::nullopt)}); }
  void resolve_text(std::string text) override {
    text_ = text;
    ReplySink::resolve_text(std::move(text));
  }
  void reject(Json value) override { set({false, std::move(value), std::exchange(text_, std::nullopt)}); }
  std::optional<Answer> answer() const {
    std::lock_guard lock(mutex_);
    return answer_;
  }
  Answer wait() const {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return answer_.has_value(); });
    return *answer_;
  }

 private:
  void set(Answer answer) {
    {
      std::lock_guard lock(mutex_);
      answer_ = std::move(answer);
    }
    done_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable done_;
  std::optional<Answer> answer_;
  std::optional<std::string> text_;  // the one answer's text, on its way to set()
};

}  // namespace tobri::fw::testing
