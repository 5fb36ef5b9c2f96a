// The guard of a thread's units of work.
#include "framework/guarded.h"

#include <boost/asio/io_context.hpp>

#include "framework/log.h"

namespace tobri::fw {

void log_failed_unit(std::string_view target, std::string_view unit, std::string_view what) noexcept {
  try {
    log::error(target, "{} failed: {}", unit, what);
  } catch (...) {
    // Nothing is left to tell it with.
  }
}

void run_io_guarded(std::string_view target, std::string_view unit, boost::asio::io_context& io) noexcept {
  for (;;) {
    // run() returns when the work is done or the context stopped; after a
    // throwing handler it is called again and goes on with the next.
    if (run_guarded(target, unit, [&] { io.run(); })) return;
  }
}

}  // namespace tobri::fw
