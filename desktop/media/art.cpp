// Album art fetched from the web.
#include "desktop/media/art.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "net/address.h"

namespace tobri::desktop::media {
namespace {

namespace ip = boost::asio::ip;

// Changes only the letters A to Z, whatever the locale, so the bytes of any UTF-8 text pass
// through as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// curl allocates the text it hands out, so it is copied and released with curl_free here. A part
// the URL does not have and any other failure both become nullopt, which callers replace with a
// default.
std::optional<std::string> url_part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

// The resolve call blocks, so the io_context is never run. The empty service name leaves the port
// out of it, as only the addresses are kept, at most 16 of them.
Expected<std::vector<ip::address>, std::string> system_resolve(const std::string& host) {
  boost::asio::io_context io;
  ip::tcp::resolver resolver(io);
  boost::system::error_code error;
  const auto found = resolver.resolve(host, "", error);
  if (error) return unexpected(error.message());
  std::vector<ip::address> out;
  for (const auto& entry : found) {
    if (out.size() >= 16) break;
    out.push_back(entry.endpoint().address());
  }
  return out;
}

}  // namespace

ArtNetwork system_art_network() {
  ArtNetwork n;
  n.resolve = system_resolve;
  n.reach = [](const ip::address& a, unsigned port) {
    return fmt::format("{}:{}", a.is_v6() ? "[" + a.to_string() + "]" : a.to_string(), port);
  };
  n.client = [](net::ClientOptions o) { return net::HttpClient(std::move(o)); };
  return n;
}

bool is_web_address(std::string_view thumbnail) {
  const std::string head = ascii_lower(thumbnail.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

Expected<fw::MediaImage, std::string> fetch_art(const ArtNetwork& network, const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
  if (!u || !is_web_address(url) || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return unexpected(std::string("not an http(s) address"));
  }
  std::string host = ascii_lower(url_part(u.get(), CURLUPART_HOST).value_or(""));
  // With CURLU_DEFAULT_PORT a URL that names no port gives its scheme's own, 80 for http and 443
  // for https.
  const std::string port_text = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  if (host.empty() || port_text.empty()) return unexpected(std::string("the address has no host"));
  const unsigned port = static_cast<unsigned>(std::stoul(port_text));
  // An address written in the URL is checked like a resolved one.
  const std::string bare = host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2) : host;
  boost::system::error_code literal_error;
  // The error_code form does not throw: an error here only means that the host is a name and has
  // to be resolved.
  const ip::address literal = ip::make_address(bare, literal_error);
  std::vector<ip::address> addresses;
  if (!literal_error) {
    addresses.push_back(literal);
  } else {
    auto found = network.resolve(host);
    if (!found) return unexpected(fmt::format("{}: {}", host, found.error()));
    addresses = std::move(*found);
  }
  // Points into `addresses`, which must not change until reach has used it below.
  const ip::address* chosen = nullptr;
  for (const ip::address& a : addresses) {
    if (net::is_public_ip(a)) {
      chosen = &a;
      break;
    }
  }
  // An empty answer from the resolver ends here too, with the same text as a list of private
  // addresses.
  if (chosen == nullptr) return unexpected(fmt::format("{} has no public address", host));

  net::ClientOptions options;
  options.timeout = kArtFetchLimit;
  options.max_body = kMaxArtBytes;
  // A redirect could lead to a host whose address was not checked, so a 302 comes back as it is
  // and fails the status test below.
  options.max_redirects = 0;
  const net::HttpClient client = network.client(std::move(options));
  net::Request request;
  request.url = url_part(u.get(), CURLUPART_URL).value_or(url);
  request.connect_to.push_back(fmt::format("{}:{}:{}", host, port, network.reach(*chosen, port)));
  auto answer = client.send(request);
  if (!answer) {
    return unexpected(fmt::format("{} ({})", answer.error().message, net::failure_kind_name(answer.error().kind)));
  }
  if (answer->status != 200) return unexpected(fmt::format("the art's server answered {}", answer->status));
  std::string type = ascii_lower(answer->header("Content-Type").value_or(""));
  // "Image/PNG; charset=x" becomes "image/png". Without a semicolon find gives npos and the whole
  // text stays.
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  if (!type.starts_with("image/")) return unexpected(fmt::format("the art is not a picture ({})", type));
  if (answer->body.empty()) return unexpected(std::string("the art is empty"));
  fw::MediaImage image;
  image.content_type = type;
  image.bytes.assign(answer->body.begin(), answer->body.end());
  return image;
}

}  // namespace tobri::desktop::media
