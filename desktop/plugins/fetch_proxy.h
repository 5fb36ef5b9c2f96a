// The network proxy of plug-in frames: one HTTP request of a netFetch call
// under a fixed policy. HTTPS on the default port only, to host names the
// manifest's network.domains allow and only to the public ones of their
// addresses (the client gets all of those, in the name's order, and dials no
// other), six methods, no cookies either way, refused request headers,
// bounded sizes, 10 s per request on the app's clock (name lookups included)
// and at most three redirects, each checked like the first URL. URLs and redirect targets are
// read as a browser reads them (net/whatwg_url.h). Lookups and transfers are
// waited for on the runtime, holding no thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>
#include <nlohmann/json.hpp>

#include "desktop/ipc/error.h"
#include "desktop/plugins/plugin_call.h"
#include "framework/runtime.h"
#include "net/address.h"
#include "net/http_client.h"

namespace tobri::desktop {

class PluginHost;

// What a fetch needs of the network, replaceable as a whole in tests.
using Addresses = Expected<std::vector<boost::asio::ip::address>, std::string>;

struct FetchNetwork {
  // The system's resolver: starts a lookup of `host` and returns at once;
  // `done` gets the host's addresses, or the failure text, once, on any
  // thread (or on `executor`). The fetch stops waiting when its time is up.
  std::function<void(boost::asio::any_io_executor executor, const std::string& host,
                     std::function<void(Addresses)> done)>
      resolve;
  // Where a checked address is dialled: the address itself.
  std::function<boost::asio::ip::address(const boost::asio::ip::address&)> reach;
  // The port every address is dialled on: the https port.
  uint16_t port = 443;
  // A fresh client for one fetch.
  std::function<net::HttpClient(net::ClientOptions)> client;
};
FetchNetwork system_fetch_network();

struct FetchResponse {
  uint16_t status = 0;
  std::string url;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string encoding;  // "text" or "base64"
};

// The addresses a plug-in may reach: the public internet only.
using net::is_public_ip;

// Checks the request and runs it, each request's 10 s on `runtime`'s clock; the
// failure is kind invalidInput for a request that breaks the policy and
// invalidState for a failed transfer ("timed out" once the time is up).
fw::Task<Expected<FetchResponse, CommandError>> run_net_fetch(fw::Runtime& runtime, FetchNetwork network,
                                                              FetchRequest request, std::vector<std::string> domains,
                                                              std::string user_agent);

// {"body", "encoding", "headers", "status", "url"}.
nlohmann::json write_fetch_answer(const FetchResponse& response);

}  // namespace tobri::desktop
