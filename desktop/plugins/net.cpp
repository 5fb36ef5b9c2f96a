// The network proxy of plug-in frames.
#include "desktop/plugins/net.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/base/text.h"
#include "core/plugins/host_rules.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

namespace ip = boost::asio::ip;

constexpr std::string_view kNetLog = "tobri_desktop_lib::plugins::net";
constexpr size_t kMaxHeaders = 30;
constexpr size_t kMaxHeaderValue = 8192;
constexpr size_t kMaxRequestBody = 1'048'576;
// This is 5 × 1,048,576 bytes. The "5 MB max" text in describe_fetch_failure repeats the figure,
// so change both together.
constexpr size_t kMaxResponseBody = 5'242'880;
// The first request isn't counted, so one fetch sends at most four requests.
constexpr int kMaxRedirects = 3;
constexpr std::chrono::milliseconds kRequestLimit{10'000};

// check_url also uses this for redirect targets, so an InvalidInput error can come back after a
// request has already gone out.
CommandError request_fault(std::string message) { return CommandError{CommandErrorKind::InvalidInput, std::move(message)}; }
CommandError transfer_fault(std::string message) { return CommandError{CommandErrorKind::InvalidState, std::move(message)}; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Bytes from 0x80 up fail whether char is signed (negative, below 0x20) or unsigned (above 0x7e).
// An empty text passes.
bool visible_ascii_text(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// --- URLs (libcurl's parser) ---------------------------------------------------------

using Url = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Gives nullopt both for an absent part and for a libcurl error. libcurl allocates the text, so it
// is copied and then released with curl_free.
std::optional<std::string> url_part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

struct CheckedUrl {
  std::string text;  // normalised
  std::string host;  // ascii_lower case
};

// Applies the rules for one hop and also rewrites the handle in place. run_net_fetch calls it for
// the first URL and again after each redirect, so no hop is requested unchecked.
Expected<CheckedUrl, CommandError> check_url(CURLU* u, const std::vector<std::string>& domains) {
  if (ascii_lower(url_part(u, CURLUPART_SCHEME).value_or("")) != "https") return unexpected(request_fault("only https URLs"));
  // An empty user name is let through, but a password part is refused even when it is empty.
  if (!url_part(u, CURLUPART_USER).value_or("").empty() || url_part(u, CURLUPART_PASSWORD)) {
    return unexpected(request_fault("no credentials in URLs"));
  }
  const std::string host = ascii_lower(url_part(u, CURLUPART_HOST).value_or(""));
  if (host.empty()) return unexpected(request_fault("the URL has no host"));
  in_addr v4{};
  // Only literal addresses are caught here: a bracketed host or a dotted IPv4 one. Names that lead
  // to private addresses are left to public_address.
  if (host.front() == '[' || inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    return unexpected(request_fault("IP addresses aren't allowed"));
  }
  // No port and an explicit 443 both pass; 8443 is refused.
  if (const auto port = url_part(u, CURLUPART_PORT); port && *port != "443") {
    return unexpected(request_fault("only the default https port"));
  }
  if (!core::plugins::host_matches_allow_list(domains, host)) {
    return unexpected(request_fault(host + " isn't in this plugin's network.domains"));
  }
  curl_url_set(u, CURLUPART_HOST, host.c_str(), 0);
  curl_url_set(u, CURLUPART_PORT, nullptr, 0);
  return CheckedUrl{url_part(u, CURLUPART_URL).value_or(""), host};
}

// --- addresses -------------------------------------------------------------------------

std::string reach_of(const ip::address& a) {
  // An IPv6 address contains colons itself, so the brackets keep its last group apart from the
  // port.
  return (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":443";
}

Expected<std::vector<ip::address>, std::string> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type, which would use up
  // the 16 places below.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int e = ::getaddrinfo(host.c_str(), "443", &hints, &found); e != 0) return unexpected(std::string(gai_strerror(e)));
  std::vector<ip::address> out;
  for (addrinfo* a = found; a && out.size() < 16; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
      // s_addr is in network byte order, while address_v4 takes its integer in host order.
      out.push_back(ip::address_v4(ntohl(sin->sin_addr.s_addr)));
    } else if (a->ai_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
      ip::address_v6::bytes_type bytes;
      std::copy(std::begin(sin6->sin6_addr.s6_addr), std::end(sin6->sin6_addr.s6_addr), bytes.begin());
      out.push_back(ip::address_v6(bytes));
    }
  }
  ::freeaddrinfo(found);
  return out;
}

// --- requests --------------------------------------------------------------------------

bool refused_header(const std::string& name) {
  // The comparison is exact, so the caller must pass the name already in lower case.
  static constexpr std::array<std::string_view, 16> kExact = {
      "te",      "via",     "host",    "cookie",    "origin",     "expect",     "cookie2",        "upgrade",
      "trailer", "referer", "forwarded", "connection", "keep-alive", "user-agent", "content-length", "transfer-encoding"};
  static constexpr std::array<std::string_view, 3> kPrefixes = {"proxy-", "sec-", "x-forwarded-"};
  if (std::find(kExact.begin(), kExact.end(), name) != kExact.end()) return true;
  return std::any_of(kPrefixes.begin(), kPrefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

std::string base64_text(std::string_view bytes) {
  // Four characters for each started group of three bytes: 5 bytes give 4 * (7 / 3) = 8.
  // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The plug-in learns the reason only for a timeout or an oversized response. Other details go to
// the log alone.
CommandError describe_fetch_failure(const net::Failure& f) {
  switch (f.kind) {
    case net::FailureKind::Timeout: return transfer_fault("timed out");
    case net::FailureKind::TooLarge: return transfer_fault("the response is too large (5 MB max)");
    default:
      log::info(kNetLog, "plugin fetch failed: {}", f.message);
      return transfer_fault("the request failed");
  }
}

// The first public address of the host, where the connection is pinned.
Expected<ip::address, CommandError> public_address(const FetchNetwork& network, const std::string& host,
                                                   const std::string& url) {
  auto found = network.resolve(host);
  if (!found) {
    log::info(kNetLog, "plugin fetch failed: {}", found.error());
    return unexpected(transfer_fault("the request failed"));
  }
  // An empty result and a list of only private addresses give the plug-in the same answer; only
  // the log tells them apart.
  if (found->empty()) return unexpected(transfer_fault("host not found"));
  for (const ip::address& a : *found) {
    // Private entries are skipped rather than failing the host, so the first public one in the
    // resolver's order wins.
    if (is_public_ip(a)) return a;
  }
  log::warn(kNetLog, "plugin fetch: {} resolves only to private addresses", url);
  return unexpected(transfer_fault("host not found"));
}

}  // namespace

FetchNetwork system_fetch_network() {
  FetchNetwork n;
  n.resolve = system_resolve;
  n.reach = reach_of;
  n.client = [](net::ClientOptions o) { return net::HttpClient(std::move(o)); };
  return n;
}

// Checks the whole request before any network use, then sends it hop by hop. Lookup, address text
// and client all come from the network argument, so they can be replaced together.
Expected<FetchResponse, CommandError> run_net_fetch(const FetchNetwork& network, const FetchRequest& request,
                                                    const std::vector<std::string>& domains,
                                                    const std::string& user_agent) {
  std::string method = request.method ? *request.method : "GET";
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kMethods = {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"};
  if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) {
    return unexpected(request_fault("method " + method + " isn't allowed"));
  }
  if (request.headers.size() > kMaxHeaders) return unexpected(request_fault("too many headers"));
  for (const auto& [name, value] : request.headers) {
    const std::string l = ascii_lower(name);
    const bool well_formed = !l.empty() && std::all_of(l.begin(), l.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!well_formed || refused_header(l)) return unexpected(request_fault("header " + name + " isn't allowed"));
    // A line break in a value could start a further header line in the request.
    if (value.size() > kMaxHeaderValue || value.find_first_of("\r\n") != std::string::npos) {
      return unexpected(request_fault("header " + name + " has a bad value"));
    }
    // The HTTP layer takes no other control character than tab in a value.
    if (std::any_of(value.begin(), value.end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7f; })) {
      return unexpected(request_fault("failed to parse header value"));
    }
  }
  std::optional<std::string> body = request.body;
  if (body) {
    if (body->size() > kMaxRequestBody) return unexpected(request_fault("the request body is too large (1 MB max)"));
    // The test is whether a body was given, so even an empty one is refused with GET or HEAD.
    if (method == "GET" || method == "HEAD") return unexpected(request_fault(method + " can't have a body"));
  }

  Url url(curl_url(), &curl_url_cleanup);
  // The flag lets libcurl parse schemes it doesn't support, so check_url can refuse them with its
  // own message. The handle lives on through the loop as the base for redirects.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return unexpected(request_fault("not a URL: " + request.url));
  }
  auto current = check_url(url.get(), domains);
  if (!current) return unexpected(std::move(current).error());

  net::ClientOptions options;
  options.user_agent = user_agent;
  options.timeout = kRequestLimit;
  options.max_body = kMaxResponseBody;
  // The client must not follow redirects itself, since the loop has to check and resolve each
  // target first.
  options.max_redirects = 0;
  const net::HttpClient client = network.client(std::move(options));

  for (int redirects = 0;; ++redirects) {
    auto address = public_address(network, current->host, current->text);
    if (!address) return unexpected(std::move(address).error());
    net::Request r;
    r.method = method;
    r.url = current->text;
    for (const auto& [name, value] : request.headers) r.headers.emplace_back(name, value);
    if (body) r.body = *body;
    // This has libcurl's connect-to form, host:port:address:port. The URL keeps the host name
    // while the connection goes to the address just checked, not to the result of a second lookup.
    r.connect_to.push_back(current->host + ":443:" + network.reach(*address));
    auto sent = client.send(r);
    if (!sent) return unexpected(describe_fetch_failure(sent.error()));
    const int status = sent->status;
    // 304 has no target to follow, so it is returned as an ordinary answer.
    if (status >= 300 && status <= 399 && status != 304) {
      const std::optional<std::string> location = sent->header("location");
      if (!location || !visible_ascii_text(*location)) return unexpected(transfer_fault("a redirect without a location"));
      if (redirects == kMaxRedirects) return unexpected(transfer_fault("too many redirects"));
      if (curl_url_set(url.get(), CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return unexpected(transfer_fault("a bad redirect"));
      }
      current = check_url(url.get(), domains);
      if (!current) return unexpected(std::move(current).error());
      // 303 turns whatever method was used into GET, while 301 and 302 do so only for POST. A PUT
      // answered with 302, or a POST with 307, is sent again with its body.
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
      // When a header name is repeated, the last value kept replaces the earlier ones.
      out.headers.insert_or_assign(l, value);
    }
    // A JSON string must be valid UTF-8, and nlohmann's dump throws by default if it isn't, so
    // other bodies go as base64. A full 5,242,880-byte body then grows to 6,990,508 characters.
    if (core::is_valid_utf8(sent->body)) {
      out.body = std::move(sent->body);
      out.encoding = "text";
    } else {
      out.body = base64_text(sent->body);
      out.encoding = "base64";
    }
    return out;
  }
}

nlohmann::json write_fetch_answer(const FetchResponse& r) {
  return nlohmann::json{{"status", r.status}, {"url", r.url}, {"headers", r.headers}, {"body", r.body}, {"encoding", r.encoding}};
}

}  // namespace tobri::desktop
