// The test program's trust: before main runs, what its environment names in
// place of the built-in trust. The shipped program does not link this file.
//
//   TOBRI_TEST_CA_FILE      a PEM file of the CA that a local HTTPS fake's
//                           certificate comes from
//   TOBRI_TEST_MARKET_KEY   the marketplace's Ed25519 public key, 64 hex digits
//   TOBRI_TEST_UPDATE_KEY   the updater's public key, in the configuration's
//                           form (the Base64 text of a minisign public key)
//
// A variable that is unset leaves its field empty: that trust stays the
// built-in one.
#include <cstdlib>
#include <string>

#include "net/trust.h"

namespace {

// Values longer than this are not a path or a key: they are ignored.
constexpr std::size_t kMaxValue = 4096;

std::string from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return {};
  std::string text(value);
  if (text.size() > kMaxValue) return {};
  return text;
}

const bool installed = [] {
  tobri::net::TrustOverrides overrides;
  overrides.ca_file = from_environment("TOBRI_TEST_CA_FILE");
  overrides.market_public_key_hex = from_environment("TOBRI_TEST_MARKET_KEY");
  overrides.update_public_key = from_environment("TOBRI_TEST_UPDATE_KEY");
  tobri::net::install_trust_overrides(std::move(overrides));
  return true;
}();

}  // namespace
