// The page command permission table: lookup, label and URL patterns (on the
// URL as the URL Standard writes it), and the facility that hands the table
// to the application's core.
#include "framework/acl.h"

#include <fnmatch.h>

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "framework/app_core.h"
#include "net/whatwg_url.h"

namespace tobri::fw {

CommandPermissions::CommandPermissions(std::vector<AllowedCommand> entries) : entries_(std::move(entries)) {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const AllowedCommand& a, const AllowedCommand& b) { return a.command < b.command; });
  entries_.erase(std::unique(entries_.begin(), entries_.end(),
                             [](const AllowedCommand& a, const AllowedCommand& b) { return a.command == b.command; }),
                 entries_.end());
}

const AllowedCommand* CommandPermissions::find(std::string_view command) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), command,
                                   [](const AllowedCommand& entry, std::string_view name) { return entry.command < name; });
  if (it == entries_.end() || it->command != command) return nullptr;
  return &*it;
}

bool CommandPermissions::allows(std::string_view command, std::string_view window) const {
  const AllowedCommand* entry = find(command);
  if (entry == nullptr) return false;
  for (const auto& set : entry->window_sets) {
    for (const auto& pattern : set) {
      if (pattern_matches(pattern, window)) return true;
    }
  }
  return false;
}

bool pattern_matches(std::string_view pattern, std::string_view text) {
  // fnmatch works on C strings: a NUL inside either text never matches.
  if (pattern.find('\0') != std::string_view::npos || text.find('\0') != std::string_view::npos) return false;
  const std::string p(pattern);
  const std::string t(text);
  // Without FNM_PATHNAME and FNM_PERIOD, "*" also runs over "/" and a leading ".".
  return ::fnmatch(p.c_str(), t.c_str(), FNM_NOESCAPE) == 0;
}

std::optional<std::string> url_in_scope(const std::vector<std::string>& scope, std::string_view url) {
  const std::optional<net::WebUrl> parsed = net::parse_web_url(url);
  if (!parsed) return std::nullopt;
  std::string href = parsed->href();
  if (std::none_of(scope.begin(), scope.end(), [&](const std::string& p) { return pattern_matches(p, href); })) {
    return std::nullopt;
  }
  return href;
}

std::string acl_refusal(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

Facility command_permissions_facility(CommandPermissions permissions) {
  auto table = std::make_shared<const CommandPermissions>(std::move(permissions));
  return {"command permissions", [table](AppHandle& app) { app.core().set_command_permissions(table); }};
}

}  // namespace tobri::fw
