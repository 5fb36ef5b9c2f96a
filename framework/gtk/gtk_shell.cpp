// The GTK backend's global shortcuts (keybinder: an X key grab on the root
// window for every lock-key variant, refused when another client holds the
// combination) and tray icons (Ayatana AppIndicator with a GTK menu; its
// title carries the tooltip, which StatusNotifierItem hosts show).
#include <fmt/format.h>

#include "framework/gtk/gtk_backend.h"
#include "framework/log.h"

// Last: Xlib (through gdkx.h) defines Status as a macro, which the
// framework's type of that name must not meet.
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#undef Status

namespace tobri::fw::gtk {
namespace {

// The keysym names keybinder reads, for the keys the accelerators name.
std::optional<std::string> keysym_of(const std::string& key) {
  static const std::map<std::string, std::string> kNames{
      {"Backquote", "grave"},       {"Minus", "minus"},         {"Equal", "equal"},
      {"BracketLeft", "bracketleft"}, {"BracketRight", "bracketright"}, {"Backslash", "backslash"},
      {"Semicolon", "semicolon"},   {"Quote", "apostrophe"},    {"Comma", "comma"},
      {"Period", "period"},         {"Slash", "slash"},         {"Space", "space"},
      {"Enter", "Return"},          {"Tab", "Tab"},             {"Escape", "Escape"},
      {"Backspace", "BackSpace"},   {"Delete", "Delete"},       {"Insert", "Insert"},
      {"Home", "Home"},             {"End", "End"},             {"PageUp", "Page_Up"},
      {"PageDown", "Page_Down"},    {"ArrowUp", "Up"},          {"ArrowDown", "Down"},
      {"ArrowLeft", "Left"},        {"ArrowRight", "Right"},    {"PrintScreen", "Print"},
      {"ScrollLock", "Scroll_Lock"}, {"Pause", "Pause"},        {"CapsLock", "Caps_Lock"},
  };
  if (key.size() == 4 && key.rfind("Key", 0) == 0) return std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
  if (key.size() == 6 && key.rfind("Digit", 0) == 0) return key.substr(5);
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) return key;
  const auto it = kNames.find(key);
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> keybinder_text(const Shortcut& shortcut) {
  const auto keysym = keysym_of(shortcut.key);
  if (!keysym) return std::nullopt;
  std::string text;
  if (shortcut.modifiers & kShortcutControl) text += "<Control>";
  if (shortcut.modifiers & kShortcutAlt) text += "<Alt>";
  if (shortcut.modifiers & kShortcutShift) text += "<Shift>";
  if (shortcut.modifiers & kShortcutSuper) text += "<Super>";
  return text + *keysym;
}

}  // namespace

namespace {

// Main thread only: the mode of the focus event being handled.
bool focus_by_grab = false;

GdkFilterReturn note_focus_mode(GdkXEvent* xevent, GdkEvent*, gpointer) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type == FocusIn || event->type == FocusOut) {
    focus_by_grab = event->xfocus.mode == NotifyGrab || event->xfocus.mode == NotifyUngrab;
  } else if (event->type == GenericEvent && event->xcookie.data != nullptr &&
             (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
    const auto* focus = static_cast<const XIFocusInEvent*>(event->xcookie.data);
    focus_by_grab = focus->mode == XINotifyGrab || focus->mode == XINotifyUngrab;
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace

// Hands the release of a key to the backend (auto-repeat, which the display
// reports as presses alone, sends no release until the key comes up).
GdkFilterReturn GtkBackend::watch_key_releases(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type == KeyRelease) {
    static_cast<GtkBackend*>(data)->on_key_released(gdk_keyval_to_lower(XLookupKeysym(&event->xkey, 0)));
  }
  return GDK_FILTER_CONTINUE;
}

bool focus_change_by_grab() {
  static const bool watching = [] {
    gdk_window_add_filter(nullptr, note_focus_mode, nullptr);
    return true;
  }();
  (void)watching;
  return focus_by_grab;
}

void set_theme_variant(GtkWidget* window, const char* variant) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(variant));
}

Status GtkBackend::register_shortcut_impl(const Shortcut& shortcut) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return fail(ErrorCode::Unsupported, "global shortcuts need X11");
  const auto text = keybinder_text(shortcut);
  if (!text) return fail(ErrorCode::Other, fmt::format("{} has no key on this keyboard", shortcut.text()));
  if (!keybinder_ready_) {
    keybinder_init();
    // The grab sends the releases of the grabbed keys to the root window;
    // keybinder only reads the presses. A held key repeats as presses alone.
    XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(), watch_key_releases, this);
    keybinder_ready_ = true;
  }
  guint keyval = 0;
  GdkModifierType modifiers{};
  gtk_accelerator_parse(text->c_str(), &keyval, &modifiers);
  auto grab = std::make_unique<Grab>(Grab{this, shortcut.id, *text, gdk_keyval_to_lower(keyval), false});
  const gboolean taken = keybinder_bind(
      grab->text.c_str(),
      +[](const char*, void* data) {
        auto* g = static_cast<Grab*>(data);
        // A key held down repeats its press (the display's auto-repeat): one
        // press is reported until the key comes up.
        if (g->held) return;
        g->held = true;
        g->backend->backend_host().on_shortcut(g->id, ShortcutState::Pressed);
      },
      grab.get());
  if (!taken) return fail(ErrorCode::Other, fmt::format("{} is in use by another program", shortcut.text()));
  grabs_[shortcut.id] = std::move(grab);
  return Ok{};
}

