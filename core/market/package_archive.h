// Reading a plug-in package: a zip archive held in memory, turned into its
// files and its validated manifest. Decides what a package may hold: at most
// 500 entries and 20 MiB unpacked, plain files of thirteen types at safe
// relative paths, no symbolic links, no name twice (ignoring ASCII case), a
// UTF-8 manifest.json at the root and the widget's entry page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/plugins/manifest.h"

namespace tobri::core::market {

// Every entry the archive lists counts, folder entries included.
inline constexpr std::size_t kMaxPackageEntries = 500;
// The sum of the unpacked contents of all file entries.
inline constexpr std::uint64_t kMaxUnpackedBytes = 20'971'520;

struct PackageFile {
  std::string path;   // the entry's name, a safe relative path such as assets/app.js
  std::string bytes;  // the entry's unpacked content (binary; may be empty)
  friend bool operator==(const PackageFile&, const PackageFile&) = default;
};

struct PackageContents {
  plugins::Manifest manifest;      // as validate_manifest returned it
  std::string manifest_text;       // manifest.json byte for byte, valid UTF-8
  std::vector<PackageFile> files;  // every file entry in archive order, manifest.json too
};

// The package's contents, or the first fault (all InvalidInput unless
// validate_manifest refuses the manifest, whose error comes back unchanged):
//   "the package isn't a zip file"                  the bytes do not open as an archive
//                                                   (zero bytes included)
//   "a package can hold at most 500 files"          more than 500 entries
// then, for each entry in central-directory order, the first of
//   "the package is damaged"                        encrypted, compressed other than
//                                                   stored or Deflate, or unreadable
//   (a name ending in "/" or "\" is a folder and is skipped from here on)
//   `"{name}" isn't an allowed path`                a Unix symbolic link, or an unsafe path
//   `"{name}" isn't an allowed file type`           no extension or not one of the 13
//   `"{name}" is in the package twice`              an earlier file has the same lower-cased name,
//                                                   or one file's name is another's folder
//                                                   (x.js and x.js/y.js, either order)
//   "the package is damaged"                        the content is corrupt or its CRC-32 wrong
//   "the package unpacks to more than 20 MB"        the running total passed 20,971,520 bytes
// and then
//   "the package has no manifest.json at its root"
//   "manifest.json isn't UTF-8"
//   validate_manifest's own refusal
//   "the package has no {entry} (widget.entry)"
// Content is read with a running cap, never trusting the sizes the archive
// declares, so no more than 20,971,521 bytes are ever unpacked.
Result<PackageContents> read_package(std::string_view bytes);

}  // namespace tobri::core::market
