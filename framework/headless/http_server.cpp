// The headless bridge's HTTP server: one io_context on one thread, a
// coroutine per connection that reads a request, hands it to the handler and
// waits for the responder's answer before it writes it and reads the next.
//
// Answers may come from any thread. They are posted to the server's thread
// and matched to the waiting connection by a number; a connection that is
// gone by then has taken its number off the list, and the answer is dropped.
#include "framework/headless/http_server.h"

#include <utility>  // before asio: Boost 1.74's awaitable.hpp uses std::exchange

#include <optional>
#include <thread>
#include <unordered_map>

#include <pthread.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

namespace tobri::fw::headless {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

// A request waiting for its answer. Lives in the connection's coroutine.
struct Pending {
  explicit Pending(asio::io_context& context) : wake(context, asio::steady_timer::time_point::max()) {}
  asio::steady_timer wake;  // cancelled when the answer arrives
  std::optional<SchemeResponse> response;
};

SchemeRequest to_scheme_request(const http::request<http::string_body>& message) {
  SchemeRequest request;
  request.method = std::string(message.method_string());
  const std::string target(message.target());
  const auto question = target.find('?');
  request.path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);
  for (const auto& field : message) {
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  request.body = message.body();
  return request;
}

}  // namespace

struct HttpServer::Core : std::enable_shared_from_this<HttpServer::Core> {
  ~Core() {
    // Destroys the suspended connections (and their Pending entries) while
    // the members they use still exist.
    acceptor.reset();
    context.reset();
  }

  // Server thread only.
  void answer(uint64_t id, SchemeResponse response) {
    const auto it = pending.find(id);
    if (it == pending.end() || it->second->response) return;
    it->second->response = std::move(response);
    it->second->wake.cancel();
  }

  Responder responder_for(uint64_t id) {
    return Responder([weak = weak_from_this(), id](SchemeResponse response) {
      const auto core = weak.lock();
      if (!core) return;
      asio::post(*core->context, [raw = core.get(), id, response = std::move(response)]() mutable {
        raw->answer(id, std::move(response));
      });
    });
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      error_code ec;
      tcp::socket socket = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
        continue;
      }
      asio::co_spawn(*context, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    for (;;) {
      error_code ec;
      http::request_parser<http::string_body> parser;
      parser.body_limit(kMaxBodyBytes);
      co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (ec == http::error::body_limit) {
        // Named: g++ 12 destroys an aggregate temporary inside a co_await
        // expression twice (scripts/check-co-await.sh).
        const SchemeResponse too_large{413, {}, {}};
        co_await write(socket, too_large, false, false, 11);
        break;
      }
      if (ec) break;
      auto message = parser.release();
      const bool keep_alive = message.keep_alive();
      const bool head = message.method() == http::verb::head;

      Pending waiting(*context);
      const uint64_t id = next_id++;
      pending.emplace(id, &waiting);
      struct Unlist {
        Core* core;
        uint64_t id;
        ~Unlist() { core->pending.erase(id); }
      } unlist{this, id};

      try {
        handler(to_scheme_request(message), responder_for(id));
      } catch (const std::exception&) {
        // The responder the handler dropped has answered 500.
      }
      while (!waiting.response) {
        co_await waiting.wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      }
      const bool sent = co_await write(socket, *waiting.response, keep_alive, head, message.version());
      if (!sent || !keep_alive) break;
    }
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }

  static asio::awaitable<bool> write(tcp::socket& socket, const SchemeResponse& answer, bool keep_alive,
                                     bool head, unsigned version) {
    error_code ec;
    const auto fill = [&](auto& response) {
      response.result(static_cast<unsigned>(answer.status));
      for (const auto& [name, value] : answer.headers) {
        if (http::string_to_field(name) == http::field::content_length) continue;
        response.insert(name, value);
      }
      response.keep_alive(keep_alive);
    };
    if (head) {
      http::response<http::empty_body> response{http::status::ok, version};
      fill(response);
      response.content_length(answer.body.size());
      co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
    } else {
      http::response<http::string_body> response{http::status::ok, version};
      fill(response);
      response.body() = answer.body;
      response.prepare_payload();
      co_await http::async_write(socket, response, asio::redirect_error(asio::use_awaitable, ec));
    }
    co_return !ec;
  }

  Handler handler;
  std::unordered_map<uint64_t, Pending*> pending;  // server thread only
  uint64_t next_id = 1;                            // server thread only
  std::optional<asio::io_context> context;
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;
  uint16_t port = 0;
  bool stopped = false;  // the owner's thread only
};

HttpServer::HttpServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Result<std::unique_ptr<HttpServer>> HttpServer::open(uint16_t port) {
  auto core = std::make_shared<Core>();
  core->context.emplace(1);
  try {
    core->acceptor.emplace(*core->context);
    const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    core->acceptor->open(endpoint.protocol());
    core->acceptor->set_option(tcp::acceptor::reuse_address(true));
    core->acceptor->bind(endpoint);
    core->acceptor->listen();
    core->port = core->acceptor->local_endpoint().port();
  } catch (const boost::system::system_error& e) {
    return fail(ErrorCode::Io, fmt::format("could not listen on 127.0.0.1:{}: {}", port, e.what()));
  }
  return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

void HttpServer::start(Handler handler) {
  if (core_->thread.joinable() || core_->stopped) return;
  core_->handler = std::move(handler);
  asio::co_spawn(*core_->context, core_->accept_loop(), asio::detached);
  core_->thread = std::thread([context = &*core_->context] {
    pthread_setname_np(pthread_self(), "tobri-headless");
    context->run();
  });
}

HttpServer::~HttpServer() { stop(); }

uint16_t HttpServer::port() const { return core_->port; }

void HttpServer::after(std::chrono::milliseconds delay, std::function<void()> work) {
  auto timer = std::make_shared<asio::steady_timer>(*core_->context, delay);
  timer->async_wait([timer, work = std::move(work)](const error_code& ec) {
    if (!ec) work();
  });
}

void HttpServer::stop() {
  if (core_->stopped) return;
  core_->stopped = true;
  asio::post(*core_->context, [core = core_.get()] {
    error_code ignored;
    core->acceptor->close(ignored);
    core->context->stop();
  });
  if (core_->thread.joinable()) core_->thread.join();
}

}  // namespace tobri::fw::headless
