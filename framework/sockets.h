// Sockets whose descriptors close on exec from the moment they exist.
//
// Boost.Asio opens and accepts sockets without close-on-exec, and every
// child this process starts (WebKit's web processes, the opener's programs)
// would keep such a socket open for as long as it lives: a closed server
// would stay listening in the child. These open and accept with the flag set
// by the system call itself, so no thread's fork can come in between.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/system/error_code.hpp>

namespace tobri::fw {

// Opens `socket` (a socket or an acceptor that is not open) for `protocol`
// on a close-on-exec descriptor; in place of `socket.open(protocol, ec)`.
template <class Socket, class Protocol>
void open_socket(Socket& socket, const Protocol& protocol, boost::system::error_code& ec) {
  const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
  if (fd < 0) {
    ec.assign(errno, boost::asio::error::get_system_category());
    return;
  }
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
}

namespace detail {

// Waits until the acceptor has a connection, then takes it with accept4 and
// SOCK_CLOEXEC. A connection that went away before it was taken (or another
// taker) only means waiting again.
template <class Acceptor>
struct AcceptOnExecClosed {
  using Protocol = typename Acceptor::protocol_type;
  using Socket = typename Protocol::socket;

  Acceptor& acceptor;
  bool waited = false;

  template <class Self>
  void operator()(Self& self, boost::system::error_code ec = {}) {
    if (!ec && waited) {
      // Non-blocking, so a connection gone between the wait and the accept
      // cannot hold the thread.
      if (!acceptor.non_blocking()) acceptor.non_blocking(true, ec);
      while (!ec) {
        typename Protocol::endpoint peer;
        auto length = static_cast<socklen_t>(peer.capacity());
        const int fd = ::accept4(acceptor.native_handle(), peer.data(), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
          Socket socket(acceptor.get_executor());
          peer.resize(length);
          socket.assign(peer.protocol(), fd, ec);
          if (ec) ::close(fd);
          self.complete(ec, std::move(socket));
          return;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO) break;
        ec.assign(error, boost::asio::error::get_system_category());
      }
    }
    if (ec) {
      self.complete(ec, Socket(acceptor.get_executor()));
      return;
    }
    waited = true;
    acceptor.async_wait(boost::asio::socket_base::wait_read, std::move(self));
  }
};

}  // namespace detail

// Accepts the next connection on a close-on-exec descriptor; in place of
// `acceptor.async_accept(token)`, with the same completion (an error code
// and the new socket). Closing the acceptor ends it with operation_aborted.
template <class Acceptor, class Token>
auto async_accept(Acceptor& acceptor, Token&& token) {
  using Socket = typename Acceptor::protocol_type::socket;
  return boost::asio::async_compose<Token, void(boost::system::error_code, Socket)>(
      detail::AcceptOnExecClosed<Acceptor>{acceptor}, token, acceptor);
}

}  // namespace tobri::fw
