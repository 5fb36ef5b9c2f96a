// Tray icons: their shared rules (ids, texts, limits), the road to the
// backend's hooks and menu clicks handed to the icon's handler.
#include "framework/tray.h"

#include <cassert>
#include <set>

#include <fmt/format.h>

#include "core/base/text.h"
#include "framework/app_core.h"
#include "framework/log.h"

namespace tobri::fw {
namespace {

// Returns a new icon built from the caller's, or the first rule it breaks, reading the menu top to
// bottom. A tooltip over the limit is cut, but an item text over its limit is refused, as is an
// empty or repeated id. The caller's icon is left as it was.
Result<TrayIcon> checked_icon(const TrayIcon& icon) {
  if (icon.id.empty()) return fail(ErrorCode::Other, "a tray icon needs an id");
  // Separators count too: 30 items and 3 separators make 33 and are refused.
  if (icon.menu.size() > kMaxTrayMenuItems) {
    return fail(ErrorCode::Other, fmt::format("a tray menu holds at most {} items", kMaxTrayMenuItems));
  }
  TrayIcon out;
  out.id = icon.id;
  out.tooltip = core::truncate_bytes(icon.tooltip, kMaxTrayTooltipLength);
  std::set<std::string> ids;
  for (const auto& item : icon.menu) {
    if (item.kind == TrayMenuItem::Kind::Separator) {
      // Built afresh with empty id and text, so whatever the caller set there is dropped.
      // Separators skip the checks below and may repeat.
      out.menu.push_back(TrayMenuItem{TrayMenuItem::Kind::Separator, {}, {}, false});
      continue;
    }
    if (item.id.empty() || item.text.empty()) return fail(ErrorCode::Other, "a tray menu item needs an id and a text");
    // The size is in bytes, not characters: 100 characters of three bytes each make 300 and are
    // over the 256 allowed.
    if (item.text.size() > kMaxTrayItemTextLength) {
      return fail(ErrorCode::Other, fmt::format("the tray menu item `{}` has too long a text", item.id));
    }
    if (!ids.insert(item.id).second) {
      return fail(ErrorCode::Other, fmt::format("the tray menu item `{}` is given twice", item.id));
    }
    out.menu.push_back(TrayMenuItem{item.kind, item.id, core::to_valid_utf8(item.text), item.checked});
  }
  return out;
}

}  // namespace

// --- AppCore ---------------------------------------------------------------------------------

Status AppCore::create_tray(const TrayIcon& icon, TrayMenuHandler on_menu) {
  // Checked on the caller's thread, so an ill-formed icon is refused without a trip to the main
  // thread.
  auto checked = checked_icon(icon);
  if (!checked) return unexpected(std::move(checked).error());
  return call_on_main<Ok>([this, &checked, &on_menu]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    {
      // Held for the lookup only and released before the backend is called, since tray_exists()
      // and on_tray_menu() take the same mutex.
      std::lock_guard lock(shell_mutex_);
      if (trays_.count(checked->id) != 0) {
        return fail(ErrorCode::Other, fmt::format("a tray icon with the id `{}` exists already", checked->id));
      }
    }
    // The handler is stored only after the backend has agreed; a refused icon leaves its id free
    // for another try.
    if (auto created = backend_->create_tray_impl(*checked); !created) return created;
    std::lock_guard lock(shell_mutex_);
    trays_.emplace(checked->id, std::move(on_menu));
    return Ok{};
  });
}

bool AppCore::tray_exists(const std::string& id) const {
  std::lock_guard lock(shell_mutex_);
  return trays_.count(id) != 0;
}

Status AppCore::set_tray_tooltip(const std::string& id, const std::string& tooltip) {
  // On the main thread the tooltip changes at once, so whatever the caller
  // answers next (a command's reply) already sees it; elsewhere it is queued.
  if (on_main_thread()) {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    // An unknown icon and a backend refusal both still give Ok, as on the queued path, where
    // nobody waits for the outcome.
    if (tray_exists(id)) (void)backend_->set_tray_tooltip_impl(id, core::truncate_bytes(tooltip, kMaxTrayTooltipLength));
    return Ok{};
  }
  // A weak pointer, so that a queued change does not keep the core alive.
  std::weak_ptr<AppCore> weak = weak_from_this();
  // The id and the cut text are copied into the task, because this call returns before the task
  // runs.
  const bool queued = post([weak, id, text = core::truncate_bytes(tooltip, kMaxTrayTooltipLength)] {
    const auto self = weak.lock();
    // Asked again here: the loop may have ended between queueing and running.
    if (!self || self->shut_down_ || !self->tray_exists(id)) return;
    (void)self->backend_->set_tray_tooltip_impl(id, text);
  });
  if (!queued) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
  return Ok{};
}

Status AppCore::set_tray_checked(const std::string& id, const std::string& item, bool checked) {
  return call_on_main<Ok>([&]() -> Status {
    if (shut_down_) return fail(ErrorCode::EventLoopClosed, "the event loop has ended");
    // Unlike for a tooltip, an unknown icon is an error, since the caller waits for the answer.
    if (!tray_exists(id)) return fail(ErrorCode::Other, fmt::format("no tray icon `{}`", id));
    return backend_->set_tray_checked_impl(id, item, checked);
  });
}

void AppCore::on_tray_menu(const std::string& tray, const std::string& item) {
  assert(on_main_thread());
  TrayMenuHandler handler;
  {
    std::lock_guard lock(shell_mutex_);
    // The handler is copied out and run without the lock, so it may itself create a tray icon or
    // ask for one, which takes this mutex.
    if (const auto it = trays_.find(tray); it != trays_.end()) handler = it->second;
  }
  // Empty for an unknown icon and for one created without a handler.
  if (!handler) return;
  // A std::exception from the handler is logged here and does not travel on into the code that
  // reported the click.
  try {
    handler(handle(), item);
  } catch (const std::exception& e) {
    log::error(kFrameworkLogTarget, "the tray menu handler failed: {}", e.what());
  }
}

// --- handles ---------------------------------------------------------------------------------

Tray AppHandle::tray() const { return Tray(*this); }

Status Tray::create(const TrayIcon& icon, TrayMenuHandler on_menu) const {
  return app_.core().create_tray(icon, std::move(on_menu));
}
bool Tray::exists(const std::string& id) const { return app_.core().tray_exists(id); }
Status Tray::set_tooltip(const std::string& id, const std::string& tooltip) const {
  return app_.core().set_tray_tooltip(id, tooltip);
}
Status Tray::set_checked(const std::string& id, const std::string& item, bool checked) const {
  return app_.core().set_tray_checked(id, item, checked);
}

}  // namespace tobri::fw
