// The GTK backend as a loadable module: its one entry point, which answers
// the table a program reaches the backend through (framework/backend_module.h).
// A program loads the module only when it chooses this backend, so GTK and
// WebKitGTK are mapped into no other process.
#include <cstdint>
#include <string_view>

#include "framework/backend_module.h"
#include "framework/gtk/gtk.h"
#include "framework/gtk/origins.h"

namespace tobri::fw::gtk {
namespace {

std::unique_ptr<Backend> make_backend(WindowedOptions options) { return make_gtk_backend(std::move(options)); }

constexpr BackendModule kModule{
    .name = "gtk",
    .probe_pages_env = kProbePagesEnv,
    .app_origin = &app_origin,
    .open_display = &open_display,
    .make_backend = &make_backend,
    .startup_message_presenter = &startup_message_presenter,
};

}  // namespace
}  // namespace tobri::fw::gtk

static_assert(std::string_view(tobri::fw::kBackendModuleEntryName) == "tobri_backend_module");

// The framework's code linked in here stands in only for what the program
// lacks: the rest binds to the program's copy, which it exports. A program
// that does not is refused, as its framework's state (the logger, say) would
// then exist twice.
extern "C" __attribute__((visibility("default"))) const tobri::fw::BackendModule* tobri_backend_module(
    std::uint32_t version, tobri::fw::BackendModuleLoader program) {
  if (version != tobri::fw::kBackendModuleVersion || program != &tobri::fw::load_backend_module) return nullptr;
  return &tobri::fw::gtk::kModule;
}
