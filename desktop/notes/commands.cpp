// The note commands: a notes widget's current page, saving a page, a new
// page, the searchable history, and restoring, deleting and undeleting a
// page. Each runs one notes-service operation on the blocking pool; none
// emits an event.
#include "desktop/notes/notes.h"

#include <array>
#include <memory>
#include <string>

#include "core/core_state.h"
#include "desktop/ipc/result.h"

namespace tobri::desktop {
namespace {

using core::notes::Note;

// The commands that take one id or widget id and answer one page.
template <core::Result<Note> (core::notes::NoteService::*operation)(std::string_view)>
fw::Task<CommandResult> one_page(CommandCall call, const char* key) {
  // The pool's work refers to core and id by reference. Both live in this coroutine's frame, which
  // stays in place while co_await waits for the answer.
  auto core = call.state<core::Core>("core");
  // key is a bare pointer, so callers must pass text that outlives the call, as the string
  // literals below do.
  std::string id = call.text(key);
  co_return co_await core_blocking(call.app(), [&] {
    return command_result((core->notes.*operation)(id), note_json);
  });
}

// Not a coroutine itself: it moves the call into one_page and hands back that task.
fw::Task<CommandResult> notes_get(CommandCall call) {
  return one_page<&core::notes::NoteService::get_current_note>(std::move(call), "widgetId");
}

// Written out because one_page passes on a single argument. Both texts are copied out before the
// work goes to the pool, which then needs nothing of the call.
fw::Task<CommandResult> notes_save(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  std::string body = call.text("body");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->notes.save_note(id, body), note_json);
  });
}

fw::Task<CommandResult> notes_new_page(CommandCall call) {
  return one_page<&core::notes::NoteService::new_note_page>(std::move(call), "widgetId");
}

// Answers finished JSON text: write_note writes each row straight out, without a value tree in
// between. Hence the TextResult, and text_command in the table.
fw::Task<TextResult> notes_list_pages(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string widget_id = call.text("widgetId");
  std::string query = call.text("query");
  co_return co_await text_blocking(call.app(), [&] {
    return list_text(core->notes.list_note_pages(widget_id, query), write_note);
  });
}

// The restored page becomes the widget's current one, with archivedAt null.
fw::Task<CommandResult> notes_restore(CommandCall call) {
  return one_page<&core::notes::NoteService::restore_note_page>(std::move(call), "id");
}

// The service answers no page here, so there is no note_json to apply and success is null on the
// wire.
fw::Task<CommandResult> notes_delete(CommandCall call) {
  auto core = call.state<core::Core>("core");
  std::string id = call.text("id");
  co_return co_await core_blocking(call.app(), [&] {
    return command_result(core->notes.delete_note_page(id));
  });
}

// Unlike a restore, this puts the page back into the history: it keeps the archivedAt it had
// before the deletion.
fw::Task<CommandResult> notes_undelete(CommandCall call) {
  return one_page<&core::notes::NoteService::undelete_note_page>(std::move(call), "id");
}

}  // namespace

// The order of these calls is the key order on the wire, which the tests compare byte for byte. An
// empty archived_at is written as null, not left out.
void write_note(json::TextWriter& out, const Note& n) {
  out.begin_object();
  out.member("id", n.id);
  out.member("widgetId", n.widget_id);
  out.member("body", n.body);
  out.member("createdAt", n.created_at);
  out.member("updatedAt", n.updated_at);
  out.member("archivedAt", n.archived_at);
  out.end_object();
}

// Built from write_note's own output, so a field added there shows up in both forms.
nlohmann::ordered_json note_json(const Note& n) { return written_tree(write_note, n); }

nlohmann::ordered_json notes_json(std::span<const Note> notes) {
  return rows_tree(notes, write_note);
}

CommandRows notes_commands() {
  // Static storage keeps the rows in place after the return, for a caller that only views them.
  static constexpr std::array kCommands{
      async_command("notes_get", notes_get),
      async_command("notes_save", notes_save),
      async_command("notes_new_page", notes_new_page),
      text_command("notes_list_pages", notes_list_pages),
      async_command("notes_restore", notes_restore),
      async_command("notes_delete", notes_delete),
      async_command("notes_undelete", notes_undelete),
  };
  return kCommands;
}

CommandRows register_notes(fw::AppHandle& /*app*/, const std::shared_ptr<core::Core>& /*core*/) { return notes_commands(); }

}  // namespace tobri::desktop
