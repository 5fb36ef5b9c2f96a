// The GTK backend's global shortcuts (X key grabs on the root window, by the
// key's code and the modifiers' masks, once for every state of the lock
// keys; refused when another client holds the combination) and tray icons
// (Ayatana AppIndicator with a GTK menu; its title carries the tooltip,
// which StatusNotifierItem hosts show).
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "framework/app_core.h"
#include "framework/gtk/gtk_backend.h"
#include "framework/log.h"

// Last: Xlib (through gdkx.h) defines Status as a macro, which the
// framework's type of that name must not meet.
#include <gdk/gdkx.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <libayatana-appindicator/app-indicator.h>
#undef Status

namespace tobri::fw::gtk {
namespace {

// The keysym of the key an accelerator names, as it is without Shift:
// the grab takes the key that carries it.
KeySym keysym_of(const std::string& key) {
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
  std::string name;
  if (key.size() == 4 && key.rfind("Key", 0) == 0) {
    name = std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
  } else if (key.size() == 6 && key.rfind("Digit", 0) == 0) {
    name = key.substr(5);
  } else if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]))) {
    name = key;
  } else if (const auto it = kNames.find(key); it != kNames.end()) {
    name = it->second;
  } else {
    return NoSymbol;
  }
  return XStringToKeysym(name.c_str());
}

// The core modifier bits of a key event's state (the pointer's buttons and
// the keyboard group lie above them).
constexpr unsigned kModifierBits = ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// Which of Mod1-Mod5 the keyboard's Alt, Super, NumLock and ScrollLock keys
// set, read from the server's modifier map. Alt and Super fall back to the
// usual Mod1 and Mod4; a lock key that sets no modifier has no mask.
struct ModifierMasks {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
};

ModifierMasks read_modifier_masks(Display* display) {
  ModifierMasks masks;
  if (XModifierKeymap* map = XGetModifierMapping(display); map != nullptr) {
    for (int index = Mod1MapIndex; index <= Mod5MapIndex; ++index) {
      const unsigned mask = 1u << index;
      for (int k = 0; k < map->max_keypermod; ++k) {
        const KeyCode code = map->modifiermap[index * map->max_keypermod + k];
        if (code == 0) continue;
        const KeySym sym = XkbKeycodeToKeysym(display, code, 0, 0);
        auto take = [&](unsigned& slot) {
          if (slot == 0) slot = mask;
        };
        if (sym == XK_Alt_L || sym == XK_Alt_R) take(masks.alt);
        if (sym == XK_Super_L || sym == XK_Super_R) take(masks.super);
        if (sym == XK_Num_Lock) take(masks.num_lock);
        if (sym == XK_Scroll_Lock) take(masks.scroll_lock);
      }
    }
    XFreeModifiermap(map);
  }
  if (masks.alt == 0) masks.alt = Mod1Mask;
  if (masks.super == 0) masks.super = Mod4Mask;
  return masks;
}

