// The settings window.
#include "desktop/shell/settings_window.h"

#include <algorithm>

#include "framework/log.h"

namespace tobri::desktop {
namespace {

constexpr std::string_view kSettingsLog = "tobri_desktop_lib::shell::settings_window";

// #161619, opaque: the page's own background, shown before it paints.
constexpr fw::Color kSettingsBackground{22, 22, 25, 255};

// A refused focus is only logged, at info level, so the window stays open either way.
void focus(const fw::Window& window) {
  if (auto focused = window.set_focus(); !focused) {
    log::info(kSettingsLog, "settings window not focused: {}", focused.error().message);
  }
}

}  // namespace

// "marketplace/acme.weather" passes, while "About" fails on its capital. The allowed set has no
// "#", "%" or space, so an accepted section can join the URL unescaped.
bool is_settings_section(std::string_view section) {
  if (section.empty() || section.size() > kMaxSectionLength) return false;
  return std::all_of(section.begin(), section.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/';
  });
}

// The section goes into the URL unchecked, so callers pass it through is_settings_section first;
// "about" gives "settings.html#about".
fw::WindowOptions settings_window_options(const std::string& section) {
  fw::WindowOptions options;
  options.label = kSettingsWindow;
  options.url = section.empty() ? std::string("settings.html") : "settings.html#" + section;
  options.title = "Tobri Galdrum Settings";
  options.width = 920;
  options.height = 660;
  options.min_width = 760;
  options.min_height = 520;
  options.theme = fw::WindowTheme::Dark;
  options.background_color = kSettingsBackground;
  return options;
}

void open_settings_window(const fw::AppHandle& app, const std::string& requested) {
  // A rejected section becomes empty instead of stopping the call, so the window still opens or
  // comes forward.
  const std::string section = is_settings_section(requested) ? requested : std::string();
  if (auto window = app.window(kSettingsWindow)) {
    // With no section, an open page gets no event and stays where it is.
    if (!section.empty()) {
      if (auto sent = window->emit(kSettingsNavigateEvent, Json(section)); !sent) {
        log::warn(kSettingsLog, "emit {} failed: {}", kSettingsNavigateEvent, sent.error().message);
      }
    }
    (void)window->show();
    focus(*window);
    return;
  }
  // A new window gets its section through the URL fragment, not through the event.
  auto created = app.create_window(settings_window_options(section));
  if (!created) {
    log::error(kSettingsLog, "could not open settings: {}", created.error().message);
    return;
  }
  focus(*created);
}

// A missing page counts as "", and the reply is null even when the window could not be created.
fw::Task<CommandResult> settings_open(CommandCall call) {
  const auto page = call.optional_text("page");
  open_settings_window(call.app(), page.value_or(""));
  co_return Json(nullptr);
}

}  // namespace tobri::desktop
