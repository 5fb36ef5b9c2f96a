// The network proxy of plug-in frames.
#include "desktop/plugins/fetch_proxy.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "core/base/text.h"
#include "core/plugins/host_rules.h"
#include "framework/async_event.h"
#include "framework/log.h"
#include "net/whatwg_url.h"

namespace tobri::desktop {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view kNetLog = "tobri_desktop_lib::plugins::net";
constexpr size_t kMaxHeaders = 30;
constexpr size_t kMaxHeaderValue = 8192;
constexpr size_t kMaxRequestBody = 1'048'576;
constexpr size_t kMaxResponseBody = 5'242'880;
constexpr int kMaxRedirects = 3;
constexpr std::chrono::milliseconds kRequestLimit{10'000};

CommandError request_fault(std::string message) { return CommandError{CommandErrorKind::InvalidInput, std::move(message)}; }
CommandError transfer_fault(std::string message) { return CommandError{CommandErrorKind::InvalidState, std::move(message)}; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool visible_ascii_text(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// --- URLs (the URL Standard's reading) -----------------------------------------------

struct CheckedUrl {
  net::WebUrl url;
  std::string text;  // as the parser writes it back
  std::string host;  // an ASCII domain in lower case
};

// The URL policy after parsing; the first rule broken is the answer.
Expected<CheckedUrl, CommandError> check_url(net::WebUrl url, const std::vector<std::string>& domains) {
  if (url.scheme != "https") return unexpected(request_fault("only https URLs"));
  if (!url.username.empty() || !url.password.empty()) return unexpected(request_fault("no credentials in URLs"));
  if (!url.host || url.host->empty()) return unexpected(request_fault("the URL has no host"));
  if (url.host_kind == net::HostKind::Ipv4 || url.host_kind == net::HostKind::Ipv6) {
    return unexpected(request_fault("IP addresses aren't allowed"));
  }
  // The parser drops an explicit 443.
  if (url.port) return unexpected(request_fault("only the default https port"));
  std::string host = *url.host;
  if (!core::plugins::host_matches_allow_list(domains, host)) {
    return unexpected(request_fault(host + " isn't in this plugin's network.domains"));
  }
  std::string text = url.href();
  return CheckedUrl{std::move(url), std::move(text), std::move(host)};
}

// --- addresses -------------------------------------------------------------------------

// The URL that a request names, as the log writes it: scheme, host, path and
// query, without the fragment (the policy leaves no credentials and no port).
std::string request_uri(net::WebUrl url) {
  url.fragment.reset();
  return url.href();
}

// A lookup on asio's resolver: the io_context's own lookup thread calls the
// system's getaddrinfo, and the answer is a completion on `executor`.
void system_resolve(boost::asio::any_io_executor executor, const std::string& host,
                    std::function<void(Addresses)> done) {
  auto resolver = std::make_shared<ip::tcp::resolver>(executor);
  resolver->async_resolve(host, "443", [resolver, done = std::move(done)](const boost::system::error_code& e,
                                                                          const ip::tcp::resolver::results_type& found) {
    if (e) {
      done(unexpected(e.message()));
      return;
    }
    std::vector<ip::address> out;
    for (const auto& entry : found) {
      if (out.size() == 16) break;
      out.push_back(entry.endpoint().address());
    }
    done(std::move(out));
  });
}

// --- requests --------------------------------------------------------------------------

bool refused_header(const std::string& name) {
  static constexpr std::array<std::string_view, 16> kExact = {
      "te",      "via",     "host",    "cookie",    "origin",     "expect",     "cookie2",        "upgrade",
      "trailer", "referer", "forwarded", "connection", "keep-alive", "user-agent", "content-length", "transfer-encoding"};
  static constexpr std::array<std::string_view, 3> kPrefixes = {"proxy-", "sec-", "x-forwarded-"};
  if (std::find(kExact.begin(), kExact.end(), name) != kExact.end()) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

std::string base64_text(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

CommandError describe_fetch_failure(const net::Failure& f) {
  switch (f.kind) {
    case net::FailureKind::Timeout: return transfer_fault("timed out");
    case net::FailureKind::TooLarge: return transfer_fault("the response is too large (5 MB max)");
    default:
      log::info(kNetLog, "plugin fetch failed: {}", f.message);
      return transfer_fault("the request failed");
  }
}

// What an outside operation answers, or the end of the fetch's time,
// whichever comes first.
template <class T>
struct Race {
  std::mutex mutex;
  std::optional<T> answer;  // none: the time ran out first
  fw::AsyncEvent ended;
};

// Starts the operation (`begin` gets the function its answer goes to, once,
// on any thread) and waits for the answer holding no thread, at most until
// `deadline` on the app's clock: none once the time is up, and a late answer
// is dropped.
template <class T, class Begin>
fw::Task<std::optional<T>> answer_within(fw::Runtime& runtime, fw::Instant deadline, Begin begin) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - runtime.time().monotonic());
  if (left <= std::chrono::milliseconds(0)) co_return std::nullopt;
  auto race = std::make_shared<Race<T>>();
  std::weak_ptr<Race<T>> weak = race;
  // The race and this coroutine hold each other while it waits. When the
  // runtime ends first, it drops the time limit unrun, and the last copy of
  // this lets the coroutine go, so that both are freed.
  struct LetGo {
    explicit LetGo(std::shared_ptr<Race<T>> r) : race(std::move(r)) {}
    LetGo(const LetGo&) = delete;
    LetGo& operator=(const LetGo&) = delete;
    ~LetGo() { race->ended.abandon(); }
    std::shared_ptr<Race<T>> race;
  };
  fw::TimedTask limit = runtime.post_after(left, [weak, let_go = std::make_shared<LetGo>(race)] {
    if (auto r = weak.lock()) r->ended.set();
  });
  begin(std::function<void(T)>([weak](T answer) {
    auto r = weak.lock();
    if (!r) return;
    {
      std::lock_guard lock(r->mutex);
      if (r->ended.is_set()) return;
      r->answer.emplace(std::move(answer));
    }
    r->ended.set();
  }));
  co_await race->ended.wait();
  limit.cancel();
  std::optional<T> answer;
  {
    std::lock_guard lock(race->mutex);
    answer = std::move(race->answer);
  }
  co_return answer;
}

// The public addresses of the host, in the order the lookup gave them. The
// lookup counts within the fetch's time: it ends as "timed out" at `deadline`.
fw::Task<Expected<std::vector<ip::address>, CommandError>> public_addresses(fw::Runtime& runtime,
                                                                            const FetchNetwork& network,
                                                                            const CheckedUrl& url, fw::Instant deadline) {
  auto looking_up = answer_within<Addresses>(runtime, deadline, [&](std::function<void(Addresses)> done) {
    network.resolve(runtime.executor(), url.host, std::move(done));
  });
  const std::optional<Addresses> found = co_await std::move(looking_up);
  if (!found) co_return unexpected(transfer_fault("timed out"));
  if (!*found) {
    log::info(kNetLog, "plugin fetch failed: {}", found->error());
    co_return unexpected(transfer_fault("the request failed"));
  }
  if ((*found)->empty()) co_return unexpected(transfer_fault("host not found"));
  std::vector<ip::address> kept;
  std::copy_if((*found)->begin(), (*found)->end(), std::back_inserter(kept),
               [](const ip::address& a) { return is_public_ip(a); });
  if (kept.empty()) {
    log::warn(kNetLog, "plugin fetch: {} resolves only to private addresses", request_uri(url.url));
    co_return unexpected(transfer_fault("host not found"));
  }
  co_return kept;
}

// Pins the host to its checked addresses, so that the client looks nothing
// up itself: it dials them in their order (the other family too, after a
// short wait, when both are there) until one answers, and its TLS checks
// still name the host.
void pin(net::Request& request, const FetchNetwork& network, const std::string& host,
         const std::vector<ip::address>& addresses) {
  std::string list;
  for (const ip::address& checked : addresses) {
    const ip::address a = network.reach(checked);
    if (!list.empty()) list += ',';
    list += a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
  }
  const std::string port = std::to_string(network.port);
  request.resolve.push_back(host + ":" + port + ":" + list);
  if (network.port != 443) request.connect_to.push_back(host + ":443::" + port);
}

// The request on the client, holding no thread: its answer, or "timed out"
// at `deadline`, when the transfer is ended.
fw::Task<Expected<net::Response, CommandError>> transfer(fw::Runtime& runtime, const FetchNetwork& network,
                                                         net::ClientOptions options, net::Request request,
                                                         fw::Instant deadline) {
  const net::HttpClient client = network.client(std::move(options));
  net::Sending sending;
  auto sending_it = answer_within<net::Result>(runtime, deadline, [&](std::function<void(net::Result)> done) {
    sending = client.start(runtime.executor(), std::move(request), std::move(done));
  });
  std::optional<net::Result> sent = co_await std::move(sending_it);
  sending.cancel();
  if (!sent) co_return unexpected(transfer_fault("timed out"));
  if (!*sent) co_return unexpected(describe_fetch_failure(sent->error()));
  co_return std::move(**sent);
}

}  // namespace

FetchNetwork system_fetch_network() {
  FetchNetwork n;
  n.resolve = system_resolve;
  n.reach = [](const ip::address& a) { return a; };
  n.client = [](net::ClientOptions o) { return net::HttpClient(std::move(o)); };
  return n;
}

fw::Task<Expected<FetchResponse, CommandError>> run_net_fetch(fw::Runtime& runtime, FetchNetwork network,
                                                              FetchRequest request, std::vector<std::string> domains,
                                                              std::string user_agent) {
  std::string method = request.method ? *request.method : "GET";
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kMethods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    co_return unexpected(request_fault("method " + method + " isn't allowed"));
  }
  if (request.headers.size() > kMaxHeaders) co_return unexpected(request_fault("too many headers"));
  for (const auto& [name, value] : request.headers) {
    const std::string l = ascii_lower(name);
    const bool well_formed = !l.empty() && std::all_of(l.begin(), l.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!well_formed || refused_header(l)) co_return unexpected(request_fault("header " + name + " isn't allowed"));
    if (value.size() > kMaxHeaderValue || value.find_first_of("\r\n") != std::string::npos) {
      co_return unexpected(request_fault("header " + name + " has a bad value"));
    }
  }
  std::optional<std::string> body = request.body;
  if (body) {
    if (body->size() > kMaxRequestBody) co_return unexpected(request_fault("the request body is too large (1 MB max)"));
    if (method == "GET" || method == "HEAD") co_return unexpected(request_fault(method + " can't have a body"));
  }

  std::optional<net::WebUrl> parsed = net::parse_web_url(request.url);
  if (!parsed) co_return unexpected(request_fault("not a URL: " + request.url));
  auto current = check_url(std::move(*parsed), domains);
  if (!current) co_return unexpected(std::move(current).error());

  for (int redirects = 0;; ++redirects) {
    // Each request has its own 10 s: its lookup, connection, sending and
    // whole answer.
    const fw::Instant deadline = runtime.time().monotonic() + kRequestLimit;
    // The request as the HTTP layer builds it, which takes no control
    // character but tab in a header value.
    for (const auto& [name, value] : request.headers) {
      if (std::any_of(value.begin(), value.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7f; })) {
        co_return unexpected(request_fault("failed to parse header value"));
      }
    }
    auto looking_up = public_addresses(runtime, network, *current, deadline);
    auto addresses = co_await std::move(looking_up);
    if (!addresses) co_return unexpected(std::move(addresses).error());
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - runtime.time().monotonic());
    if (left <= std::chrono::milliseconds(0)) co_return unexpected(transfer_fault("timed out"));
    net::ClientOptions options;
    options.user_agent = user_agent;
    options.timeout = left;
    options.max_body = kMaxResponseBody;
    options.max_redirects = 0;
    net::Request r;
    r.method = method;
    r.url = current->text;
    for (const auto& [name, value] : request.headers) r.headers.emplace_back(name, value);
    if (body) r.body = *body;
    pin(r, network, current->host, *addresses);
    auto sending = transfer(runtime, network, std::move(options), std::move(r), deadline);
    auto sent = co_await std::move(sending);
    if (!sent) co_return unexpected(std::move(sent).error());
    const int status = sent->status;
    if (status >= 300 && status <= 399 && status != 304) {
      const std::optional<std::string> location = sent->header("location");
      if (!location || !visible_ascii_text(*location)) co_return unexpected(transfer_fault("a redirect without a location"));
      if (redirects == kMaxRedirects) co_return unexpected(transfer_fault("too many redirects"));
      std::optional<net::WebUrl> target = net::parse_web_url(*location, &current->url);
      if (!target) co_return unexpected(transfer_fault("a bad redirect"));
      current = check_url(std::move(*target), domains);
      if (!current) co_return unexpected(std::move(current).error());
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
      }
      continue;
    }
    FetchResponse out;
    out.status = static_cast<uint16_t>(status);
    out.url = current->text;
    for (const auto& [name, value] : sent->headers) {
      const std::string l = ascii_lower(name);
      if (l == "set-cookie" || !visible_ascii_text(value)) continue;
      out.headers.insert_or_assign(l, value);
    }
    if (core::is_valid_utf8(sent->body)) {
      out.body = std::move(sent->body);
      out.encoding = "text";
    } else {
      out.body = base64_text(sent->body);
      out.encoding = "base64";
    }
    co_return out;
  }
}

nlohmann::json write_fetch_answer(const FetchResponse& r) {
  return nlohmann::json{{"status", r.status}, {"url", r.url}, {"headers", r.headers}, {"body", r.body}, {"encoding", r.encoding}};
}

}  // namespace tobri::desktop
