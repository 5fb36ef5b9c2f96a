// The stats: the metrics plug-ins record, summed per day. This header is
// what other areas and the set-up may use of it.
#pragma once

#include <memory>

#include "desktop/ipc/dispatch.h"
#include "framework/app.h"

namespace tobri::core {
class Core;
}  // namespace tobri::core

namespace tobri::desktop {

// The stats' part of the set-up: no state or thread of its own (the command
// uses the Core); answers its command rows.
CommandRows register_stats(fw::AppHandle& app, const std::shared_ptr<core::Core>& core);
// The command rows alone, as the table joins them.
CommandRows stats_commands();

}  // namespace tobri::desktop
