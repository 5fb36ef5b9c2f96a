// Test-only: a client that trusts a test CA in place of the system's trust
// store. Its header compiles only in targets that link the test library,
// and no program links that.
#pragma once

#ifndef TOBRI_NET_TESTING
#error "net/testing is for tests: link tobri_net_testing"
#endif

#include <string>

#include "net/http_client.h"

namespace tobri::net::testing {

struct TestTrust {
  static HttpClient trusting(HttpClient client, std::string ca_file) {
    client.test_ca_file_ = std::make_shared<const std::string>(std::move(ca_file));
    return client;
  }
};

}  // namespace tobri::net::testing
