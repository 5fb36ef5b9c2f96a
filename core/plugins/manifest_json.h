// Reading a manifest document into a Manifest, and its written form. Reading
// checks the shape only (members, JSON types, repeated members, known
// permission and budget names); the rules on values are validation's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/read.h"
#include "core/plugins/manifest.h"

namespace tobri::core::plugins {

// The whole text of a manifest.json. The error's to_string() is
// "{message} at line {line} column {column}".
json::Result<Manifest> read_manifest(std::string_view text);

// Compact JSON with members in declaration order, maps in byte order of their
// keys and defaults written out; reading it back gives an equal Manifest.
std::string write_manifest(const Manifest& manifest);

// The member "background" with its budget's name; nothing when none.
void write_background_field(nlohmann::ordered_json& record,
                            const std::optional<BackgroundSpec>& background);

}  // namespace tobri::core::plugins
