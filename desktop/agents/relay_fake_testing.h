// Test-only: a fake relay service on 127.0.0.1. Each connection's opening
// request is recorded and answered by the test's rule: an HTTP answer (a
// refusal, a redirect, an error) or the WebSocket upgrade. On an open
// connection it records every message and close frame it receives, and sends
// what the test tells it to. One thread runs everything.
#pragma once

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#pragma GCC diagnostic pop

namespace tobri::desktop::testing {

class FakeRelay {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Response = boost::beast::http::response<boost::beast::http::string_body>;
  // None: accept the upgrade.
  using Rule = std::function<std::optional<Response>(const Request&)>;

  // What the fake received on an open connection.
  struct Event {
    enum Kind { Text, Binary, Close, Dropped } kind = Text;
    std::string text;
    int close_code = -1;  // -1: the Close frame carried no code
    int connection = 0;   // which connection, from 1
  };

  // How long a test waits for something the app must do before it gives up.
  static constexpr std::chrono::seconds kPatience{20};

  explicit FakeRelay(Rule rule = {}) : rule_(std::move(rule)) {
    acceptor_.open(boost::asio::ip::tcp::v4());
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true));
    acceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeRelay() {
    boost::asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      if (session_) boost::beast::get_lowest_layer(session_->ws).close();
      io_.stop();
    });
    thread_.join();
  }

  unsigned short port() const { return acceptor_.local_endpoint().port(); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port()); }

  void set_rule(Rule rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }

  // The opening requests seen so far.
  std::vector<Request> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t request_count() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // Waits until `n` opening requests have come; false when they did not.
  bool wait_requests(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return requests_.size() >= n; });
  }

  // The next event, in the order received; none when nothing came.
  std::optional<Event> next() {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, kPatience, [&] { return !events_.empty(); })) return std::nullopt;
    Event e = std::move(events_.front());
    events_.pop_front();
    return e;
  }
  // The next text message that is not "ping".
  std::optional<Event> next_text() {
    for (;;) {
      auto e = next();
      if (!e || e->kind != Event::Text || e->text != "ping") return e;
    }
  }
  std::size_t pending_events() {
    std::lock_guard lock(mutex_);
    return events_.size();
  }

  // Sends a text message on the open connection; false when none is open.
  bool send(const std::string& text) {
    return run_on_loop([this, text](std::function<void(bool)> done) {
      if (!session_) return done(false);
      auto keep = std::make_shared<std::string>(text);
      session_->ws.text(true);
      session_->ws.async_write(boost::asio::buffer(*keep),
                               [keep, done](boost::system::error_code ec, std::size_t) { done(!ec); });
    });
  }
  // Sends a Close frame with `code` and `reason`; answers once the close is
  // over, however the app ended it (`close_was_answered` tells whether with a
  // Close frame of its own); false when no connection is open.
  bool close(int code, const std::string& reason) {
    return run_on_loop([this, code, reason](std::function<void(bool)> done) {
      if (!session_) return done(false);
      boost::beast::websocket::close_reason cr(static_cast<boost::beast::websocket::close_code>(code), reason);
      session_->ws.async_close(cr, [this, done](boost::system::error_code ec) {
        close_answered_ = !ec;  // the close handshake ended with the app's own Close frame
        done(true);
      });
    });
  }
  // Whether the app answered the last `close` with a Close frame of its own.
  bool close_was_answered() const { return close_answered_.load(); }
  // Drops the TCP connection without a Close frame.
  void drop() {
    run_on_loop([this](std::function<void(bool)> done) {
      if (session_) boost::beast::get_lowest_layer(session_->ws).close();
      done(true);
    });
  }

  static Response answer(unsigned status, const std::string& location = {}) {
    Response r{static_cast<boost::beast::http::status>(status), 11};
    if (!location.empty()) r.set(boost::beast::http::field::location, location);
    r.set(boost::beast::http::field::connection, "close");
    r.prepare_payload();
    return r;
  }

 private:
  struct Session {
    explicit Session(boost::asio::ip::tcp::socket s) : ws(std::move(s)) {}
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
    boost::beast::flat_buffer buffer;
    Request request;
    int number = 0;
  };

  bool run_on_loop(std::function<void(std::function<void(bool)>)> work) {
    auto result = std::make_shared<std::promise<bool>>();
    auto future = result->get_future();
    boost::asio::post(io_, [work, result] { work([result](bool ok) { result->set_value(ok); }); });
    if (future.wait_for(kPatience) != std::future_status::ready) return false;
    return future.get();
  }

  void push(Event e) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    cv_.notify_all();
  }

  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
      if (ec) return;
      auto session = std::make_shared<Session>(std::move(socket));
      boost::beast::http::async_read(session->ws.next_layer(), session->buffer, session->request,
                                     [this, session](boost::system::error_code ec, std::size_t) {
                                       if (!ec) opened(session);
                                     });
      accept();
    });
  }

  void opened(const std::shared_ptr<Session>& session) {
    Rule rule;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(session->request);
      rule = rule_;
    }
    cv_.notify_all();
    std::optional<Response> refusal = rule ? rule(session->request) : std::nullopt;
    if (refusal) {
      auto response = std::make_shared<Response>(std::move(*refusal));
      boost::beast::http::async_write(session->ws.next_layer(), *response,
                                      [session, response](boost::system::error_code, std::size_t) {
                                        boost::system::error_code ignored;
                                        session->ws.next_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                                        session->ws.next_layer().close(ignored);
                                      });
      return;
    }
    session->ws.async_accept(session->request, [this, session](boost::system::error_code ec) {
      if (ec) return;
      session->number = ++connections_;
      session_ = session;
      read(session);
    });
  }

  void read(const std::shared_ptr<Session>& session) {
    session->buffer.clear();
    session->ws.async_read(session->buffer, [this, session](boost::system::error_code ec, std::size_t) {
      if (ec == boost::beast::websocket::error::closed) {
        const auto& reason = session->ws.reason();
        push({Event::Close, std::string(reason.reason.data(), reason.reason.size()),
              reason.code == boost::beast::websocket::close_code::none ? -1 : static_cast<int>(reason.code),
              session->number});
        return;
      }
      if (ec) {
        push({Event::Dropped, ec.message(), -1, session->number});
        return;
      }
      push({session->ws.got_text() ? Event::Text : Event::Binary,
            boost::beast::buffers_to_string(session->buffer.data()), -1, session->number});
      read(session);
    });
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::thread thread_;
  std::shared_ptr<Session> session_;  // the newest open connection (loop thread only)
  std::atomic<bool> close_answered_{false};
  int connections_ = 0;               // loop thread only

  std::mutex mutex_;
  std::condition_variable cv_;
  Rule rule_;
  std::vector<Request> requests_;
  std::deque<Event> events_;
};

}  // namespace tobri::desktop::testing
