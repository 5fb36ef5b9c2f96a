// SqliteNoteStore, the NoteStore answered by the shared SqliteStore.
#pragma once

#include <memory>

#include "core/notes/note_store.h"
#include "core/store/sqlite_store.h"

namespace tobri::core::notes {

// Implements NoteStore by running each operation on the SqliteStore passed to the constructor. It
// keeps no notes of its own, so each read goes to the database.
class SqliteNoteStore final : public NoteStore {
 public:
  explicit SqliteNoteStore(std::shared_ptr<store::SqliteStore> store) : store_(std::move(store)) {}

  Result<std::optional<Note>> current(std::string_view widget_id) override;
  Result<std::vector<Note>> list_archived(std::string_view widget_id) override;
  Result<std::optional<Note>> get(std::string_view id) override;
  Status insert(const Note& note) override;
  Result<bool> update_body(std::string_view id, std::string_view body, int64_t now) override;
  Result<bool> archive(std::string_view id, std::optional<int64_t> archived_at, int64_t now) override;
  Result<bool> set_deleted(std::string_view id, bool deleted, int64_t now) override;

 private:
  // Shared ownership keeps the database store alive for as long as this object exists.
  std::shared_ptr<store::SqliteStore> store_;
};

}  // namespace tobri::core::notes
