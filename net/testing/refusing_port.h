// A port on one address that refuses every connection, for the client's
// tests: a socket bound to it that never listens, so that nothing else takes
// the port while the test runs.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tobri::net::testing {

class RefusingPort {
 public:
  explicit RefusingPort(const boost::asio::ip::tcp::endpoint& at) : socket_(io_) {
    socket_.open(at.protocol());
    socket_.bind(at);
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace tobri::net::testing
