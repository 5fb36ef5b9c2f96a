// Loading a windowing backend's module from beside the program.
#include "framework/backend_module.h"

#include <dlfcn.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace tobri::fw {
namespace fs = std::filesystem;

bool display_named() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

Result<const BackendModule*> load_backend_module(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) {
    return fail(ErrorCode::Other, fmt::format("`{}` is not a path from the program's folder", relative.string()));
  }
  // The program's own file, as the kernel knows it.
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return fail(ErrorCode::Io, fmt::format("cannot find the running program: {}", error.message()));
  const fs::path file = (program.parent_path() / relative).lexically_normal();
  if (!fs::is_regular_file(file, error)) {
    return fail(ErrorCode::Io, fmt::format("{}: no such module", file.string()));
  }

  // An absolute path: dlopen searches nowhere else. Every symbol is bound now,
  // so a module that does not fit this program fails here, not later.
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(ErrorCode::Other, fmt::format("{}: {}", file.string(), why != nullptr ? why : "cannot be loaded"));
  }
  auto entry = reinterpret_cast<BackendModuleEntry>(dlsym(handle, kBackendModuleEntryName));
  if (entry == nullptr) {
    dlclose(handle);
    return fail(ErrorCode::Other, fmt::format("{}: not a backend module (no {})", file.string(), kBackendModuleEntryName));
  }
  const BackendModule* module = entry(kBackendModuleVersion, &load_backend_module);
  if (module == nullptr) {
    dlclose(handle);
    return fail(ErrorCode::Other,
                fmt::format("{}: not built for this program (another version, or it does not bind to the "
                            "program's framework)",
                            file.string()));
  }
  // Never closed: the backend's code runs until the process ends.
  return module;
}

}  // namespace tobri::fw
