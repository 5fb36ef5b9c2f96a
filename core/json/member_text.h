// Finding where one member's value stands in a JSON text, so that a reader
// can read that value's own text again (a reading into a value tree keeps
// only the last value of a name given twice; the text keeps them all).
#pragma once

#include <optional>
#include <string_view>

namespace tobri::json {

// The text of the value of the top-level object's member `name`, from its
// first byte to its last, and of the last such member when the object names
// it more than once (the one read_ordered keeps). None when the text is not
// such an object or not one that read_ordered takes (its syntax, nesting or
// numbers). Takes time in proportion to the text and holds nothing, except a
// copy of the text when a number makes it read the text again, as
// read_ordered does.
std::optional<std::string_view> member_text(std::string_view text, std::string_view name);

}  // namespace tobri::json
