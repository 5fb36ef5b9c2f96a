// PluginLookup, how the widgets service learns the widget sizes of a plug-in
// and whether it may be used. The plug-in store answers it; until a plug-in
// store is wired in, NoInstalledPlugins knows of none.
#pragma once

#include <optional>
#include <string_view>

#include "core/base/error.h"
#include "core/board/widget_kinds.h"

namespace tobri::core::board {

// The widget section of an installed plug-in's manifest.
struct PluginWidgetInfo {
  Size min_size;      // the manifest's widget minSize
  Size default_size;  // the manifest's widget defaultSize
  bool usable = false;  // turned on and not blocked
};

// Callable from any thread.
class PluginLookup {
 public:
  virtual ~PluginLookup() = default;
  // None when no installed (live) plug-in has the id. A failure to read the
  // plug-in record is the lookup's failure (Storage).
  virtual Result<std::optional<PluginWidgetInfo>> lookup(std::string_view plugin_id) const = 0;
};

// The lookup of a program without plug-in records: every id is not installed.
// With it the built-in kinds can always be added and a plug-in widget never.
class NoInstalledPlugins final : public PluginLookup {
 public:
  Result<std::optional<PluginWidgetInfo>> lookup(std::string_view) const override {
    return std::optional<PluginWidgetInfo>();
  }
};

}  // namespace tobri::core::board
