// The package reader on libzip: the archive opened from memory without its
// consistency checks, each entry judged in central-directory order and read
// with a cap, then the manifest found, validated and its widget page looked up.
#include "core/market/package_archive.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_set>

#include "core/base/text.h"
#include "core/plugins/validate.h"

namespace tobri::core::market {
namespace {

// One byte more than the budget: reading stops there, which is enough to
// know the budget is broken.
constexpr std::uint64_t kReadCap = kMaxUnpackedBytes + 1;
constexpr std::size_t kReadChunk = 64 * 1024;

constexpr std::array<std::string_view, 13> kAllowedExtensions = {
    "js", "md", "mjs", "css", "png", "svg", "txt", "map", "html", "json", "wasm", "webp", "woff2",
};

struct ArchiveDiscard {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;
using EntryFile = std::unique_ptr<zip_file_t, FileClose>;

CoreError refuse(std::string text) { return CoreError::invalid_input(std::move(text)); }
CoreError not_a_zip() { return refuse("the package isn't a zip file"); }
CoreError damaged() { return refuse("the package is damaged"); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The archive opened read-only over the caller's bytes, which must outlive it.
std::optional<Archive> open_archive(std::string_view bytes) {
  // libzip takes a zero-length source for an empty archive; a package of no
  // bytes is no zip file at all.
  if (bytes.empty()) return std::nullopt;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    zip_error_fini(&error);
    return std::nullopt;
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    return std::nullopt;
  }
  return Archive(archive);
}

bool is_folder_name(std::string_view name) {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Made on a Unix host, with a mode whose file-type bits say symbolic link.
bool is_symbolic_link(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t host = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) != 0) return false;
  if (host != ZIP_OPSYS_UNIX || attributes == 0) return false;
  const zip_uint32_t mode = attributes >> 16;
  return (mode & 0xA000) == 0xA000;
}

// The text after the last "." of the whole name, ASCII lower-cased, is one
// of the allowed extensions.
bool has_allowed_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string extension = ascii_lower(name.substr(dot + 1));
  return std::find(kAllowedExtensions.begin(), kAllowedExtensions.end(), extension) !=
         kAllowedExtensions.end();
}

// The entry's content up to `limit` bytes; none when reading fails. Stops at
// the limit without reaching the end, so the caller sees an entry that is too
// big by its length alone.
std::optional<std::string> read_capped(zip_file_t* file, std::uint64_t limit) {
  std::string content;
  while (content.size() < limit) {
    const std::size_t have = content.size();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, limit - have));
    content.resize(have + want);
    const zip_int64_t got = zip_fread(file, content.data() + have, want);
    if (got < 0) return std::nullopt;
    content.resize(have + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return content;
}

}  // namespace

Result<PackageContents> read_package(std::string_view bytes) {
  std::optional<Archive> opened = open_archive(bytes);
  if (!opened) return fail(not_a_zip());
  zip_t* archive = opened->get();

  const zip_int64_t count = zip_get_num_entries(archive, 0);
  if (count < 0) return fail(not_a_zip());
  if (static_cast<std::uint64_t>(count) > kMaxPackageEntries) {
    return fail(refuse(fmt::format("a package can hold at most {} files", kMaxPackageEntries)));
  }

  std::vector<PackageFile> files;
  std::unordered_set<std::string> seen;     // lower-cased names of the files so far
  std::unordered_set<std::string> folders;  // lower-cased folders those files lie in
  std::uint64_t total = 0;               // unpacked bytes of the files so far
  for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || stat.name == nullptr) {
      return fail(damaged());
    }
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
      return fail(damaged());
    }
    if (!(stat.valid & ZIP_STAT_COMP_METHOD) ||
        (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)) {
      return fail(damaged());
    }
    EntryFile file(zip_fopen_index(archive, index, 0));
    if (!file) return fail(damaged());

    const std::string name(stat.name);
    if (is_folder_name(name)) continue;

    if (is_symbolic_link(archive, index) || !plugins::is_safe_relative_path(name)) {
      return fail(refuse(fmt::format("\"{}\" isn't an allowed path", name)));
    }
    if (!has_allowed_extension(name)) {
      return fail(refuse(fmt::format("\"{}\" isn't an allowed file type", name)));
    }
    // A name is there twice also when one file's name is another's folder
    // (x.js and x.js/y.js): the two cannot both be unpacked.
    const std::string lower = ascii_lower(name);
    if (folders.count(lower) != 0 || !seen.insert(lower).second) {
      return fail(refuse(fmt::format("\"{}\" is in the package twice", name)));
    }
    for (std::size_t slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', slash + 1)) {
      const std::string folder = lower.substr(0, slash);
      if (seen.count(folder) != 0) return fail(refuse(fmt::format("\"{}\" is in the package twice", name)));
      folders.insert(folder);
    }

    std::optional<std::string> content = read_capped(file.get(), kReadCap - total);
    if (!content) return fail(damaged());
    total += content->size();
    if (total > kMaxUnpackedBytes) return fail(refuse("the package unpacks to more than 20 MB"));

    files.push_back(PackageFile{name, std::move(*content)});
  }

  const auto manifest_file = std::find_if(
      files.begin(), files.end(), [](const PackageFile& f) { return f.path == "manifest.json"; });
  if (manifest_file == files.end()) {
    return fail(refuse("the package has no manifest.json at its root"));
  }
  if (!is_valid_utf8(manifest_file->bytes)) {
    return fail(refuse("manifest.json isn't UTF-8"));
  }
  std::string manifest_text = manifest_file->bytes;

  auto manifest = plugins::validate_manifest(manifest_text);
  if (!manifest) return fail(std::move(manifest).error());

  const std::string& entry = manifest->widget.entry;
  const bool has_entry = std::any_of(files.begin(), files.end(),
                                     [&](const PackageFile& f) { return f.path == entry; });
  if (!has_entry) {
    return fail(refuse(fmt::format("the package has no {} (widget.entry)", entry)));
  }

  return PackageContents{std::move(manifest).value(), std::move(manifest_text), std::move(files)};
}

}  // namespace tobri::core::market
