// Opening URLs and files with the system's default handler. Reached as
// `app.opener()`. Which URLs may be opened is the caller's decision: the
// opener checks only that it has a URL.
#pragma once

#include <filesystem>
#include <string>

#include "framework/app.h"
#include "framework/types.h"

namespace tobri::fw {

// Every call may come from any thread; the handler is started from the main
// thread (inline when called there, else queued and waited for), with the
// limits the app was started with (framework/children.h). Nothing is awaited
// beyond the system's acceptance of the request.
class Opener {
 public:
  explicit Opener(AppHandle app) : app_(std::move(app)) {}

  // Opens an absolute URL ("https://…", "mailto:…") in its default
  // application, as the URL Standard writes it ("HTTPS://X" opens as
  // "https://x/"). Fails when the Standard reads the text as no URL, when it
  // holds a control character, when no handler takes it, or with
  // EventLoopClosed.
  Status open_url(const std::string& url) const;
  // Opens a file or folder in its default application. Fails when the path
  // is not absolute, when no handler takes it, or with EventLoopClosed.
  Status open_path(const std::filesystem::path& path) const;

 private:
  AppHandle app_;
};

}  // namespace tobri::fw
