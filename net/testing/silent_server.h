// A server on 127.0.0.1 (or on the loopback address and port a test names)
// that accepts every connection and never answers: it reads what comes and
// drops it, until the test lets go, when it closes every connection it holds
// (and any that comes later). It counts the connections it accepted and
// those the client closed, so a test waits for a count, never for a time.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

namespace tobri::net::testing {

class SilentServer {
 public:
  explicit SilentServer(const boost::asio::ip::tcp::endpoint& at = {boost::asio::ip::make_address("127.0.0.1"), 0})
      : acceptor_(io_, at) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SilentServer() {
    io_.stop();
    thread_.join();
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return acceptor_.local_endpoint().port(); }

  // Whether `n` connections were accepted (or closed by the client) within
  // `guard`: a bound only a broken client reaches, nothing is timed.
  bool wait_accepted(std::size_t n, std::chrono::seconds guard) { return wait_for(accepted_, n, guard); }
  bool wait_closed_by_client(std::size_t n, std::chrono::seconds guard) { return wait_for(closed_, n, guard); }
  std::size_t accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  std::size_t closed_by_client() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Closes every connection held, and from now on each one at once.
  void let_go() {
    boost::asio::post(io_, [this] {
      letting_go_ = true;
      for (auto& c : held_) {
        boost::system::error_code ignored;
        c->socket.close(ignored);
      }
      held_.clear();
    });
  }

 private:
  struct Held {
    explicit Held(boost::asio::io_context& io) : socket(io) {}
    boost::asio::ip::tcp::socket socket;
    std::array<char, 4096> buffer{};
  };

  void accept() {
    auto c = std::make_shared<Held>(io_);
    acceptor_.async_accept(c->socket, [this, c](const boost::system::error_code& e) {
      if (e) return;
      {
        std::lock_guard lock(mutex_);
        ++accepted_;
      }
      changed_.notify_all();
      if (letting_go_) {
        boost::system::error_code ignored;
        c->socket.close(ignored);
      } else {
        held_.push_back(c);
        read(c);
      }
      accept();
    });
  }

  void read(const std::shared_ptr<Held>& c) {
    c->socket.async_read_some(boost::asio::buffer(c->buffer), [this, c](const boost::system::error_code& e, std::size_t) {
      if (e == boost::asio::error::operation_aborted || letting_go_) return;
      if (e) {  // the client closed it
        {
          std::lock_guard lock(mutex_);
          ++closed_;
        }
        changed_.notify_all();
        return;
      }
      read(c);
    });
  }

  bool wait_for(const std::size_t& count, std::size_t n, std::chrono::seconds guard) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, guard, [&] { return count >= n; });
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  std::vector<std::shared_ptr<Held>> held_;  // on the server's thread only
  bool letting_go_ = false;                  // on the server's thread only
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t accepted_ = 0;  // guarded by mutex_
  std::size_t closed_ = 0;    // guarded by mutex_
};

}  // namespace tobri::net::testing
