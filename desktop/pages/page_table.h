// The table of embedded page files: each file's path on the app origin and
// its bytes as Brotli compressed them when the program was built, sorted by
// path and looked up by binary search, with the policy hash source of every
// script. The table is constant data; nothing is built at start-up.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tobri::desktop::pages {

struct EmbeddedFile {
  std::string_view path;       // "/index.html", "/assets/main-B14GdlPA.js"
  const unsigned char* brotli;  // the file compressed with Brotli (RFC 7932)
  std::size_t brotli_size;
};

struct PageTable {
  std::span<const EmbeddedFile> files;  // sorted by path, no path twice
  // "'sha256-<Base64 of the SHA-256 of the script's bytes>'" for every ".js"
  // file, in the order of the files.
  std::span<const std::string_view> script_hashes;
};

// The file with exactly that path, or null. Allocates nothing.
const EmbeddedFile* find_file(const PageTable& table, std::string_view path);

}  // namespace tobri::desktop::pages
