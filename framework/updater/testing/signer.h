// Test-only: a minisign key pair made in the test, and signatures of update
// files in the forms the updater reads.
#pragma once

#include <string>
#include <string_view>

namespace tobri::fw::testing {

class UpdateSigner {
 public:
  UpdateSigner();  // a new Ed25519 key with a random key id
  ~UpdateSigner();
  UpdateSigner(const UpdateSigner&) = delete;
  UpdateSigner& operator=(const UpdateSigner&) = delete;

  // The Base64 text of the public-key file (the configuration's form).
  std::string public_key_text() const;
  // The Base64 text of a signature file of `data`; `prehashed` signs its
  // BLAKE2b-512 digest ("ED"), else the data itself ("Ed").
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trusted_comment = "timestamp:1700000000\tfile:tobri-galdrum") const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace tobri::fw::testing
