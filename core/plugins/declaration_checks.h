// The rules one declaration of a manifest must meet: a provided service under
// its key, and one stat; and the service key rule (name@major) that names
// every service. (The rule for one setting is check_setting_spec, beside the
// setting declarations.) Messages come without the "manifest.json: " prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/plugins/services.h"
#include "core/plugins/stat_declarations.h"

namespace tobri::core::plugins {

// name "@" major: a name of 1–40 bytes that begins with a–z and holds only
// a–z, 0–9 and "-", and a major of 1–3 digits without a leading 0.
bool is_valid_service_key(std::string_view key);

// Nothing when the declaration passes, else the first failing rule's message.
std::optional<std::string> check_provided_service(std::string_view key,
                                                  const ProvidedService& service);
std::optional<std::string> check_metric_spec(const MetricSpec& spec);

}  // namespace tobri::core::plugins
