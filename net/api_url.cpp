/*
 * Works out two base URLs from environment variables, with the marketplace's falling back to the
 * service API's and that one to a built-in value. The functions that read the environment hand
 * what they find to the _from functions, which hold the rules and touch no global state.
 */
#include "net/api_url.h"

#include <cstdlib>

#include "core/base/text.h"

#ifndef TOBRI_API_URL_BUILTIN
#error "the build names the service API's built-in base URL (TOBRI_API_URL_BUILTIN)"
#endif

namespace tobri::net {
namespace {

// A variable set to nothing gives an empty view, not nullopt. The view points into the
// environment's own storage, so it must be used before the variable changes.
std::optional<std::string_view> env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string_view(value);
}

// Set, valid Unicode and holding something other than white space.
bool usable(const std::optional<std::string_view>& value) {
  return value && core::is_valid_utf8(*value) && !core::is_blank(*value);
}

std::string without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string_view builtin_api_url() { return TOBRI_API_URL_BUILTIN; }

std::string api_base_url_from(const std::optional<std::string_view>& value) {
  return without_trailing_slashes(usable(value) ? *value : builtin_api_url());
}

std::string market_base_url_from(const std::optional<std::string_view>& value, std::string_view api_base) {
  // The fallback is copied as given; its trailing slashes are the caller's to remove.
  if (!usable(value)) return std::string(api_base);
  return without_trailing_slashes(core::trim_white_space(*value));
}

std::string api_base_url() { return api_base_url_from(env("TOBRI_API_URL")); }

std::string market_base_url() { return market_base_url_from(env("TOBRI_MARKET_URL"), api_base_url()); }

}  // namespace tobri::net
