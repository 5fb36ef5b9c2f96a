// Starting tasks on the runtime: an exception that escapes a task ends that
// task only; it is logged and dropped.
#include "framework/runtime.h"

#include <exception>

#include <boost/asio/detached.hpp>

#include "framework/log.h"

namespace tobri::fw {

namespace {
void log_failure(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    log::error("tobri_desktop_lib", "a task on the runtime failed: {}", e.what());
  } catch (...) {
    log::error("tobri_desktop_lib", "a task on the runtime failed with an unknown exception");
  }
}
}  // namespace

void Runtime::spawn(Task<void> task) { boost::asio::co_spawn(executor(), std::move(task), log_failure); }

void Runtime::spawn_blocking(Task<void> task) {
  boost::asio::co_spawn(blocking_executor(), std::move(task), log_failure);
}

}  // namespace tobri::fw
