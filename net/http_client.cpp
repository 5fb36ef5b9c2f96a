// HttpClient's blocking send over libcurl's easy interface, and the rules
// every request's easy handle is set up with: one handle per request, so
// copies of a client are used from any thread at once.
#include "net/http_client.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "net/http_easy.h"
#include "net/trust.h"

namespace tobri::net {
namespace {

std::atomic<bool> g_abandoned{false};

// The sockets of the requests under way. When the process ends, each is shut
// down, which ends its request's wait at once: libcurl would notice the end
// only at its next progress report, about a second later for the blocking
// send and not before its time limit for a silent connection of start()'s.
// A socket leaves the set as it is closed, under the same lock, so a shut
// down never meets a descriptor that was closed and given out again.
struct RequestSockets {
  std::mutex mutex;
  std::unordered_set<curl_socket_t> open;  // guarded by mutex
};
RequestSockets& request_sockets() {
  static RequestSockets sockets;
  return sockets;
}

// libcurl opens its sockets without close-on-exec; a child started while a
// request runs (a web process, a program the opener starts) would keep the
// connection open for as long as it lives. Once the process is ending no
// socket is opened (the connection fails).
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  RequestSockets& sockets = request_sockets();
  std::lock_guard lock(sockets.mutex);
  if (g_abandoned.load(std::memory_order_acquire)) return CURL_SOCKET_BAD;
  const curl_socket_t s = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (s != CURL_SOCKET_BAD) sockets.open.insert(s);
  return s;
}

int close_socket(void*, curl_socket_t s) { return detail::close_request_socket(s); }

// Ends the transfer once the process is ending.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_abandoned.load(std::memory_order_acquire) ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<detail::EasyRequest*>(user);
  const size_t n = size * count;
  if (n > t->max_body - t->body_bytes) {
    t->body_over = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  t->body_bytes += n;
  try {
    if (t->request->on_body) {
      if (!t->request->on_body(std::string_view(data, n))) return 0;
    } else {
      t->response.body.append(data, n);
    }
    if (t->request->on_chunk) {
      long status = 0;
      curl_easy_getinfo(t->easy.get(), CURLINFO_RESPONSE_CODE, &status);
      t->request->on_chunk(static_cast<int>(status), t->response.headers, n);
    }
  } catch (...) {
    return 0;  // nothing may leave through libcurl's frames; the transfer ends
  }
  return n;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<detail::EasyRequest*>(user);
  const size_t n = size * count;
  t->header_bytes += n;
  if (t->header_bytes > HttpClient::kMaxHeaderBytes) {
    t->headers_over = true;
    return 0;
  }
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->response.headers.clear();  // a new answer (after a redirect or a 100)
    return n;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t->response.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  return n;
}

FailureKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return FailureKind::BadRequest;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return FailureKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return FailureKind::Timeout;
    case CURLE_FILESIZE_EXCEEDED:
      return FailureKind::TooLarge;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return FailureKind::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
      return FailureKind::TooManyRedirects;
    default:
      return FailureKind::Transfer;
  }
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n.size() == name.size() &&
        std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return v;
    }
  }
  return std::nullopt;
}

HttpClient::HttpClient(ClientOptions options)
    : options_(std::make_shared<const ClientOptions>(std::move(options))) {
  global_init();
}

Result HttpClient::get(std::string url) const {
  Request request;
  request.url = std::move(url);
  return send(request);
}

