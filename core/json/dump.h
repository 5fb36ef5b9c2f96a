// JSON text through nlohmann's own writer, compact or indented, the way every
// answer, file and message that may carry stored or outside text is written:
// invalid UTF-8 in a string or a key becomes U+FFFD. (nlohmann's default
// throws type_error 316 on such bytes, which would end the unit of work that
// writes, or the thread it runs on, over a title some other program stored.)
// The shared writer (write.h) gives the same replacement with its own number
// forms; this is for the places that keep nlohmann's.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tobri::json {

template <class J>
std::string dump(const J& value, int indent = -1) {
  return value.dump(indent, ' ', false, J::error_handler_t::replace);
}

}  // namespace tobri::json
