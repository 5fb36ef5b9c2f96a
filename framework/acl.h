// Page command permissions: which windows may call which of the framework's
// built-in "plugin:" commands, and which URLs the opener may open for a page.
// The app hands its table to the framework once, while the app is built; the
// framework checks every built-in command call of a page against it, by the
// calling window's label as the transport bound it. The app's own commands
// are never in the table: every window may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"

namespace tobri::fw {

// One built-in command pages may call, e.g. "plugin:window|destroy".
struct AllowedCommand {
  std::string command;
  // Lists of window-label patterns; a window may call the command when its
  // whole label matches any pattern of any set ("pin-*").
  std::vector<std::vector<std::string>> window_sets;
  // For a command that opens a URL: the URL patterns it may open
  // ("https://*"); empty when the command takes no URL.
  std::vector<std::string> url_scope;
};

// The table, sorted by command and looked up by binary search.
class CommandPermissions {
 public:
  CommandPermissions() = default;
  // Entries may come in any order; a command listed twice keeps its first entry.
  explicit CommandPermissions(std::vector<AllowedCommand> entries);

  // Whether the window with that label may call the command.
  bool allows(std::string_view command, std::string_view window) const;
  // The command's entry; null when the table has none.
  const AllowedCommand* find(std::string_view command) const;
  const std::vector<AllowedCommand>& entries() const { return entries_; }

 private:
  std::vector<AllowedCommand> entries_;
};

// Whether the whole of `text` matches the pattern, where "*" stands for any
// run of characters ("/" included) and "?" for one.
bool pattern_matches(std::string_view pattern, std::string_view text);
// The URL as the URL Standard writes it, when the text is a URL and that
// written form matches one of the scope's patterns: the text to open, so that
// the link opened is the link checked. None for what is no URL or is outside.
std::optional<std::string> url_in_scope(const std::vector<std::string>& scope, std::string_view url);

// The rejection a page receives for a built-in command its window may not call.
std::string acl_refusal(std::string_view command);

// Installs the table while the app is built. Without it every window may call
// every built-in command and the opener opens any URL.
Facility command_permissions_facility(CommandPermissions permissions);

}  // namespace tobri::fw
