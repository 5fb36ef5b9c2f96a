// Note, one page of a notes widget, and the limits on pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tobri::core::notes {

// Bytes (UTF-8) of a saved body: 1,048,576 pass, one more fails.
inline constexpr std::size_t MAX_NOTE_BYTES = 1048576;
// Archived pages in one listing, after the search filter.
inline constexpr std::size_t MAX_LISTED_PAGES = 500;

// A widget's pages: its current page is its oldest live page without
// archived_at (created_at, then id); archived pages are its live pages with
// archived_at, listed newest archived first; deleted pages appear nowhere.
struct Note {
  std::string id;                      // a ULID made when the page is created
  std::string widget_id;               // the notes widget; empty for a row without one
  std::string body;                    // the text as written, stored unchanged
  int64_t created_at = 0;              // Unix ms
  int64_t updated_at = 0;
  std::optional<int64_t> archived_at;  // when filed away; none for a current page
  friend bool operator==(const Note&, const Note&) = default;
};

}  // namespace tobri::core::notes
