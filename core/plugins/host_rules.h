// Which hosts a plug-in may list under "network.domains", and whether a
// request's host is covered by such a list. Both compare bytes as they are:
// the caller lowers a request's host to ASCII lower case before asking.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tobri::core::plugins {

// A public DNS name, optionally behind "*." for its subdomains: at most 253
// bytes after the prefix, at least two labels of 1–63 bytes of a–z, 0–9 and
// "-" with no "-" at either end, and a last label that is not all digits and
// not lan, home, test, local, internal or localhost.
bool is_allowed_host_pattern(std::string_view pattern);

// True at the first pattern that matches: "*.example.com" matches hosts that
// end in ".example.com" with at least one byte before that dot; any other
// pattern only the host equal to it. An empty list matches nothing.
bool host_matches_allow_list(std::span<const std::string> allow_list, std::string_view host);

}  // namespace tobri::core::plugins
