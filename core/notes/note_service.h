// NoteService, the pages of the notes widgets: the current page each widget
// writes on, filing it away for a fresh one, and the searchable history of
// filed pages with restore, delete and undelete.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/error.h"
#include "core/board/widget_store.h"
#include "core/notes/note.h"
#include "core/notes/note_store.h"

namespace tobri::core::notes {

// Callable from any number of worker threads; every operation blocks on the
// database. Store failures pass through as Storage; a refused check writes
// nothing. The multi-step operations are not transactions: a later step's
// failure leaves the earlier writes in place.
//
// Locking rule: the notes lock, one for all widgets, guards no data. It
// serializes get_current_note, new_note_page and the writing part of
// restore_note_page, so two of them never both create a current page or file
// away the same one. It is taken before, and released after, the store calls
// inside it (notes lock, then store lock). The other operations do not take
// it. A holder that throws releases it on the way out.
class NoteService {
 public:
  NoteService(std::shared_ptr<NoteStore> notes, std::shared_ptr<board::WidgetStore> widgets,
              std::shared_ptr<const Clock> clock);

  // The widget's archived pages whose lower-cased body contains every
  // lower-cased White_Space-separated word of the search, newest archived
  // first, at most 500. NotFound widget.
  Result<std::vector<Note>> list_note_pages(std::string_view widget_id, std::string_view search);
  // The widget's current page, made (empty) when it has none. NotFound widget.
  Result<Note> get_current_note(std::string_view widget_id);
  // Files the current page away and answers a fresh empty one; a blank
  // current page is answered as it is, nothing written. NotFound widget.
  Result<Note> new_note_page(std::string_view widget_id);
  // Replaces the body of a live page, current or archived.
  //   InvalidInput "note cannot exceed 1048576 bytes" (before any read)
  //   NotFound ("note", id)
  Result<Note> save_note(std::string_view id, std::string_view body);
  // Adds `text` to the widget's current page (made when it has none) under
  // the notes lock, so two appends never lose each other's text: the text
  // alone on an empty page, after a body that ends with a line feed, else
  // after one line feed. The limits are save_note's. NotFound widget.
  Result<Note> append_to_current_note(std::string_view widget_id, std::string_view text);
  // Deletes an archived page.
  //   NotFound ("note", id); InvalidState "the current page can't be deleted"
  Status delete_note_page(std::string_view id);
  // Clears the deleted flag of any page with the id (a live page only gets a
  // new updated_at). NotFound ("note", id) when no page has it.
  Result<Note> undelete_note_page(std::string_view id);
  // Makes an archived page the current one: the current page is filed away
  // first, or deleted when blank. A page that is current already is answered
  // unchanged. NotFound ("note", id).
  Result<Note> restore_note_page(std::string_view id);

 private:
  // Under the notes lock.
  Result<Note> current_or_new_note(std::string_view widget_id);

  std::shared_ptr<NoteStore> notes_;
  std::shared_ptr<board::WidgetStore> widgets_;
  std::shared_ptr<const Clock> clock_;
  std::mutex lock_;
};

}  // namespace tobri::core::notes
