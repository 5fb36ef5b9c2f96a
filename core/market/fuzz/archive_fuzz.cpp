// libFuzzer target: any bytes as a plug-in package. Besides the sanitizers'
// findings, a package that is accepted must keep the reader's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/market/package_archive.h"
#include "core/plugins/validate.h"

namespace market = tobri::core::market;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto contents = market::read_package(bytes);
  if (!contents) return 0;

  if (contents->files.size() > market::kMaxPackageEntries) std::abort();
  std::uint64_t total = 0;
  bool has_manifest = false;
  bool has_entry = false;
  for (const market::PackageFile& f : contents->files) {
    if (!tobri::core::plugins::is_safe_relative_path(f.path)) std::abort();
    total += f.bytes.size();
    has_manifest = has_manifest || f.path == "manifest.json";
    has_entry = has_entry || f.path == contents->manifest.widget.entry;
  }
  if (total > market::kMaxUnpackedBytes || !has_manifest || !has_entry) std::abort();
  return 0;
}
