// The program's entry: builds the application on the framework and hands the
// main thread to its event loop.
#pragma once

#include <string>
#include <vector>

namespace tobri::desktop {

// The whole life of the process on its main thread. Returns the exit code:
// the event loop's, or 0 after a failed build (the start-up error dialog has
// been shown).
int run_app(std::vector<std::string> args);

}  // namespace tobri::desktop
