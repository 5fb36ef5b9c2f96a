// HttpClient::start: a request on libcurl's multi interface, driven by
// Boost.Asio. Each request has a multi handle of its own (as
// curl_easy_perform makes one inside), so nothing is shared between
// requests and nothing needs a lock: the request's sockets, its timer and
// every libcurl call on its handles run on one strand. libcurl says which
// socket to wait on and for what (the socket callback) and when to be called
// anyway (the timer callback); asio waits, and curl_multi_socket_action
// carries the transfer on.
//
// The sockets stay libcurl's. asio watches each through a descriptor that is
// released, never closed, when libcurl is done with the socket: on
// CURL_POLL_REMOVE, in the close-socket callback before the socket is
// closed, and for all of them at once before the handles are cleaned up.
#include "net/http_client.h"

#include <map>
#include <memory>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "net/http_easy.h"

namespace tobri::net {
namespace detail {

namespace asio = boost::asio;
using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// One request under way. Owned by its pending waits (and the jobs posted to
// its strand): when the transfer has ended, or the io_context is destroyed
// with it under way, the last of them lets it go and its handles are
// cleaned up.
class AsyncSend : public std::enable_shared_from_this<AsyncSend> {
 public:
  AsyncSend(asio::any_io_executor executor, Request request, std::function<void(Result)> done)
      : executor_(executor),
        strand_(asio::make_strand(executor)),
        timer_(strand_),
        request_(std::move(request)),
        done_(std::move(done)) {}
  ~AsyncSend() { close(); }
  AsyncSend(const AsyncSend&) = delete;
  AsyncSend& operator=(const AsyncSend&) = delete;

