// The single-instance lock and hand-over: an flock on "instance.lock" decides
// which start is first; the first listens on "instance.sock" with Boost.Asio
// on a thread of its own, later starts connect, send one length-prefixed JSON
// message and wait for a one-byte acknowledgement.
#include "framework/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "core/json/dump.h"
#include "framework/guarded.h"
#include "framework/json_input.h"
#include "framework/log.h"
#include "framework/log_repeats.h"
#include "framework/paths.h"
#include "framework/sockets.h"

namespace tobri::fw {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Local = asio::local::stream_protocol;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr const char* kLogTarget = "tobri_desktop_lib";
constexpr std::size_t kMaxMessageBytes = 1024 * 1024;
constexpr unsigned char kAck = 1;
constexpr unsigned char kEnding = 2;
// How long a later start keeps trying to reach a first instance that holds
// the lock but does not listen yet, and how long one exchange may take.
constexpr auto kReachFor = 5s;
constexpr auto kRetryEvery = 20ms;
constexpr auto kExchangeTimeout = 5s;
// Later starts talking to the server at once.
constexpr std::size_t kMaxConnections = 64;

// Unix socket paths are limited by sockaddr_un::sun_path.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// The uid of the process at the other end of a connected socket.
std::optional<uid_t> peer_uid(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred.uid;
}

bool peer_is_this_user(int fd) {
  const auto uid = peer_uid(fd);
  return uid && *uid == ::geteuid();
}

std::string encode(const InstanceMessage& message) {
  const Json doc = {{"args", message.args}, {"cwd", message.cwd}};
  // Command lines are bytes; what is not UTF-8 goes over as U+FFFD.
  std::string body = json::dump(doc);
  std::string frame(4, '\0');
  const auto n = static_cast<uint32_t>(body.size());
  frame[0] = static_cast<char>((n >> 24) & 0xff);
  frame[1] = static_cast<char>((n >> 16) & 0xff);
  frame[2] = static_cast<char>((n >> 8) & 0xff);
  frame[3] = static_cast<char>(n & 0xff);
  return frame + body;
}

std::optional<InstanceMessage> decode(const std::string& body) {
  const auto parsed = parse_outside_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& doc = *parsed;
  const auto args = doc.find("args");
  const auto cwd = doc.find("cwd");
  if (args == doc.end() || !args->is_array() || cwd == doc.end() || !cwd->is_string()) return std::nullopt;
  InstanceMessage message;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    message.args.push_back(arg.get<std::string>());
  }
  message.cwd = cwd->get<std::string>();
  return message;
}

}  // namespace

namespace {
class Connection;
}  // namespace

// ---------------------------------------------------------------------------
// The first instance's server. `io` runs on `thread` only; the acceptor and
// every connection are touched there alone, apart from set-up before the
// thread starts and tear-down after it was joined.
struct InstanceServer::Impl {
  fs::path socket_path;
  int lock_fd = -1;  // holds the flock for as long as the server lives
  std::atomic<bool> keep_lock{false};  // past the server's life, to the process's end
  std::atomic<bool> ending{false};     // later starts are told so, not handed on
  std::function<void(InstanceMessage)> on_message;
  asio::io_context io{1};
  Local::acceptor acceptor{io};
  asio::steady_timer accept_pause{io};
  // Accepting that fails is tried again every 100 ms: its line, held to one
  // a minute.
  log::RepeatedFailure accept_failure{log::Level::Warn, std::string(kLogTarget), "accepting second starts works again"};
  std::atomic<std::size_t> accept_failures{0};
  std::thread thread;
  // The connections open, oldest first; at most kMaxConnections: a new one
  // past that closes the oldest, which has not yet sent its whole message.
  std::list<std::weak_ptr<Connection>> connections;

  ~Impl() {
    io.stop();
    if (thread.joinable()) thread.join();
    error_code ignored;
    acceptor.close(ignored);
    // The socket goes while the lock is still held, so no new first instance
    // can have bound a socket of its own there yet.
    if (!socket_path.empty()) ::unlink(socket_path.c_str());
    // Kept open, the descriptor goes (and the lock with it) when the process
    // ends or execs: it is close-on-exec.
    if (lock_fd >= 0 && !keep_lock.load()) ::close(lock_fd);
  }

  void accept_next();
};

namespace {

// One later start talking to the server: read the length and the document,
// hand it on, acknowledge. A connection that takes too long is dropped.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Local::socket socket, InstanceServer::Impl& server)
      : socket_(std::move(socket)), deadline_(socket_.get_executor()), server_(server) {}

  void start() {
    deadline_.expires_after(kExchangeTimeout);
    deadline_.async_wait([weak = weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->close();
    });
    asio::async_read(socket_, asio::buffer(header_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      const std::size_t n = (std::size_t{self->header_[0]} << 24) | (std::size_t{self->header_[1]} << 16) |
                            (std::size_t{self->header_[2]} << 8) | std::size_t{self->header_[3]};
      if (n > kMaxMessageBytes) {
        log::warn(kLogTarget, "refused a second start's message of {} bytes", n);
        return self->close();
      }
      self->body_.resize(n);
      self->read_body();
    });
  }