void GtkBackend::on_key_released(unsigned key) {
  for (auto& [id, grab] : grabs_) {
    if (!grab->held || grab->key != key) continue;
    grab->held = false;
    backend_host().on_shortcut(grab->id, ShortcutState::Released);
  }
}

Status GtkBackend::unregister_shortcut_impl(const Shortcut& shortcut) {
  const auto it = grabs_.find(shortcut.id);
  if (it == grabs_.end()) return Ok{};
  keybinder_unbind_all(it->second->text.c_str());
  grabs_.erase(it);
  return Ok{};
}

void GtkBackend::on_tray_item(const std::string& tray, const std::string& item) { host().on_tray_menu(tray, item); }

Status GtkBackend::create_tray_impl(const TrayIcon& icon) {
  auto record = std::make_unique<TrayRecord>();
  record->backend = this;
  record->id = icon.id;
  record->menu = gtk_menu_new();
  g_object_ref_sink(record->menu);
  for (const auto& item : icon.menu) {
    GtkWidget* widget = nullptr;
    switch (item.kind) {
      case TrayMenuItem::Kind::Separator: widget = gtk_separator_menu_item_new(); break;
      case TrayMenuItem::Kind::Check:
        widget = gtk_check_menu_item_new_with_label(item.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
        break;
      case TrayMenuItem::Kind::Item: widget = gtk_menu_item_new_with_label(item.text.c_str()); break;
    }
    if (item.kind != TrayMenuItem::Kind::Separator) {
      g_object_set_data_full(G_OBJECT(widget), "tobri-item", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* menu_item, gpointer data) {
                         auto* r = static_cast<TrayRecord*>(data);
                         if (r->setting) return;
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(menu_item), "tobri-item"));
                         // The mark follows the app's answer, not the click.
                         if (GTK_IS_CHECK_MENU_ITEM(menu_item)) {
                           r->setting = true;
                           gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(menu_item),
                                                          !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(menu_item)));
                           r->setting = false;
                         }
                         r->backend->on_tray_item(r->id, id);
                       }),
                       record.get());
      record->items[item.id] = widget;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(record->menu), widget);
    gtk_widget_show(widget);
  }
  AppIndicator* indicator =
      app_indicator_new(icon.id.c_str(), options_.icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  record->indicator = G_OBJECT(indicator);
  if (indicator == nullptr) {
    g_object_unref(record->menu);
    return fail(ErrorCode::Other, "the tray icon could not be made");
  }
  // The host looks the icon's name up in this folder of icon themes too (the
  // build tree's, or the installed share/icons), not only in its own theme.
  if (!options_.icon_themes.empty()) app_indicator_set_icon_theme_path(indicator, options_.icon_themes.c_str());
  app_indicator_set_title(indicator, icon.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(record->menu));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  trays_[icon.id] = std::move(record);
  return Ok{};
}

Status GtkBackend::set_tray_tooltip_impl(const std::string& id, const std::string& tooltip) {
  const auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorCode::Other, fmt::format("no tray icon `{}`", id));
  app_indicator_set_title(APP_INDICATOR(it->second->indicator), tooltip.c_str());
  return Ok{};
}

Status GtkBackend::set_tray_checked_impl(const std::string& id, const std::string& item, bool checked) {
  const auto it = trays_.find(id);
  if (it == trays_.end()) return fail(ErrorCode::Other, fmt::format("no tray icon `{}`", id));
  const auto found = it->second->items.find(item);
  if (found == it->second->items.end() || !GTK_IS_CHECK_MENU_ITEM(found->second)) {
    return fail(ErrorCode::Other, fmt::format("no check item `{}` in tray icon `{}`", item, id));
  }
  it->second->setting = true;
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(found->second), checked);
  it->second->setting = false;
  return Ok{};
}

void GtkBackend::release_shell() {
  if (keybinder_ready_) gdk_window_remove_filter(gdk_get_default_root_window(), watch_key_releases, this);
  for (auto& [id, grab] : grabs_) keybinder_unbind_all(grab->text.c_str());
  grabs_.clear();
  for (auto& [id, record] : trays_) {
    app_indicator_set_status(APP_INDICATOR(record->indicator), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(record->indicator);
    gtk_widget_destroy(record->menu);
    g_object_unref(record->menu);
  }
  trays_.clear();
}

}  // namespace tobri::fw::gtk
