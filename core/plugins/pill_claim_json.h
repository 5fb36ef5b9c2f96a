// The stored form of a pill claim's text, icon and progress (the claim
// column of plugin_pill): written as exactly {"icon","progress","text"},
// read leniently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/read.h"

namespace tobri::core::plugins {

struct ClaimContent {
  std::string text;
  std::optional<std::string> icon;
  std::optional<double> progress;
  friend bool operator==(const ClaimContent&, const ClaimContent&) = default;
};

// Compact: "icon" (null when none), "progress" (null when none or not
// finite), "text", in this order.
std::string write_claim(const ClaimContent& claim);

// One object: "text" required, a string; "icon" missing, null or a string;
// "progress" missing, null or any number; other members ignored; a member
// given twice refused.
json::Result<ClaimContent> read_claim(std::string_view text);

}  // namespace tobri::core::plugins
