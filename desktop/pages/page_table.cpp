// Looking a path up in the embedded page table.
#include "desktop/pages/page_table.h"

#include <algorithm>

namespace tobri::desktop::pages {

const EmbeddedFile* find_file(const PageTable& table, std::string_view path) {
  const auto it = std::lower_bound(table.files.begin(), table.files.end(), path,
                                   [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  if (it == table.files.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace tobri::desktop::pages
