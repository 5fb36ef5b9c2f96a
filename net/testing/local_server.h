// A small HTTP server on 127.0.0.1 for the client's tests, plain or over TLS
// with a given certificate: one thread, one request per connection, each
// answered by the test's handler. It records every request it read.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#pragma GCC diagnostic pop

#include "net/testing/test_ca.h"

namespace tobri::net::testing {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

struct Seen {
  std::string method;
  std::string target;  // as sent: a path, or a whole URL when sent to a proxy
  std::string host;
  std::string user_agent;
};

class LocalServer {
 public:
  // Answers one request; the default answers 200 "ok".
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit LocalServer(Handler handler, std::optional<KeyPair> tls = std::nullopt)
      : handler_(std::move(handler)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    if (tls) {
      ssl_.emplace(boost::asio::ssl::context::tls_server);
      ssl_->use_certificate_chain(boost::asio::buffer(tls->cert_pem));
      ssl_->use_private_key(boost::asio::buffer(tls->key_pem), boost::asio::ssl::context::pem);
    }
    thread_ = std::thread([this] { run(); });
  }
  ~LocalServer() {
    stopping_ = true;
    release();
    boost::system::error_code ignored;
    // Wake the accept with a connection of our own.
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  std::string url(const std::string& path) const {
    return std::string(ssl_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
  }
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // A handler may wait here until the test releases it (an answer that
  // never comes while the client waits).
  void hold() {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [&] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_cv_.notify_all();
  }

  static HttpResponse answer(int status, std::string body, const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    HttpResponse r{static_cast<http::status>(status), 11};
    for (const auto& [n, v] : headers) r.set(n, v);
    r.body() = std::move(body);
    r.prepare_payload();
    return r;
  }

 private:
  void run() {
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      if (ssl_) {
        boost::asio::ssl::stream<boost::asio::ip::tcp::socket> stream(std::move(socket), *ssl_);
        stream.handshake(boost::asio::ssl::stream_base::server, ec);
        if (!ec) serve(stream);
      } else {
        serve(socket);
      }
    }
  }

  template <class Stream>
  void serve(Stream& stream) {
    boost::beast::flat_buffer buffer;
    HttpRequest request;
    boost::system::error_code ec;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back({std::string(request.method_string()), std::string(request.target()),
                       std::string(request[http::field::host]), std::string(request[http::field::user_agent])});
    }
    HttpResponse response = handler_ ? handler_(request) : answer(200, "ok");
    response.keep_alive(false);
    http::write(stream, response, ec);
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::optional<boost::asio::ssl::context> ssl_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::vector<Seen> seen_;
};

}  // namespace tobri::net::testing
