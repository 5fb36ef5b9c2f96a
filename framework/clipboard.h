// The system clipboard's text. Reached as `app.clipboard()`.
#pragma once

#include <string>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

// Every call may come from any thread; the clipboard is reached on the main
// thread (inline when called there, else queued and waited for), which also
// keeps two calls from overlapping.
class Clipboard {
 public:
  explicit Clipboard(AppHandle app) : app_(std::move(app)) {}

  // Replaces the clipboard's contents with the text. Fails when the text is
  // not UTF-8, when the clipboard cannot be taken, or with EventLoopClosed.
  Status write_text(const std::string& text) const;
  // The clipboard's text up to its first NUL character, as UTF-8 (ill-formed
  // sequences replaced by U+FFFD); "" when it holds no text. Fails when the
  // clipboard cannot be read, or with EventLoopClosed.
  Result<std::string> read_text() const;

 private:
  AppHandle app_;
};

}  // namespace tobri::fw
