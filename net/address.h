// Which addresses are the public internet: the only ones a connection made
// for content from outside (a plug-in's fetch, a player's album art) may go
// to, so that such content never reaches the machine itself or its network.
#pragma once

#include <boost/asio/ip/address.hpp>

namespace tobri::net {

// True for an address on the public internet: not loopback, private, link-
// or site-local, shared, documentation, benchmarking, multicast, reserved or
// unspecified, in IPv4 or in any IPv6 form that carries such an IPv4 address
// (mapped, compatible, NAT64, 6to4).
bool is_public_ip(const boost::asio::ip::address& address);

}  // namespace tobri::net
