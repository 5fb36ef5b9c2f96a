// NoteStore, the store interface over the notes table. The store decides
// which page is a widget's current page and the order of its history.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/notes/note.h"

namespace tobri::core::notes {

// Each operation is one statement under the store lock and fails only with
// Storage; "now" becomes the updated_at of the row it changes. A statement
// that matches no row is no failure: the writes answer false.
class NoteStore {
 public:
  virtual ~NoteStore() = default;

  // The widget's oldest live page that is not archived (created_at, then id).
  virtual Result<std::optional<Note>> current(std::string_view widget_id) = 0;
  // The widget's live archived pages, newest archived first, then by id
  // descending.
  virtual Result<std::vector<Note>> list_archived(std::string_view widget_id) = 0;
  // The live page with that id.
  virtual Result<std::optional<Note>> get(std::string_view id) = 0;
  // Fails as Storage when the id exists already.
  virtual Status insert(const Note& note) = 0;
  // Sets the body of a live page.
  virtual Result<bool> update_body(std::string_view id, std::string_view body, int64_t now) = 0;
  // Sets or (with none) clears archived_at of a live page.
  virtual Result<bool> archive(std::string_view id, std::optional<int64_t> archived_at,
                               int64_t now) = 0;
  // Sets the deleted flag of the page with that id, live or deleted.
  virtual Result<bool> set_deleted(std::string_view id, bool deleted, int64_t now) = 0;
};

}  // namespace tobri::core::notes
