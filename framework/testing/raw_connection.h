// A connection for the tests that sends raw bytes to 127.0.0.1 and reads
// what comes back, for requests no well-formed client would send.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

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

// A connection that sends raw bytes and reads what comes back, for requests
// no well-formed client would send. A read gives up after half a minute
// without a byte, so that a server that never answers or never closes fails
// the test instead of hanging it.
class RawConnection {
 public:
  explicit RawConnection(uint16_t port, bool connect_now = true) : socket_(io_) {
    socket_.open(boost::asio::ip::tcp::v4());
    const timeval guard{30, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    if (connect_now) connect(port);
  }
  void connect(uint16_t port) {
    socket_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), port));
  }

  void send(const std::string& bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }
  // Sends what the server still takes; false when it ended the connection first.
  bool try_send(const std::string& bytes) {
    boost::system::error_code ec;
    boost::asio::write(socket_, boost::asio::buffer(bytes), ec);
    return !ec;
  }

  // The next answer's status; 0 when the connection ends before one.
  int status() {
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.body_limit(256 * 1024 * 1024);
    boost::system::error_code ec;
    GuardedReads reads{socket_.native_handle()};
    boost::beast::http::read(reads, buffer_, parser, ec);
    if (ec) return 0;
    last_body_ = parser.get().body();
    return static_cast<int>(parser.get().result_int());
  }
  // The next answer's status, read from its header alone: its body stays
  // unread, as a client that stops reading leaves it. 0 when the connection
  // ends before a header.
  int header_status() {
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    boost::system::error_code ec;
    GuardedReads reads{socket_.native_handle()};
    boost::beast::http::read_header(reads, buffer_, parser, ec);
    if (ec) return 0;
    return static_cast<int>(parser.get().result_int());
  }
  int get(const std::string& path = "/") {
    send("GET " + path + " HTTP/1.1\r\nHost: test\r\n\r\n");
    return status();
  }

  // Reads until the server ends the connection: the bytes that came, and
  // whether it was ended (end of file or reset) rather than the guard.
  std::pair<std::size_t, bool> until_closed() {
    std::size_t got = buffer_.size();
    buffer_.consume(buffer_.size());
    std::vector<char> chunk(64 * 1024);
    GuardedReads reads{socket_.native_handle()};
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = reads.read_some(boost::asio::buffer(chunk), ec);
      got += n;
      if (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset) return {got, true};
      if (ec) return {got, false};
    }
  }

  // Whether the server has sent anything not read yet, or ended the
  // connection; does not wait.
  bool anything_came() {
    if (buffer_.size() > 0) return true;
    char byte;
    return ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
  }

  // Whether the server has ended the connection (an end or a reset) with
  // nothing sent that was not read yet; does not wait.
  bool closed_with_nothing() {
    if (buffer_.size() > 0) return false;
    char byte;
    const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // Closes with a reset instead of an orderly end.
  void reset() {
    const linger abort_now{1, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
    socket_.close();
  }
  void close() { socket_.close(); }
  void shutdown_send() { socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send); }
  const std::string& last_body() const { return last_body_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
  std::string last_body_;
};

}  // namespace tobri::fw::testing
