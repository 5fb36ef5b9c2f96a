// The wire form of note pages: one compact JSON object per page, keys in a
// fixed order.
#pragma once

#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "core/notes/note.h"

namespace tobri::desktop {

// {"id", "widgetId", "body", "createdAt", "updatedAt", "archivedAt"};
// archivedAt null for a page that is not archived.
nlohmann::ordered_json note_json(const core::notes::Note& note);
// The pages in list order; [] when there are none.
nlohmann::ordered_json notes_json(std::span<const core::notes::Note> notes);

}  // namespace tobri::desktop
