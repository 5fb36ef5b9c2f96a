// The board's PluginLookup answered by the plug-in store: an installed
// plug-in's widget sizes and whether it may be used.
#pragma once

#include <memory>

#include "core/board/plugin_lookup.h"
#include "core/plugins/plugin_store.h"

namespace tobri::core::plugins {

class StorePluginLookup final : public board::PluginLookup {
 public:
  explicit StorePluginLookup(std::shared_ptr<PluginStore> store) : store_(std::move(store)) {}

  // The live plug-in's widget minSize and defaultSize; usable when it is on
  // and not blocked. A row that does not read fails with Storage.
  Result<std::optional<board::PluginWidgetInfo>> lookup(std::string_view plugin_id) const override;

 private:
  std::shared_ptr<PluginStore> store_;
};

}  // namespace tobri::core::plugins
