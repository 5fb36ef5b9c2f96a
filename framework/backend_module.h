// A windowing backend built as a loadable module (the GTK backend): the table
// its one C entry point fills with what a program needs of it, and the loader
// that opens it from a fixed place beside the program. A program that does
// not choose the backend never loads it, nor the toolkit it links.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "framework/backend.h"
#include "framework/dialogs.h"
#include "framework/types.h"

namespace tobri::fw {

// What a program tells a windowing backend when it makes it.
struct WindowedOptions {
  // Whether the page of a window on `origin` (for example "tobri://localhost")
  // may learn the names of the machine's media devices. None: never.
  std::function<bool(const std::string& origin)> allow_device_info;
  // A check for tests: once a window's page has loaded, the backend makes a
  // command call from inside the page, through the page's bridge, and logs
  // "window `<label>`: the page answered <reply>".
  bool probe_pages = false;
  // The app's identifier, which names it to the session manager.
  std::string app_id;
  // The app's name as notifications show it.
  std::string app_name;
  // Shown by the session manager while the app keeps the session from
  // ending; none: the app does not ask the session manager to wait.
  std::string session_end_reason;
  // The app's icon: its name in the icon theme and the folder of icon themes
  // that holds it (hicolor/<size>x<size>/apps/<name>.png inside). Windows
  // take it as their default icon, the tray shows it and notifications name
  // it. No name: none of them shows an icon of the app's.
  std::string icon_name;
  std::filesystem::path icon_themes;
  // The app's desktop entry (its file name without ".desktop"), which
  // notifications name; none: not named.
  std::string desktop_entry;
};

// The table a backend module fills. The module is built with the program and
// calls the program's framework (it binds to the program's own symbols), so a
// module answers only a program of its own interface version.
struct BackendModule {
  const char* name;  // "gtk"
  // The environment variable that turns the page probe on ("1").
  const char* probe_pages_env;
  // The origin of the app's own pages, as the pages see it.
  std::string (*app_origin)();
  // Opens the display named by the environment on the calling thread, which
  // becomes the main thread. False when it cannot be opened.
  bool (*open_display)();
  // The backend; open_display() must have succeeded on the calling thread.
  std::unique_ptr<Backend> (*make_backend)(WindowedOptions options);
  // Shows a start-up message on the display; open_display() must have succeeded.
  StartupMessagePresenter (*startup_message_presenter)();
};

// The interface version: changes with BackendModule, WindowedOptions and
// anything else the program and its modules must agree on.
inline constexpr std::uint32_t kBackendModuleVersion = 2;

// The module's one entry point, with C linkage. `program` is the program's
// own load_backend_module. The module answers its table only when `version` is
// its own interface version and it sees that same function, which shows that
// it runs on the program's framework and not on a copy of its own; else none.
using BackendModuleLoader = Result<const BackendModule*> (*)(const std::filesystem::path& relative);
using BackendModuleEntry = const BackendModule* (*)(std::uint32_t version, BackendModuleLoader program);
inline constexpr const char* kBackendModuleEntryName = "tobri_backend_module";

// Whether the environment names a display ($DISPLAY set and not empty).
// Without one no windowing backend can start, so none needs to be loaded.
bool display_named();

// Loads the module at `relative`, a path from the folder of the running
// program (read from /proc/self/exe, never from the working folder, the
// environment or the library search path), and answers its table; the
// module stays loaded for the life of the process. Fails, saying why, when the module is missing, cannot be loaded
// (a missing library or symbol included), has no entry point or refuses this
// program (see BackendModuleEntry); nothing stays loaded then.
Result<const BackendModule*> load_backend_module(const std::filesystem::path& relative);

}  // namespace tobri::fw
