// The page lifecycle of the notes widgets and the history search.
#include "core/notes/note_service.h"

#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/base/ulid.h"
#include "core/board/require_widget.h"
#include "core/notes/search.h"

namespace tobri::core::notes {
namespace {

// Moves the pages of notes widgets between current, archived and deleted, and searches the
// archived ones. Methods that take a widget id check the widget's kind first; those that take a
// page id rely on the store to say whether the page exists. Getting, filing away and appending
// share current_or_new_note, and each takes lock_ before calling it, so no other holder can act
// between its look-up and its insert. The store's updates answer only whether a row changed, so
// saving, restoring and undeleting read the page again to return it.
CoreError note_not_found(std::string_view id) { return CoreError::not_found("note", std::string(id)); }

// A widget of another kind is refused just as a missing one is, so callers get one NotFound error
// for both.
Result<board::BoardWidget> require_notes_widget(board::WidgetStore& widgets, std::string_view id) {
  return board::require_widget_of_kind(widgets, id, board::WidgetKind::Notes);
}

}  // namespace

NoteService::NoteService(std::shared_ptr<NoteStore> notes, std::shared_ptr<board::WidgetStore> widgets,
                         std::shared_ptr<const Clock> clock)
    : notes_(std::move(notes)), widgets_(std::move(widgets)), clock_(std::move(clock)) {}

// Does not lock by itself: two callers that both saw no current page would each insert one. The
// one clock reading gives a new page equal created_at and updated_at.
Result<Note> NoteService::current_or_new_note(std::string_view widget_id) {
  auto current = notes_->current(widget_id);
  if (!current) return fail(std::move(current).error());
  if (*current) return std::move(**current);
  const int64_t now = clock_->now_ms();
  Note page;
  page.id = new_ulid();
  page.widget_id = std::string(widget_id);
  page.created_at = now;
  page.updated_at = now;
  if (auto inserted = notes_->insert(page); !inserted) return fail(std::move(inserted).error());
  return page;
}

Result<std::vector<Note>> NoteService::list_note_pages(std::string_view widget_id,
                                                       std::string_view search) {
  if (auto widget = require_notes_widget(*widgets_, widget_id); !widget) {
    return fail(std::move(widget).error());
  }
  const std::vector<std::string> words = split_search_words(search);
  auto archived = notes_->list_archived(widget_id);
  if (!archived) return fail(std::move(archived).error());
  std::vector<Note> out;
  for (Note& page : *archived) {
    // Counts matches, not pages looked at. The store lists newest archived first, so stopping here
    // keeps the 500 most recently archived matches.
    if (out.size() == MAX_LISTED_PAGES) break;
    if (words.empty() || matches_all_words(words, lower_text(page.body))) out.push_back(std::move(page));
  }
  return out;
}

Result<Note> NoteService::get_current_note(std::string_view widget_id) {
  if (auto widget = require_notes_widget(*widgets_, widget_id); !widget) {
    return fail(std::move(widget).error());
  }
  std::lock_guard lock(lock_);
  return current_or_new_note(widget_id);
}

Result<Note> NoteService::new_note_page(std::string_view widget_id) {
  if (auto widget = require_notes_widget(*widgets_, widget_id); !widget) {
    return fail(std::move(widget).error());
  }
  std::lock_guard lock(lock_);
  auto current = current_or_new_note(widget_id);
  if (!current) return current;
  // Without this early return, repeated calls would fill the history with empty pages.
  if (is_blank(current->body)) return current;
  const int64_t now = clock_->now_ms();
  // The same time goes into archived_at and updated_at. Once the page is archived the store no
  // longer picks it as current, so the call below can insert a fresh one.
  if (auto filed = notes_->archive(current->id, now, now); !filed) return fail(std::move(filed).error());
  return current_or_new_note(widget_id);
}

Result<Note> NoteService::append_to_current_note(std::string_view widget_id, std::string_view text) {
  if (auto widget = require_notes_widget(*widgets_, widget_id); !widget) {
    return fail(std::move(widget).error());
  }
  std::lock_guard lock(lock_);
  auto current = current_or_new_note(widget_id);
  if (!current) return current;
  std::string body = current->body;
  // "milk" plus "eggs" becomes "milk\neggs", and "milk\n" plus "eggs" gives the same; an empty
  // body gets no leading line feed.
  if (!body.empty() && body.back() != '\n') body += '\n';
  body += text;
  // lock_ is still held here and std::mutex is not recursive, so save_note must not take it.
  return save_note(current->id, body);
}

Result<Note> NoteService::save_note(std::string_view id, std::string_view body) {
  if (body.size() > MAX_NOTE_BYTES) {
    return fail(CoreError::invalid_input(fmt::format("note cannot exceed {} bytes", MAX_NOTE_BYTES)));
  }
  auto changed = notes_->update_body(id, body, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  // False means no live page has this id: it is unknown or deleted.
  if (!*changed) return fail(note_not_found(id));
  auto page = notes_->get(id);
  if (!page) return fail(std::move(page).error());
  if (!*page) return fail(note_not_found(id));
  return std::move(**page);
}

Status NoteService::delete_note_page(std::string_view id) {
  auto page = notes_->get(id);
  if (!page) return fail(std::move(page).error());
  if (!*page) return fail(note_not_found(id));
  if (!(*page)->archived_at) return fail(CoreError::invalid_state("the current page can't be deleted"));
  if (auto deleted = notes_->set_deleted(id, true, clock_->now_ms()); !deleted) {
    return fail(std::move(deleted).error());
  }
  return Ok{};
}

Result<Note> NoteService::undelete_note_page(std::string_view id) {
  auto changed = notes_->set_deleted(id, false, clock_->now_ms());
  if (!changed) return fail(std::move(changed).error());
  if (!*changed) return fail(note_not_found(id));
  // The store's get sees live pages only, so this read has to follow the clearing of the flag.
  auto page = notes_->get(id);
  if (!page) return fail(std::move(page).error());
  if (!*page) return fail(note_not_found(id));
  return std::move(**page);
}

Result<Note> NoteService::restore_note_page(std::string_view id) {
  auto page = notes_->get(id);
  if (!page) return fail(std::move(page).error());
  if (!*page) return fail(note_not_found(id));
  if (!(*page)->archived_at) return std::move(**page);

  std::lock_guard lock(lock_);
  const int64_t now = clock_->now_ms();
  auto current = notes_->current((*page)->widget_id);
  if (!current) return fail(std::move(current).error());
  if (*current) {
    // The old current page must go before the other returns: the store picks the oldest unarchived
    // page, so with both unarchived the old one could stay current.
    auto put_away = is_blank((*current)->body) ? notes_->set_deleted((*current)->id, true, now)
                                               : notes_->archive((*current)->id, now, now);
    if (!put_away) return fail(std::move(put_away).error());
  }
  // An empty archived_at is what makes the page current again; its created_at and body stay as
  // they were.
  auto restored = notes_->archive(id, std::nullopt, now);
  if (!restored) return fail(std::move(restored).error());
  if (!*restored) return fail(note_not_found(id));
  auto again = notes_->get(id);
  if (!again) return fail(std::move(again).error());
  if (!*again) return fail(note_not_found(id));
  return std::move(**again);
}

}  // namespace tobri::core::notes
