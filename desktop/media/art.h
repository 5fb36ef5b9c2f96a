// Album art that a player names by an http(s) address: fetched over the
// app's HTTP client from public addresses only (the connection goes to the
// address that was checked), at most 16 MiB in 10 s, with no redirect
// followed, and answered only when it is a picture. The worker asks once per
// item: what it gives is kept with the item's art key.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/base/expected.h"
#include "framework/media_session.h"
#include "net/http_client.h"

namespace tobri::desktop::media {

inline constexpr std::size_t kMaxArtBytes = 16 * 1024 * 1024;
inline constexpr std::chrono::milliseconds kArtFetchLimit{10'000};

// What a fetch needs of the network, replaceable as a whole in tests.
struct ArtNetwork {
  // The host's addresses, or the failure's text.
  std::function<Expected<std::vector<boost::asio::ip::address>, std::string>(const std::string& host)> resolve;
  // Where a checked address is reached on the URL's port ("ADDR:PORT", an
  // IPv6 address in brackets).
  std::function<std::string(const boost::asio::ip::address&, unsigned port)> reach;
  std::function<net::HttpClient(net::ClientOptions)> client;
};
ArtNetwork system_art_network();

// Whether the worker fetches this address itself: http or https.
bool is_web_address(std::string_view thumbnail);

// The picture at `url` with the type its answer gives, or why there is none
// (for the log).
Expected<fw::MediaImage, std::string> fetch_art(const ArtNetwork& network, const std::string& url);

}  // namespace tobri::desktop::media
