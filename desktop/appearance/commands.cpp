// The appearance commands: the resolved appearance, the pill style for all
// displays or the current one, the current display's own style removed, the
// galdrum mode, the panel style, and the built-in and saved themes. Each
// command that changes a choice stores it first (on the blocking pool) and
// changes the live Appearance only once the store succeeded.
#include <memory>
#include <optional>
#include <string>

#include "core/appearance/theme_document.h"
#include "core/core_state.h"
#include "desktop/appearance/appearance_state.h"
#include "desktop/appearance/commands.h"
#include "desktop/ipc/result.h"
#include "desktop/shell/shell.h"
#include "framework/log.h"

namespace tobri::desktop {
namespace {

using namespace core::appearance;

constexpr std::string_view kAppearanceCommandsLog = "tobri_desktop_lib::commands::appearance";

enum class StyleScope { Global, Display };

const json::Enumeration<StyleScope>& style_scopes() {
  static const auto names =
      json::enumeration<StyleScope>({{"global", StyleScope::Global}, {"display", StyleScope::Display}});
  return names;
}

const json::Enumeration<GaldrumMode>& galdrum_modes() {
  static const auto names = json::enumeration<GaldrumMode>(
      {{"theme", GaldrumMode::Theme}, {"always", GaldrumMode::Always}, {"never", GaldrumMode::Never}});
  return names;
}

// The saved and built-in themes in list order; [] when there are none.
Json themes_json(const std::vector<ThemePreset>& themes) {
  Json list = Json::array();
  for (const ThemePreset& theme : themes) list.push_back(write_theme_preset_json(theme));
  return list;
}

// The display window `main` is on, as the last placement reported it.
Expected<std::string, CommandError> current_display_id(const Appearance& appearance) {
  if (auto id = appearance.current_display_id()) return *id;
  return unexpected(CommandError{CommandErrorKind::InvalidInput, "The display server didn't report which display this is"});
}

CommandResult appearance_get(CommandCall& call) {
  auto appearance = call.state<Appearance>("appearance");
  return appearance_reply(appearance->resolved());
}

// The refresh after a pill style was stored: the global style, or the style
// of the display it was stored for.
CommandResult refresh_style(Appearance& appearance, std::optional<std::string> display, PillStyle style) {
  if (!display) return appearance_reply(refresh_appearance(appearance, appearance_change::SetGlobalPill{std::move(style)}));
  return appearance_reply(
      refresh_appearance(appearance, appearance_change::SetDisplayPill{std::move(*display), std::move(style)}));
}

// The blocking work of these handlers captures only references into the
// handler's own frame, which outlives the work: values captured by copy into
// a work closure do not survive the trip to the blocking pool on this
// compiler.

fw::Task<CommandResult> appearance_set_style(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto appearance = call.state<Appearance>("appearance");
  const auto style = std::make_unique<PillStyle>(call.record("style", read_pill_style_document));
  const StyleScope scope = call.record("scope", style_scopes());

  std::optional<std::string> display;
  if (scope == StyleScope::Display) {
    auto id = current_display_id(*appearance);
    if (!id) co_return unexpected(std::move(id).error());
    display = std::move(*id);
  }
  const auto checked = std::make_unique<std::optional<PillStyle>>();
  auto work = [&service = core->appearance, &display, &style = *style, &checked = *checked]() -> core::Status {
    auto stored = display ? service.set_display_style(*display, style) : service.set_global_style(style);
    if (!stored) return core::fail(std::move(stored).error());
    checked = std::move(stored).value();
    return Ok{};
  };
  auto stored = co_await core_blocking(call.app(), std::move(work));
  if (!stored) co_return unexpected(std::move(stored).error());
  co_return refresh_style(*appearance, std::move(display), std::move(**checked));
}

fw::Task<CommandResult> appearance_clear_display(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto appearance = call.state<Appearance>("appearance");
  auto display = current_display_id(*appearance);
  if (!display) co_return unexpected(std::move(display).error());
  auto work = [&service = core->appearance, &id = *display] { return service.clear_display_style(id); };
  auto cleared = co_await core_blocking(call.app(), std::move(work));
  if (!cleared) co_return unexpected(std::move(cleared).error());
  co_return appearance_reply(refresh_appearance(*appearance, appearance_change::RemoveDisplayPill{*display}));
}

fw::Task<CommandResult> appearance_set_galdrum(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto appearance = call.state<Appearance>("appearance");
  const GaldrumMode mode = call.record("mode", galdrum_modes());
  auto work = [&service = core->appearance, mode] { return service.set_galdrum(mode); };
  auto stored = co_await core_blocking(call.app(), std::move(work));
  if (!stored) co_return unexpected(std::move(stored).error());
  co_return appearance_reply(refresh_appearance(*appearance, appearance_change::SetGaldrum{mode}));
}

// The refresh after a panel style was stored, and the placement of window
// `main` when the window size changed.
CommandResult refresh_panel(const fw::AppHandle& app, Appearance& appearance, PanelStyle panel) {
  const AppearanceLayout before = appearance.resolved().layout;
  auto resolved = refresh_appearance(appearance, appearance_change::SetPanel{std::move(panel)});
  if (resolved.layout.windowWidth != before.windowWidth || resolved.layout.windowHeight != before.windowHeight) {
    if (auto queued = app.run_on_main([app] { resize_main_window(app); }); !queued) {
      log::warn(kAppearanceCommandsLog, "could not resize the tobri window: {}", queued.error().message);
    }
  }
  return appearance_reply(resolved);
}

fw::Task<CommandResult> appearance_set_panel(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto appearance = call.state<Appearance>("appearance");
  const auto panel = std::make_unique<PanelStyle>(call.record("panel", read_panel_style_document));
  const auto checked = std::make_unique<std::optional<PanelStyle>>();
  auto work = [&service = core->appearance, &panel = *panel, &checked = *checked]() -> core::Status {
    auto stored = service.set_panel_style(panel);
    if (!stored) return core::fail(std::move(stored).error());
    checked = std::move(stored).value();
    return Ok{};
  };
  auto stored = co_await core_blocking(call.app(), std::move(work));
  if (!stored) co_return unexpected(std::move(stored).error());
  co_return refresh_panel(call.app(), *appearance, std::move(**checked));
}

fw::Task<CommandResult> appearance_list_themes(CommandCall call) {
  auto core = call.state<core::Core>("core");
  auto work = [&service = core->appearance] { return command_result(service.list_themes(), themes_json); };
  co_return co_await core_blocking(call.app(), std::move(work));
}

fw::Task<CommandResult> appearance_save_theme(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const std::string name = call.text("name");
  const auto theme = std::make_unique<Theme>(call.record("theme", read_theme_document));
  auto work = [&service = core->appearance, &name, &theme = *theme] {
    return command_result(service.save_theme(name, theme), write_theme_preset_json);
  };
  co_return co_await core_blocking(call.app(), std::move(work));
}

fw::Task<CommandResult> appearance_delete_theme(CommandCall call) {
  auto core = call.state<core::Core>("core");
  const std::string id = call.text("id");
  auto work = [&service = core->appearance, &id] { return service.delete_theme(id); };
  co_return co_await core_blocking(call.app(), std::move(work));
}

}  // namespace

CommandRows appearance_commands() {
  static constexpr CommandSpec kCommands[] = {
      sync_command("appearance_get", appearance_get),
      async_command("appearance_set_style", appearance_set_style),
      async_command("appearance_clear_display", appearance_clear_display),
      async_command("appearance_set_galdrum", appearance_set_galdrum),
      async_command("appearance_set_panel", appearance_set_panel),
      async_command("appearance_list_themes", appearance_list_themes),
      async_command("appearance_save_theme", appearance_save_theme),
      async_command("appearance_delete_theme", appearance_delete_theme),
  };
  return kCommands;
}

}  // namespace tobri::desktop
