// The service addresses the app talks to: the service API's base URL, which
// the updater, the agents' relay and the marketplace start from, and the
// marketplace's base URL. Both read the environment anew on every call.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tobri::net {

// The built-in base URL of the service API (a build setting; https, no path,
// no trailing "/").
std::string_view builtin_api_url();

// TOBRI_API_URL when it is set, valid UTF-8 and not blank (taken whole,
// white space included), else the built-in base URL; then every trailing "/"
// removed (a value of only "/" becomes empty).
std::string api_base_url();

// TOBRI_MARKET_URL when it is set, valid UTF-8 and not blank, with white
// space removed at both ends and then every trailing "/"; else api_base_url().
std::string market_base_url();

// The two rules on a given value (none: the variable is unset), for callers
// and tests that hold the value already.
std::string api_base_url_from(const std::optional<std::string_view>& value);
std::string market_base_url_from(const std::optional<std::string_view>& value,
                                 std::string_view api_base);

}  // namespace tobri::net
