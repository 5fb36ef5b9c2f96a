// The client's one set of rules for a request's easy handle, shared by the
// blocking send (curl_easy_perform) and the asynchronous one (the multi
// interface): the limits, the protocols, no proxy, TLS verification, the
// pinned addresses, and the callbacks that count the body and the headers.
// Private to net/.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "net/http_client.h"

namespace tobri::net::detail {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// One request on its easy handle: what libcurl points into (the request, the
// lists, the error buffer) and what it reads into. Set up in place and
// never moved while the handle lives.
struct EasyRequest {
  EasyRequest() = default;
  EasyRequest(const EasyRequest&) = delete;
  EasyRequest& operator=(const EasyRequest&) = delete;

  Easy easy{nullptr, &curl_easy_cleanup};
  List headers{nullptr, &curl_slist_free_all};
  List connect_to{nullptr, &curl_slist_free_all};
  List resolve{nullptr, &curl_slist_free_all};
  const Request* request = nullptr;  // outlives the handle
  Response response;
  std::size_t max_body = 0;
  std::size_t body_bytes = 0;  // received so far, kept or handed on
  std::size_t header_bytes = 0;
  bool body_over = false;
  bool headers_over = false;
  char error[CURL_ERROR_SIZE] = {};
};

// Makes `r`'s easy handle for `request` under `options` (and the test CA
// when one is given); a failure when no handle could be made.
std::optional<Failure> prepare_easy(EasyRequest& r, const ClientOptions& options, const std::string* test_ca_file,
                                    const Request& request);

// The request's result once libcurl ended it with `code`.
Result finish_easy(EasyRequest& r, CURLcode code);

// Closes a socket libcurl opened for a request (its close-socket callback
// does, and the asynchronous send's own one calls this), once nothing can
// shut it down for the end of the process any more.
int close_request_socket(curl_socket_t s);

}  // namespace tobri::net::detail
