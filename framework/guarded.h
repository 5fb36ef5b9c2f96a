// One unit of work of a thread the app starts (a request's thread, a
// worker's turn, a watcher's step, a handler of an event loop), run so that
// a failure ends that unit and not the process: an exception escaping the
// unit is caught, logged as one error line, and the caller hears that the
// unit failed and gives its own answer for it (an HTTP 500, a refused call,
// the next turn of its loop). Thread starts use these instead of try/catch
// of their own.
#pragma once

#include <exception>
#include <string_view>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace tobri::fw {

// Writes "{unit} failed: {what}" at error level under `target`.
void log_failed_unit(std::string_view target, std::string_view unit, std::string_view what) noexcept;

// Runs `work`; true when it returned, false when it threw (and was logged).
template <class F>
bool run_guarded(std::string_view target, std::string_view unit, F&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    log_failed_unit(target, unit, e.what());
  } catch (...) {
    log_failed_unit(target, unit, "unknown failure");
  }
  return false;
}

// Runs `io` on this thread until it runs out of work or is stopped; a
// handler that throws is logged and the loop goes on with the next one.
void run_io_guarded(std::string_view target, std::string_view unit, boost::asio::io_context& io) noexcept;

}  // namespace tobri::fw
