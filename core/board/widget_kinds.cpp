// Looking up the table of built-in widget kinds.
#include "core/board/widget_kinds.h"

namespace tobri::core::board {

std::optional<BuiltinKind> builtin_kind(WidgetKind kind) {
  for (const BuiltinKind& row : kBuiltinKinds) {
    if (row.kind == kind) return row;
  }
  return std::nullopt;
}

}  // namespace tobri::core::board
