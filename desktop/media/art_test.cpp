// Album art on the web: fetched from public addresses only, answered only as
// a picture, against a server on 127.0.0.1 reached through the resolver seam
// (the connection goes to the address the fetch checked).
#include "desktop/media/art.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "net/testing/local_server.h"

namespace tobri::desktop::media {
namespace {

namespace ip = boost::asio::ip;
using net::testing::LocalServer;

// The bytes after the signature are no real image: fetch_art judges a picture by its Content-Type
// and by not being empty, and does not decode it.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

class ArtFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // art.example lists a private address before the public one, so a fetch that took the first
    // entry would show up in reached_. inside.example has only addresses that must be refused, and
    // any other name fails to resolve.
    network_.resolve = [](const std::string& host) -> Expected<std::vector<ip::address>, std::string> {
      if (host == "art.example") return std::vector<ip::address>{ip::make_address("10.1.1.1"), ip::make_address("93.184.216.34")};
      if (host == "inside.example") return std::vector<ip::address>{ip::make_address("192.168.1.4"), ip::make_address("::1")};
      return unexpected(std::string("Name or service not known"));
    };
    // Records the address and port the fetch chose, then sends the connection to the local server
    // whatever they were.
    network_.reach = [this](const ip::address& a, unsigned port) {
      reached_.push_back(a.to_string() + ":" + std::to_string(port));
      return "127.0.0.1:" + std::to_string(server_.port());
    };
    network_.client = [](net::ClientOptions o) { return net::HttpClient(std::move(o)); };
  }

  // Static, so that server_ can take it as a plain function when the fixture is built. The mixed
  // case and the parameter in the picture's type check that fetch_art reduces it to "image/png".
  static net::testing::HttpResponse route(const net::testing::HttpRequest& r) {
    const std::string target(r.target());
    if (target == "/cover.png") return LocalServer::answer(200, kPng, {{"Content-Type", "Image/PNG; charset=x"}});
    if (target == "/page") return LocalServer::answer(200, "<html>", {{"Content-Type", "text/html"}});
    if (target == "/moved") return LocalServer::answer(302, "", {{"Location", "/cover.png"}});
    return LocalServer::answer(404, "");
  }

  LocalServer server_{route};
  ArtNetwork network_;
  std::vector<std::string> reached_;
};

TEST_F(ArtFetch, APictureFromAPublicAddress) {
  // The resolver above knows only "art.example", so this passes only when the host is lower-cased
  // before it is resolved.
  auto image = fetch_art(network_, "http://Art.Example:8080/cover.png");
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->content_type, "image/png");
  EXPECT_EQ(std::string(image->bytes.begin(), image->bytes.end()), kPng);
  // The first public address, on the URL's port.
  EXPECT_EQ(reached_, (std::vector<std::string>{"93.184.216.34:8080"}));
}

TEST_F(ArtFetch, RefusesWhatIsNotAPublicPicture) {
  // The literal addresses do not reach the resolver, which would fail them with "Name or service
  // not known". The texts are compared whole, so a change to a message in fetch_art has to be made
  // here too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://inside.example/cover.png", "inside.example has no public address"},
      {"http://127.0.0.1/cover.png", "127.0.0.1 has no public address"},
      {"http://[::1]/cover.png", "[::1] has no public address"},
      {"http://nowhere.example/cover.png", "nowhere.example: Name or service not known"},
      {"http://art.example/page", "the art is not a picture (text/html)"},
      {"http://art.example/moved", "the art's server answered 302"},
      {"http://art.example/missing.png", "the art's server answered 404"},
      {"ftp://art.example/cover.png", "not an http(s) address"},
      {"file:///etc/passwd", "not an http(s) address"},
  };
  for (const auto& [url, why] : cases) {
    auto image = fetch_art(network_, url);
    ASSERT_FALSE(image) << url;
    EXPECT_EQ(image.error(), why) << url;
  }
  // Only the public host's requests were sent.
  for (const auto& seen : server_.seen()) EXPECT_EQ(seen.host, "art.example") << seen.target;
}

}  // namespace
}  // namespace tobri::desktop::media
