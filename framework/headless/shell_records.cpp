// The headless records of global shortcuts and tray icons.
#include "framework/headless/shell_records.h"

#include <fmt/format.h>

namespace tobri::fw::headless {
namespace {

// Stands in for the desktop's shortcut and tray services by keeping their state in memory.
// Shortcuts live in two maps keyed by id, those held here and those marked as taken elsewhere;
// icons live in a list with their menus and tooltip history. Calls change these records, and the
// two JSON methods report them. Each method of ShellRecords holds the one mutex for its whole body
// and calls no other, so a report is a consistent snapshot.
const char* kind_name(TrayMenuItem::Kind kind) {
  switch (kind) {
    case TrayMenuItem::Kind::Item: return "item";
    case TrayMenuItem::Kind::Check: return "check";
    case TrayMenuItem::Kind::Separator: return "separator";
  }
  return "item";
}

}  // namespace

Status ShellRecords::grab(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Only the taken map refuses a grab. Grabbing an id that is already held succeeds and overwrites
  // the entry.
  if (taken_.count(shortcut.id) != 0) {
    return fail(ErrorCode::Other, fmt::format("{} is in use by another program", shortcut.text()));
  }
  held_[shortcut.id] = shortcut;
  return Ok{};
}

void ShellRecords::release(const Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // Erasing an id that is not held does nothing, so a repeated release is harmless.
  held_.erase(shortcut.id);
}

std::optional<Shortcut> ShellRecords::held(uint32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(id);
  if (it == held_.end()) return std::nullopt;
  // Returns a copy, since a reference into the map would outlive the lock.
  return it->second;
}

void ShellRecords::set_taken(std::vector<Shortcut> taken) {
  std::lock_guard lock(mutex_);
  // The new list replaces the previous one entirely. Shortcuts already held stay held even if
  // their id is now taken; only later grabs are refused.
  taken_.clear();
  for (auto& shortcut : taken) taken_[shortcut.id] = std::move(shortcut);
}

Json ShellRecords::shortcuts_json() const {
  std::lock_guard lock(mutex_);
  Json registered = Json::array();
  for (const auto& [id, shortcut] : held_) registered.push_back(Json{{"accelerator", shortcut.text()}, {"id", id}});
  Json taken = Json::array();
  for (const auto& [id, shortcut] : taken_) taken.push_back(shortcut.text());
  return Json{{"registered", std::move(registered)}, {"taken", std::move(taken)}};
}

void ShellRecords::add_icon(const TrayIcon& icon) {
  std::lock_guard lock(mutex_);
  // The history starts with the icon's initial tooltip, so the first set_tooltip() makes it the
  // second entry.
  icons_.push_back(Icon{icon, {icon.tooltip}});
}

bool ShellRecords::has_item(const std::string& icon, const std::string& item) const {
  std::lock_guard lock(mutex_);
  for (const auto& entry : icons_) {
    if (entry.icon.id != icon) continue;
    for (const auto& m : entry.icon.menu) {
      // Separators are passed over even if their id matches, in line with tray_json(), which
      // reports no id for them.
      if (m.kind != TrayMenuItem::Kind::Separator && m.id == item) return true;
    }
  }
  return false;
}

Status ShellRecords::set_tooltip(const std::string& icon, const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  for (auto& entry : icons_) {
    if (entry.icon.id != icon) continue;
    entry.icon.tooltip = tooltip;
    entry.tooltips.push_back(tooltip);
    // One entry is added per call, so dropping the single oldest one is enough to hold the limit.
    if (entry.tooltips.size() > kTooltipsKept) entry.tooltips.erase(entry.tooltips.begin());
    return Ok{};
  }
  return fail(ErrorCode::Other, fmt::format("no tray icon `{}`", icon));
}

Status ShellRecords::set_checked(const std::string& icon, const std::string& item, bool checked) {
  std::lock_guard lock(mutex_);
  for (auto& entry : icons_) {
    if (entry.icon.id != icon) continue;
    for (auto& m : entry.icon.menu) {
      // An item with the right id but another kind is skipped, so trying to check a plain item
      // ends in the error below, just as an unknown icon or item does.
      if (m.kind != TrayMenuItem::Kind::Check || m.id != item) continue;
      m.checked = checked;
      return Ok{};
    }
  }
  return fail(ErrorCode::Other, fmt::format("no check item `{}` in tray icon `{}`", item, icon));
}

Json ShellRecords::tray_json() const {
  std::lock_guard lock(mutex_);
  Json icons = Json::array();
  for (const auto& entry : icons_) {
    Json menu = Json::array();
    for (const auto& m : entry.icon.menu) {
      Json item{{"kind", kind_name(m.kind)}};
      if (m.kind != TrayMenuItem::Kind::Separator) {
        item["id"] = m.id;
        item["text"] = m.text;
      }
      // The "checked" key appears only on check items, so a reader has to expect it missing
      // elsewhere.
      if (m.kind == TrayMenuItem::Kind::Check) item["checked"] = m.checked;
      menu.push_back(std::move(item));
    }
    icons.push_back(Json{{"id", entry.icon.id},
                         {"tooltip", entry.icon.tooltip},
                         {"tooltips", entry.tooltips},
                         {"menu", std::move(menu)}});
  }
  return Json{{"icons", std::move(icons)}};
}

}  // namespace tobri::fw::headless
