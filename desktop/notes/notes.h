// The notes: a notes widget's pages and the commands that change them. This
// header is what other areas and the set-up may use of it.
#pragma once

#include <memory>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/text_writer.h"
#include "core/notes/note.h"
#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The notes' part of the set-up: no state or thread of its own (the commands
// use the Core); answers its command rows.
CommandRows register_notes(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows notes_commands();

// The wire form of note pages: one compact JSON object per page, keys in a
// fixed order:
// {"id", "widgetId", "body", "createdAt", "updatedAt", "archivedAt"};
// archivedAt null for a page that is not archived.
// write_note writes it as text (the list answer writes its rows with it);
// note_json is the same as a value tree.
void write_note(json::TextWriter& out, const core::notes::Note& note);
nlohmann::ordered_json note_json(const core::notes::Note& note);
// The pages in list order; [] when there are none.
nlohmann::ordered_json notes_json(std::span<const core::notes::Note> notes);

}  // namespace tobri::desktop