namespace detail {
namespace {

// Appends each entry to `list`; false when memory ran out.
bool append_all(List& list, const std::vector<std::string>& entries) {
  for (const auto& entry : entries) {
    curl_slist* more = curl_slist_append(list.get(), entry.c_str());
    if (!more) return false;
    list.release();
    list.reset(more);
  }
  return true;
}

}  // namespace

std::optional<Failure> prepare_easy(EasyRequest& t, const ClientOptions& o, const std::string* test_ca_file,
                                    const Request& request) {
  t.easy.reset(curl_easy_init());
  if (!t.easy) return Failure{FailureKind::Transfer, "could not start a request"};
  CURL* h = t.easy.get();
  t.request = &request;
  t.max_body = request.max_body.value_or(o.max_body);
  const auto timeout = request.timeout.value_or(o.timeout);
  const int redirects =
      std::clamp(request.max_redirects.value_or(o.max_redirects), 0, HttpClient::kRedirectCeiling);

  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    curl_slist* more = curl_slist_append(t.headers.get(), line.c_str());
    if (!more) return Failure{FailureKind::Transfer, "out of memory"};
    t.headers.release();
    t.headers.reset(more);
  }
  if (!append_all(t.connect_to, request.connect_to) || !append_all(t.resolve, request.resolve)) {
    return Failure{FailureKind::Transfer, "out of memory"};
  }

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.error);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &close_socket);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // No proxy, whatever the environment says: an empty proxy turns the
  // environment's http_proxy, https_proxy and all_proxy off.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (test_ca_file) curl_easy_setopt(h, CURLOPT_CAINFO, test_ca_file->c_str());
  // The test program's CA (net/trust.h); never installed in the shipped one.
  if (const TrustOverrides* trust = trust_overrides(); !test_ca_file && trust && !trust->ca_file.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, trust->ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_body));
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, redirects > 0 ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(redirects));
  if (!o.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, o.user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, nullptr);  // bodies arrive as sent, so the cap counts them
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (t.headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, t.headers.get());
  if (t.connect_to) curl_easy_setopt(h, CURLOPT_CONNECT_TO, t.connect_to.get());
  if (t.resolve) curl_easy_setopt(h, CURLOPT_RESOLVE, t.resolve.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  if (requests_abandoned()) return Failure{FailureKind::Transfer, kAbandonedText};
  return std::nullopt;
}

Result finish_easy(EasyRequest& t, CURLcode code) {
  CURL* h = t.easy.get();
  if (code != CURLE_OK) {
    Failure failure{kind_of(code), t.error[0] ? t.error : curl_easy_strerror(code)};
    // However it ended (aborted, or its socket shut down under it).
    if (requests_abandoned()) failure = {FailureKind::Transfer, kAbandonedText};
    if (t.body_over) failure = {FailureKind::TooLarge, "the answer's body is over " + std::to_string(t.max_body) + " bytes"};
    if (t.headers_over) failure = {FailureKind::TooLarge, "the answer's headers are too large"};
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    failure.status = static_cast<int>(status);
    return unexpected(std::move(failure));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = static_cast<int>(status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) t.response.url = effective;
  return std::move(t.response);
}

}  // namespace detail

Result HttpClient::send(const Request& request) const {
  detail::EasyRequest t;
  if (auto failed = detail::prepare_easy(t, *options_, test_ca_file_.get(), request)) return unexpected(std::move(*failed));
  const CURLcode code = curl_easy_perform(t.easy.get());
  return detail::finish_easy(t, code);
}

int detail::close_request_socket(curl_socket_t s) {
  RequestSockets& sockets = request_sockets();
  std::lock_guard lock(sockets.mutex);
  sockets.open.erase(s);
  return ::close(s) == 0 ? 0 : 1;
}

void abandon_requests() {
  RequestSockets& sockets = request_sockets();
  std::lock_guard lock(sockets.mutex);
  g_abandoned.store(true, std::memory_order_release);
  for (const curl_socket_t s : sockets.open) ::shutdown(s, SHUT_RDWR);
}
bool requests_abandoned() { return g_abandoned.load(std::memory_order_acquire); }

const char* failure_kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::BadRequest: return "bad request";
    case FailureKind::Connect: return "connect";
    case FailureKind::Timeout: return "timeout";
    case FailureKind::TooLarge: return "too large";
    case FailureKind::Tls: return "tls";
    case FailureKind::TooManyRedirects: return "too many redirects";
    case FailureKind::Transfer: return "transfer";
  }
  return "transfer";
}

}  // namespace tobri::net
