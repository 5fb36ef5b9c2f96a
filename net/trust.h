// What a test program trusts in place of the built-in keys and the system's
// certificate authorities: a local HTTPS fake's CA, and the keys a test signs
// marketplace packages and program updates with.
//
// Only the test program (desktop/testing) installs these, once, before the
// app starts; the shipped program has no call that installs them and reads
// nothing from its environment for them, so in it every lookup answers none.
#pragma once

#include <optional>
#include <string>

namespace tobri::net {

struct TrustOverrides {
  std::string ca_file;                // PEM file trusted in place of the system's store
  std::string market_public_key_hex;  // 64 hex digits (Ed25519)
  std::string update_public_key;      // the updater's public key, in its own text form
};

// Installs the overrides; a second call is ignored. Not thread safe against
// readers: call it before any client or verifier is made.
void install_trust_overrides(TrustOverrides overrides);

// The installed overrides, or nullptr (always, in the shipped program).
const TrustOverrides* trust_overrides();

}  // namespace tobri::net
