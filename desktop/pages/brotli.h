// Decompressing an embedded file: Brotli (RFC 7932), streamed in steps of
// 4096 bytes of input and output into a buffer that starts at the
// compressed size.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace tobri::desktop::pages {

// The decompressed bytes, or none when the data is not one whole Brotli stream.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed);

}  // namespace tobri::desktop::pages
