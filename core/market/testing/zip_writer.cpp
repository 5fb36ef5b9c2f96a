// The test archive writer: libzip writing into a kept in-memory source, whose
// bytes are read back once the archive is closed.
#include "core/market/testing/zip_writer.h"

#include <zip.h>

#include <stdexcept>

namespace tobri::core::market::testing {
namespace {

// Copies libzip's message into the exception, since that text belongs to the archive. A null
// archive gives an empty reason.
[[noreturn]] void zip_failed(const std::string& what, zip_t* archive) {
  std::string reason = archive ? zip_strerror(archive) : "";
  throw std::runtime_error("zip writer: " + what + ": " + reason);
}

// Works only after zip_close has written the archive into the source. The size comes from the
// source's own stat, and a single read must deliver all of it.
std::string read_source(zip_source_t* source) {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || zip_source_open(source) != 0) {
    throw std::runtime_error("zip writer: cannot read the written archive");
  }
  std::string out(static_cast<std::size_t>(stat.size), '\0');
  const zip_int64_t got = zip_source_read(source, out.data(), out.size());
  zip_source_close(source);
  // A failed read returns -1, which never equals the size, so errors end here as well as short
  // reads.
  if (got != static_cast<zip_int64_t>(out.size())) {
    throw std::runtime_error("zip writer: short read of the written archive");
  }
  return out;
}

}  // namespace

ZipEntry file(std::string name, std::string content) {
  ZipEntry e;
  e.name = std::move(name);
  e.content = std::move(content);
  return e;
}

ZipEntry folder(std::string name) {
  ZipEntry e;
  e.name = std::move(name);
  e.folder = true;
  return e;
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (source == nullptr) throw std::runtime_error("zip writer: no buffer source");
  zip_source_keep(source);  // stays ours after the archive closes
  zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (archive == nullptr) {
    zip_source_free(source);
    throw std::runtime_error("zip writer: cannot open a new archive");
  }

  for (const ZipEntry& e : entries) {
    zip_int64_t index = -1;
    if (e.folder) {
      index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 means libzip borrows the content instead of freeing it. It is read as
      // late as zip_close, so the entries must stay unchanged until then.
      zip_source_t* data = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
      if (data == nullptr) zip_failed("source of " + e.name, archive);
      index = zip_file_add(archive, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      // zip_file_add takes over the source only when it succeeds; after a failure it is still ours
      // to free.
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) zip_failed("adding " + e.name, archive);
    const auto i = static_cast<zip_uint64_t>(index);
    // Folders carry no data, so their method is ignored.
    if (!e.folder && zip_set_file_compression(archive, i, e.method, 0) != 0) {
      zip_failed("compression of " + e.name, archive);
    }
    // Attributes count only together with a host: an entry that sets attributes but leaves host
    // empty keeps the writer's defaults.
    if (e.host && zip_file_set_external_attributes(archive, i, 0, *e.host, e.attributes) != 0) {
      zip_failed("attributes of " + e.name, archive);
    }
    if (e.encrypt && zip_file_set_encryption(archive, i, ZIP_EM_AES_256, "secret") != 0) {
      zip_failed("encryption of " + e.name, archive);
    }
  }
  // Compression, encryption and writing happen here, so this must come before read_source. On
  // success it also frees the archive, and only the kept source remains.
  if (zip_close(archive) != 0) {
    zip_failed("closing", archive);
  }
  std::string bytes = read_source(source);
  zip_source_free(source);
  return bytes;
}

// Equal lengths keep every offset and size stored in the archive valid. The search resumes after
// each replacement, so new text is not matched again and matches do not overlap: "aa" is found
// once in "aaa".
int replace_all(std::string& bytes, std::string_view from, std::string_view to) {
  if (from.size() != to.size() || from.empty()) throw std::invalid_argument("replace_all");
  int n = 0;
  for (std::size_t at = bytes.find(from); at != std::string::npos;
       at = bytes.find(from, at + from.size())) {
    bytes.replace(at, to.size(), to);
    ++n;
  }
  return n;
}

namespace {

// Writes sizeof(U) bytes, lowest first: the 16-bit value 0x0102 becomes 02 01. The offset counts
// from the first byte of the signature.
template <class U>
void patch(std::string& bytes, std::string_view signature, std::size_t offset, U value) {
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1)) {
    for (std::size_t k = 0; k < sizeof(U); ++k) {
      // at() throws std::out_of_range when the field would run past the end; bytes patched before
      // that stay changed.
      bytes.at(at + offset + k) = static_cast<char>((value >> (8 * k)) & 0xFF);
    }
  }
}

}  // namespace

void patch_u16(std::string& bytes, std::string_view signature, std::size_t offset,
               std::uint16_t value) {
  patch(bytes, signature, offset, value);
}

void patch_u32(std::string& bytes, std::string_view signature, std::size_t offset,
               std::uint32_t value) {
  patch(bytes, signature, offset, value);
}

}  // namespace tobri::core::market::testing