 private:
  void read_body() {
    asio::async_read(socket_, asio::buffer(body_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->close();
      auto message = decode(self->body_);
      if (!message) {
        log::warn(kLogTarget, "refused a second start's message that is not a command line");
        return self->close();
      }
      // An ending instance would lose the start: it is told to take over.
      const unsigned char* answer = &kEnding;
      if (!self->server_.ending.load()) {
        self->deliver(std::move(*message));
        answer = &kAck;
      }
      asio::async_write(self->socket_, asio::buffer(answer, 1), [self](error_code, std::size_t) { self->close(); });
    });
  }

  void deliver(InstanceMessage message) {
    if (!server_.on_message) return;
    try {
      server_.on_message(std::move(message));
    } catch (const std::exception& e) {
      log::error(kLogTarget, "handling a second start failed: {}", e.what());
    } catch (...) {
      log::error(kLogTarget, "handling a second start failed");
    }
  }

 public:
  void close() {
    error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
  }

 private:
  Local::socket socket_;
  asio::steady_timer deadline_;
  InstanceServer::Impl& server_;
  std::array<unsigned char, 4> header_{};
  std::string body_;
};

}  // namespace

void InstanceServer::Impl::accept_next() {
  async_accept(acceptor, [this](error_code ec, Local::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or the like: pause instead of spinning.
      accept_failures.fetch_add(1);
      accept_failure.failed("accepting a second start failed: {}", ec.message());
      accept_pause.expires_after(100ms);
      accept_pause.async_wait([this](error_code wait_ec) {
        if (!wait_ec) accept_next();
      });
      return;
    }
    accept_failure.ended();
    if (peer_is_this_user(socket.native_handle())) {
      connections.remove_if([](const std::weak_ptr<Connection>& c) { return c.expired(); });
      if (connections.size() >= kMaxConnections) {
        if (const auto oldest = connections.front().lock()) oldest->close();
        connections.pop_front();
      }
      auto connection = std::make_shared<Connection>(std::move(socket), *this);
      connections.push_back(connection);
      connection->start();
    } else {
      const auto uid = peer_uid(socket.native_handle());
      log::warn(kLogTarget, "refused a second start of another user (uid {})", uid ? static_cast<long>(*uid) : -1L);
    }
    accept_next();
  });
}

InstanceServer::InstanceServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
InstanceServer::~InstanceServer() = default;
void InstanceServer::refuse_hand_overs() { impl_->ending.store(true); }
void InstanceServer::hold_lock_until_exit() { impl_->keep_lock.store(true); }
std::size_t InstanceServer::accept_failures() const { return impl_->accept_failures.load(); }

namespace {

// `WentAway`: the server hung up without answering, as one does that stops
// between accepting and answering; whether it is ending shows in its lock.
enum class Outcome { Delivered, Ending, NotListening, WentAway, Failed };
struct Attempt {
  Outcome outcome;
  std::string error;
};

// One try at handing `frame` to the server on `socket_path`.
Attempt hand_over(const fs::path& socket_path, const std::string& frame) {
  asio::io_context io{1};
  Local::socket socket(io);
  bool done = false;
  error_code result;
  unsigned char ack = 0;
  auto finish = [&](error_code ec) {
    result = ec;
    done = true;
  };
  error_code opened;
  open_socket(socket, Local(), opened);
  if (opened) return {Outcome::Failed, fmt::format("could not reach the running instance: {}", opened.message())};
  socket.async_connect(Local::endpoint(socket_path.string()), [&](error_code ec) {
    if (ec) return finish(ec);
    // The folder is private, but a server of another user is never told anything.
    if (!peer_is_this_user(socket.native_handle())) return finish(asio::error::access_denied);
    asio::async_write(socket, asio::buffer(frame), [&](error_code write_ec, std::size_t) {
      if (write_ec) return finish(write_ec);
      asio::async_read(socket, asio::buffer(&ack, 1), [&](error_code read_ec, std::size_t) { finish(read_ec); });
    });
  });
  io.run_for(kExchangeTimeout);
  if (!done) return {Outcome::Failed, "the running instance did not answer in time"};
  if (!result) {
    if (ack == kAck) return {Outcome::Delivered, {}};
    if (ack == kEnding) return {Outcome::Ending, {}};
    return {Outcome::Failed, "the running instance answered with something else"};
  }
  if (result == boost::system::errc::no_such_file_or_directory || result == asio::error::connection_refused) {
    return {Outcome::NotListening, {}};
  }
  if (result == asio::error::eof) return {Outcome::WentAway, "the running instance refused the hand-over"};
  if (result == asio::error::connection_reset || result == asio::error::broken_pipe) {
    return {Outcome::WentAway, fmt::format("could not reach the running instance: {}", result.message())};
  }
  return {Outcome::Failed, fmt::format("could not reach the running instance: {}", result.message())};
}

// Binds and starts the server; `lock_fd` is already locked.
Result<std::unique_ptr<InstanceServer>> serve(int lock_fd, const fs::path& socket_path,
                                              std::function<void(InstanceMessage)> on_message) {
  auto impl = std::make_unique<InstanceServer::Impl>();
  impl->lock_fd = lock_fd;
  impl->on_message = std::move(on_message);

  // Whatever is left at the socket's path belongs to a dead first instance.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return fail(ErrorCode::Io, fmt::format("cannot remove {}: {}", socket_path.string(), std::strerror(errno)));
  }
  error_code ec;
  open_socket(impl->acceptor, Local(), ec);
  if (!ec) impl->acceptor.bind(Local::endpoint(socket_path.string()), ec);
  if (!ec) impl->socket_path = socket_path;
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ErrorCode::Io, fmt::format("cannot listen on {}: {}", socket_path.string(), ec.message()));

  impl->accept_next();
  InstanceServer::Impl* raw = impl.get();
  try {
    impl->thread = std::thread([raw] { run_io_guarded(kLogTarget, "the single-instance server", raw->io); });
  } catch (const std::system_error& e) {
    return fail(ErrorCode::Io, fmt::format("cannot start the single-instance thread: {}", e.what()));
  }
  ::pthread_setname_np(impl->thread.native_handle(), "tobri-instance");
  return std::make_unique<InstanceServer>(std::move(impl));
}

}  // namespace

