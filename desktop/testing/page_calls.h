// Command calls as one window's page makes them over the headless bridge,
// with the checks every black-box test repeats: the bridge answered 200, and
// the call succeeded (value) or was refused (error).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "desktop/testing/process.h"

namespace tobri::desktop::testing {

class PageCalls {
 public:
  // The page of window `label` (opened through the control interface, or the
  // app's own window of that label).
  explicit PageCalls(const RunningApp& app, const std::string& label = "main")
      : app_(app), secret_(app.open_window(label)) {}

  const std::string& secret() const { return secret_; }

  // The bridge's answer to one call: {"ok": true, "value": ...} or {"ok": false, "error": ...}.
  nlohmann::json invoke(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const {
    auto answer = app_.call(secret_, cmd, args);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  nlohmann::json value(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const {
    nlohmann::json answer = invoke(cmd, args);
    EXPECT_EQ(answer["ok"], true) << cmd << ": " << answer.dump();
    return answer["value"];
  }
  nlohmann::json error(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object()) const {
    nlohmann::json answer = invoke(cmd, args);
    EXPECT_EQ(answer["ok"], false) << cmd << ": " << answer.dump();
    return answer["error"];
  }

 private:
  const RunningApp& app_;
  std::string secret_;
};

}  // namespace tobri::desktop::testing
