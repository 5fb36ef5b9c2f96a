// What reading a text into nlohmann::ordered_json (read_ordered) holds of
// memory, found before the value is built: a text of a few bytes can become a
// value many times its size ("[]," is three bytes; the empty array it reads
// into takes more than sixty), so a reader that bounds what it holds counts
// this instead of the text's length.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tobri::json {

// The bytes that reading `text` with read_ordered takes from the allocator at
// most, its own working memory included (an estimate from above: containers
// counted at twice their size, for the room a growing vector keeps). None
// when read_ordered would refuse the text's syntax, its nesting or one of its
// numbers; a text it refuses for a lone surrogate may still be counted.
// Takes time in proportion to the text and holds nothing, except a copy of
// the text when a number makes the reader read it again (as the reader does).
std::optional<std::size_t> ordered_footprint(std::string_view text);

}  // namespace tobri::json
