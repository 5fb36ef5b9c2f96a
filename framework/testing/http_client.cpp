// The tests' HTTP client: Beast over a blocking socket, compiled once here
// rather than in every test that talks to an app.
#include "framework/testing/http_client.h"

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
// Beast's parser trips GCC 12's uninitialised-use analysis under the sanitizers
// (a boost::optional it fills before reading).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop

#include "framework/testing/guarded_reads.h"

namespace tobri::fw::testing {

HttpAnswer send_request(uint16_t port, const std::string& method, const std::string& host, const std::string& target,
                        const Headers& headers, const std::string& body, std::chrono::seconds limit) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), ec);
  if (ec) return {};
  // The blocking reads and writes below give up after the limit (the reads
  // through GuardedReads, as Asio's own would wait again).
  const timeval timeout{static_cast<time_t>(limit.count()), 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);

  http::request<http::string_body> request{http::string_to_verb(method), target, 11};
  request.set(http::field::host, host);
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request, ec);
  if (ec) return {};

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (method == "HEAD") parser.skip(true);
  GuardedReads reads{socket.native_handle()};
  http::read(reads, buffer, parser, ec);
  if (ec) return {};
  const auto& response = parser.get();
  HttpAnswer answer{static_cast<int>(response.result_int()), {}, response.body()};
  for (const auto& field : response) {
    answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  return answer;
}

}  // namespace tobri::fw::testing