// Grabs or lets go of every variant of a grab; the X error the server
// answered the grabs with, 0 when none.
int grab_variants(GdkDisplay* display, const std::vector<unsigned>& variants, unsigned keycode, bool grab) {
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  const ::Window root = DefaultRootWindow(xdisplay);
  gdk_x11_display_error_trap_push(display);
  for (const unsigned modifiers : variants) {
    if (grab) {
      XGrabKey(xdisplay, static_cast<int>(keycode), modifiers, root, False, GrabModeAsync, GrabModeAsync);
    } else {
      XUngrabKey(xdisplay, static_cast<int>(keycode), modifiers, root);
    }
  }
  return gdk_x11_display_error_trap_pop(display);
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

// The grabbed keys' presses and releases, on the root window. A press is
// matched on the key's code and the modifiers held, the lock keys' aside:
// what Shift makes of the key's symbol does not count.
GdkFilterReturn GtkBackend::watch_keys(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* event = static_cast<XEvent*>(xevent);
  if (event->type == KeyPress) {
    static_cast<GtkBackend*>(data)->on_key_pressed(event->xkey.keycode, event->xkey.state);
  } else if (event->type == KeyRelease) {
    static_cast<GtkBackend*>(data)->on_key_released(event->xkey.keycode);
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

namespace {

// What a shortcut grabs on the keyboard as it is now: its key's code (0 when
// the keyboard has none), its X modifier mask, the lock keys' masks, and one
// variant of the mask for each state of the lock keys.
struct GrabPlan {
  unsigned keycode = 0;
  unsigned modifiers = 0;
  unsigned ignored = 0;
  std::vector<unsigned> variants;
};

GrabPlan plan_grab(Display* xdisplay, const Shortcut& shortcut) {
  GrabPlan plan;
  const KeySym keysym = keysym_of(shortcut.key);
  plan.keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(xdisplay, keysym);
  if (plan.keycode == 0) return plan;
  const ModifierMasks masks = read_modifier_masks(xdisplay);
  unsigned modifiers = 0;
  if (shortcut.modifiers & kShortcutShift) modifiers |= ShiftMask;
  if (shortcut.modifiers & kShortcutControl) modifiers |= ControlMask;
  if (shortcut.modifiers & kShortcutAlt) modifiers |= masks.alt;
  if (shortcut.modifiers & kShortcutSuper) modifiers |= masks.super;
  // The lock keys change the modifiers a press reports; one grab for each
  // of their states.
  std::vector<unsigned> locks;
  for (const unsigned lock : {static_cast<unsigned>(LockMask), masks.num_lock, masks.scroll_lock}) {
    if (lock != 0 && (lock & modifiers) == 0 && std::find(locks.begin(), locks.end(), lock) == locks.end()) {
      locks.push_back(lock);
    }
  }
  for (const unsigned lock : locks) plan.ignored |= lock;
  for (unsigned set = 0; set < (1u << locks.size()); ++set) {
    unsigned variant = modifiers;
    for (std::size_t i = 0; i < locks.size(); ++i) {
      if (set & (1u << i)) variant |= locks[i];
    }
    plan.variants.push_back(variant);
  }
  plan.modifiers = modifiers;
  return plan;
}

}  // namespace

Status GtkBackend::take_keys(Grab& grab) {
  GdkDisplay* display = gdk_display_get_default();
  GrabPlan plan = plan_grab(GDK_DISPLAY_XDISPLAY(display), grab.shortcut);
  if (plan.keycode == 0) return fail(ErrorCode::Other, fmt::format("{} has no key on this keyboard", grab.shortcut.text()));
  if (const int error = grab_variants(display, plan.variants, plan.keycode, true); error != 0) {
    // The variants this client did get go too: the combination is held
    // whole or not at all.
    grab_variants(display, plan.variants, plan.keycode, false);
    if (error == BadAccess) {
      return fail(ErrorCode::Other, fmt::format("{} is in use by another program", grab.shortcut.text()));
    }
    return fail(ErrorCode::Other, fmt::format("{} could not be grabbed (X error {})", grab.shortcut.text(), error));
  }
  grab.keycode = plan.keycode;
  grab.modifiers = plan.modifiers;
  grab.ignored = plan.ignored;
  grab.variants = std::move(plan.variants);
  return Ok{};
}

void GtkBackend::let_go_of_keys(Grab& grab) {
  if (grab.variants.empty()) return;
  grab_variants(gdk_display_get_default(), grab.variants, grab.keycode, false);
  grab.variants.clear();
  grab.held = false;
}

void GtkBackend::on_keys_changed() {
  // Another layout or key map: the keys and modifier masks are read again.
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  for (auto& [id, grab] : grabs_) {
    // A change that leaves the combination's key and masks as they were
    // keeps its grab. The display sends its key map again when another
    // keyboard types its first key, and letting go and grabbing again then
    // would hand a press that comes in between to the focused window.
    const GrabPlan plan = plan_grab(xdisplay, grab->shortcut);
    if (!grab->variants.empty() && plan.keycode == grab->keycode && plan.variants == grab->variants) continue;
    const unsigned keycode = grab->keycode;
    const bool held = grab->held;
    let_go_of_keys(*grab);
    auto taken = take_keys(*grab);
    if (taken) {
      // A key that stays where it was and is down stays one press.
      grab->held = held && grab->keycode == keycode;
    } else {
      log::warn(kFrameworkLogTarget, "the shortcut {} was lost with the keyboard's change: {}", grab->shortcut.text(),
                taken.error().message);
    }
  }
}

Status GtkBackend::register_shortcut_impl(const Shortcut& shortcut) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return fail(ErrorCode::Unsupported, "global shortcuts need X11");
  if (!keys_watched_) {
    // A held key repeats as presses alone, without the releases between.
    XkbSetDetectableAutoRepeat(GDK_DISPLAY_XDISPLAY(display), True, nullptr);
    gdk_window_add_filter(gdk_get_default_root_window(), watch_keys, this);
    keys_changed_handler_ = g_signal_connect(gdk_keymap_get_for_display(display), "keys-changed",
                                             G_CALLBACK(+[](GdkKeymap*, gpointer backend) {
                                               static_cast<GtkBackend*>(backend)->on_keys_changed();
                                             }),
                                             this);
    keys_watched_ = true;
  }
  auto grab = std::make_unique<Grab>();
  grab->shortcut = shortcut;
  if (auto taken = take_keys(*grab); !taken) return taken;
  grabs_[shortcut.id] = std::move(grab);
  return Ok{};
}

void GtkBackend::on_key_pressed(unsigned keycode, unsigned state) {
  for (auto& [id, grab] : grabs_) {
    if (grab->variants.empty() || grab->keycode != keycode) continue;
    if ((state & kModifierBits & ~grab->ignored) != grab->modifiers) continue;
    // A key held down repeats its press (the display's auto-repeat): one
    // press is reported until the key comes up.
    if (grab->held) return;
    grab->held = true;
    backend_host().on_shortcut(id, ShortcutState::Pressed);
    return;
  }
}

void GtkBackend::on_key_released(unsigned keycode) {
  // The app's handler may register or let go of shortcuts: the grabs are
  // not walked while it runs.
  std::vector<uint32_t> released;
  for (auto& [id, grab] : grabs_) {
    if (!grab->held || grab->keycode != keycode) continue;
    grab->held = false;
    released.push_back(id);
  }
  for (const uint32_t id : released) backend_host().on_shortcut(id, ShortcutState::Released);
}

Status GtkBackend::unregister_shortcut_impl(const Shortcut& shortcut) {
  const auto it = grabs_.find(shortcut.id);
  if (it == grabs_.end()) return Ok{};
  let_go_of_keys(*it->second);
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
  if (keys_watched_) {
    gdk_window_remove_filter(gdk_get_default_root_window(), watch_keys, this);
    g_signal_handler_disconnect(gdk_keymap_get_for_display(gdk_display_get_default()), keys_changed_handler_);
    keys_watched_ = false;
  }
  for (auto& [id, grab] : grabs_) let_go_of_keys(*grab);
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