  // Sets the handles up and adds the request to its multi handle, whose
  // timer callback then asks to be called at once. On the strand.
  void begin(const ClientOptions& options, const std::string* test_ca_file) {
    if (ended_) return;
    if (auto failed = prepare_easy(easy_, options, test_ca_file, request_)) {
      end(unexpected(std::move(*failed)));
      return;
    }
    multi_.reset(curl_multi_init());
    if (!multi_) {
      end(unexpected(Failure{FailureKind::Transfer, "could not start a request"}));
      return;
    }
    CURL* h = easy_.easy.get();
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &AsyncSend::on_close_socket);
    curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, this);
    CURLM* m = multi_.get();
    curl_multi_setopt(m, CURLMOPT_SOCKETFUNCTION, &AsyncSend::on_socket);
    curl_multi_setopt(m, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m, CURLMOPT_TIMERFUNCTION, &AsyncSend::on_timer);
    curl_multi_setopt(m, CURLMOPT_TIMERDATA, this);
    if (const CURLMcode code = curl_multi_add_handle(m, h); code != CURLM_OK) {
      end(unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)}));
      return;
    }
    added_ = true;
  }

  // From any thread: the request ends on its strand, `done` uncalled.
  void cancel() {
    asio::post(strand_, [self = shared_from_this()] {
      if (self->ended_) return;
      self->close();
      self->done_ = nullptr;
    });
  }

  const asio::strand<asio::any_io_executor>& strand() const { return strand_; }

 private:
  // A socket libcurl asked to have watched.
  struct Watch {
    Watch(const asio::strand<asio::any_io_executor>& strand, curl_socket_t s) : descriptor(strand, s) {}
    asio::posix::stream_descriptor descriptor;  // released, never closed
    int what = 0;                               // CURL_POLL_IN, _OUT or _INOUT
    bool reading = false;                       // a wait for each is under way
    bool writing = false;
  };

  // --- libcurl's callbacks (nothing may leave through its frames) ---

  static int on_socket(CURL*, curl_socket_t s, int what, void* user, void*) {
    try {
      static_cast<AsyncSend*>(user)->watch(s, what);
      return 0;
    } catch (...) {
      return -1;  // the transfer fails
    }
  }

  static int on_timer(CURLM*, long timeout_ms, void* user) {
    try {
      static_cast<AsyncSend*>(user)->schedule(timeout_ms);
      return 0;
    } catch (...) {
      return -1;
    }
  }

  static int on_close_socket(void* user, curl_socket_t s) {
    static_cast<AsyncSend*>(user)->forget(s);
    return close_request_socket(s);
  }

  void watch(curl_socket_t s, int what) {
    if (what == CURL_POLL_REMOVE) {
      forget(s);
      return;
    }
    if (ended_) return;
    std::shared_ptr<Watch>& w = watched_[s];
    if (!w) w = std::make_shared<Watch>(strand_, s);
    w->what = what;
    arm(s, w);
  }

  void forget(curl_socket_t s) {
    auto it = watched_.find(s);
    if (it == watched_.end()) return;
    it->second->what = 0;
    it->second->descriptor.release();  // its waits end as aborted
    watched_.erase(it);
  }

  void schedule(long timeout_ms) {
    if (timeout_ms < 0 || ended_) {
      timer_.cancel();
      return;
    }
    timer_.expires_after(std::chrono::milliseconds(timeout_ms));
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
      if (e || self->ended_) return;
      self->act(CURL_SOCKET_TIMEOUT, 0);
    });
  }

  // --- waits ---

  void arm(curl_socket_t s, const std::shared_ptr<Watch>& w) {
    if ((w->what & CURL_POLL_IN) && !w->reading) {
      w->reading = true;
      w->descriptor.async_wait(asio::posix::descriptor_base::wait_read,
                               [self = shared_from_this(), s, w](const boost::system::error_code& e) {
                                 w->reading = false;
                                 self->ready(s, w, e, CURL_CSELECT_IN);
                               });
    }
    if ((w->what & CURL_POLL_OUT) && !w->writing) {
      w->writing = true;
      w->descriptor.async_wait(asio::posix::descriptor_base::wait_write,
                               [self = shared_from_this(), s, w](const boost::system::error_code& e) {
                                 w->writing = false;
                                 self->ready(s, w, e, CURL_CSELECT_OUT);
                               });
    }
  }

  void ready(curl_socket_t s, const std::shared_ptr<Watch>& w, const boost::system::error_code& e, int event) {
    // Released (libcurl is done with the socket) or the request has ended.
    if (e == asio::error::operation_aborted || ended_ || !w->descriptor.is_open()) return;
    act(s, e ? CURL_CSELECT_ERR : event);
    if (!ended_ && w->descriptor.is_open()) arm(s, w);
  }

  // Lets libcurl carry the transfer on, and ends the request once libcurl
  // says it is done.
  void act(curl_socket_t s, int events) {
    int running = 0;
    if (const CURLMcode code = curl_multi_socket_action(multi_.get(), s, events, &running); code != CURLM_OK) {
      end(unexpected(Failure{FailureKind::Transfer, curl_multi_strerror(code)}));
      return;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.easy.get()) {
        const CURLcode code = message->data.result;
        end(finish_easy(easy_, code));
        return;
      }
    }
  }

  // --- the end ---

  void end(Result result) {
    close();
    if (!done_) return;
    asio::post(executor_, [done = std::move(done_), result = std::move(result)]() mutable { done(std::move(result)); });
    done_ = nullptr;
  }

  // Stops every wait and cleans the handles up; the sockets are released
  // first, while each is still open, then libcurl closes them.
  void close() {
    ended_ = true;
    for (auto& [s, w] : watched_) {
      w->what = 0;
      w->descriptor.release();
    }
    watched_.clear();
    if (added_) curl_multi_remove_handle(multi_.get(), easy_.easy.get());
    added_ = false;
    easy_.easy.reset();
    multi_.reset();  // closes the connection it kept
    timer_.cancel();
  }

  asio::any_io_executor executor_;  // where `done` is posted
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watched_;
  Request request_;  // the easy handle points into it
  EasyRequest easy_;
  Multi multi_{nullptr, &curl_multi_cleanup};
  bool added_ = false;  // the easy handle is in the multi handle
  bool ended_ = false;
  std::function<void(Result)> done_;
};

}  // namespace detail

void Sending::cancel() const {
  if (auto send = send_.lock()) send->cancel();
}

Sending HttpClient::start(boost::asio::any_io_executor executor, Request request,
                          std::function<void(Result)> done) const {
  auto send = std::make_shared<detail::AsyncSend>(executor, std::move(request), std::move(done));
  boost::asio::post(send->strand(), [send, options = options_, ca = test_ca_file_] { send->begin(*options, ca.get()); });
  return Sending(send);
}

}  // namespace tobri::net