std::variant<std::unique_ptr<InstanceServer>, HandedOver, Error> claim_single_instance(
    const fs::path& runtime_dir, const InstanceMessage& self, std::function<void(InstanceMessage)> on_message) {
  const fs::path lock_path = runtime_dir / kLockName;
  const fs::path socket_path = runtime_dir / kSocketName;
  if (socket_path.native().size() > kMaxSocketPath) {
    return Error{ErrorCode::Other,
                 fmt::format("the runtime folder path is too long for a socket: {}", runtime_dir.string())};
  }
  if (auto made = ensure_private_dir(runtime_dir); !made) return std::move(made).error();

  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) {
    return Error{ErrorCode::Io, fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(errno))};
  }

  const std::string frame = encode(self);
  if (frame.size() - 4 > kMaxMessageBytes) {
    ::close(lock_fd);
    return Error{ErrorCode::Other, "the command line is too long to hand over"};
  }

  // Either the lock comes free (the first instance is gone: take its place)
  // or the first instance answers on its socket. While it holds the lock but
  // does not listen yet, or hangs up without answering, keep trying for a
  // little while; while it says it is ending, for longer.
  auto give_up_at = std::chrono::steady_clock::now() + kReachFor;
  bool heard_ending = false;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto server = serve(lock_fd, socket_path, std::move(on_message));  // owns lock_fd from here on
      if (!server) return std::move(server).error();
      return std::move(*server);
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      const int err = errno;
      ::close(lock_fd);
      return Error{ErrorCode::Io, fmt::format("cannot lock {}: {}", lock_path.string(), std::strerror(err))};
    }
    Attempt attempt = hand_over(socket_path, frame);
    if (attempt.outcome == Outcome::Delivered) {
      ::close(lock_fd);
      return HandedOver{};
    }
    if (attempt.outcome == Outcome::Ending) {
      if (!heard_ending) give_up_at = std::max(give_up_at, std::chrono::steady_clock::now() + kWaitForEnding);
      heard_ending = true;
      attempt = {Outcome::NotListening, "the running instance did not end in time"};
    }
    if (attempt.outcome == Outcome::Failed || std::chrono::steady_clock::now() >= give_up_at) {
      ::close(lock_fd);
      return Error{ErrorCode::Other, !attempt.error.empty() ? attempt.error : "the running instance does not listen"};
    }
    std::this_thread::sleep_for(kRetryEvery);
  }
}

HandOver hand_over_to_instance(const fs::path& runtime_dir, const InstanceMessage& self) {
  const fs::path socket_path = runtime_dir / kSocketName;
  if (socket_path.native().size() > kMaxSocketPath) return HandOver::Unreached;
  const std::string frame = encode(self);
  if (frame.size() - 4 > kMaxMessageBytes) return HandOver::Unreached;
  switch (hand_over(socket_path, frame).outcome) {
    case Outcome::Delivered:
      return HandOver::Delivered;
    case Outcome::Ending:
      return HandOver::Ending;
    case Outcome::NotListening:
    case Outcome::WentAway:
    case Outcome::Failed:
      break;
  }
  return HandOver::Unreached;
}

}  // namespace tobri::fw
