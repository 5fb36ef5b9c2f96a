// The framework's built-in opener command for pages: "plugin:opener|open_url"
// opens a link with the system's handler when the URL lies inside the
// command's scope in the page command permissions, and opens it as the scope
// matched it: as the URL Standard writes it. Other opener commands are
// unknown.
#include <fmt/format.h>

#include "framework/acl.h"
#include "framework/app_core.h"
#include "framework/builtin_args.h"
#include "framework/opener.h"

namespace tobri::fw {

void AppCore::run_opener_builtin(Invoke& call) {
  using namespace builtin;
  if (call.command != "plugin:opener|open_url") {
    return call.reply.reject(Json(fmt::format("Command {} not found", call.command)));
  }
  const auto url = text_arg(call, "url");
  if (!url) return;
  std::string target = *url;
  if (permissions_) {
    const AllowedCommand* entry = permissions_->find(call.command);
    std::optional<std::string> in_scope = entry ? url_in_scope(entry->url_scope, *url) : std::nullopt;
    if (!in_scope) return call.reply.reject(Json(fmt::format("Not allowed to open url {}", *url)));
    target = std::move(*in_scope);
  }
  auto opened = handle().opener().open_url(target);
  if (!opened) return call.reply.reject(Json(opened.error().message));
  call.reply.resolve(Json());
}

}  // namespace tobri::fw
