// The process-wide logger. Every line goes to standard output and to one log
// file, as "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC, the target
// being the module path of the writer (e.g. "tobri_desktop_lib::error").
// Before init() nothing is written anywhere.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tobri::log {

enum class Level { Trace, Debug, Info, Warn, Error, Off };

struct Config {
  Level level = Level::Info;
  bool to_stdout = true;
  std::filesystem::path file;      // empty: no file
  std::size_t max_file_bytes = 40000;  // the file starts anew before it would pass this
};

// Sets the logger up once per process; a second call is ignored. Creates the
// folder of the file. A file that cannot be opened leaves standard output as
// the only output (and says so there).
void init(const Config& config);
// Whether a record of `level` would be written; false before init().
bool enabled(Level level);
// Thread-safe; one call is one whole line in each output.
void write(Level level, std::string_view target, std::string_view message);
// Writes what is buffered (tests read the file afterwards).
void flush();
// Flushes and drops the outputs: nothing is written until the next init().
// For tests and for the last moments of a process.
void shutdown();

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Error)) write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Warn)) write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Info)) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Debug)) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  if (enabled(Level::Trace)) write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}

}  // namespace tobri::log
