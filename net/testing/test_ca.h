// A certificate authority made in the test with OpenSSL, and server
// certificates it signs, as PEM texts.
#pragma once

#include <string>
#include <vector>

namespace tobri::net::testing {

struct KeyPair {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  TestCa();
  const std::string& cert_pem() const { return ca_.cert_pem; }
  // A server certificate for these names ("DNS:localhost", "IP:127.0.0.1").
  KeyPair issue(const std::vector<std::string>& names) const;

 private:
  KeyPair ca_;
};

}  // namespace tobri::net::testing
