// Zip archives built in memory for tests, with libzip: files stored or
// deflated, folders, chosen host systems and external attributes, encrypted
// entries; and byte patches for the faults a writer never makes on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tobri::core::market::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  bool folder = false;   // added as a folder entry (name gets a trailing "/")
  int method = 8;        // 0 stored, 8 Deflate, 12 bzip2 (libzip's ZIP_CM_* values)
  bool encrypt = false;  // AES-256 with a password
  // Version-made-by host (3 = Unix, 0 = MS-DOS) and external attributes; the
  // writer's own when none.
  std::optional<std::uint8_t> host;
  std::uint32_t attributes = 0;
};

ZipEntry file(std::string name, std::string content);
ZipEntry folder(std::string name);

// The archive's bytes, entries in the order given. Throws when libzip refuses.
std::string make_zip(const std::vector<ZipEntry>& entries);

// Every occurrence of `from` in `bytes` replaced by `to` (same length); the
// number of replacements.
int replace_all(std::string& bytes, std::string_view from, std::string_view to);

// Writes `value` (little-endian) `offset` bytes after every zip header that
// starts with `signature` ("PK\x03\x04" local, "PK\x01\x02" central).
void patch_u16(std::string& bytes, std::string_view signature, std::size_t offset,
               std::uint16_t value);
void patch_u32(std::string& bytes, std::string_view signature, std::size_t offset,
               std::uint32_t value);

inline constexpr std::string_view kLocalHeader{"PK\x03\x04", 4};
inline constexpr std::string_view kCentralHeader{"PK\x01\x02", 4};

}  // namespace tobri::core::market::testing
