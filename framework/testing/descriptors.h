// For tests of a server that runs out of file descriptors: takes every free
// descriptor of the process for a while.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace tobri::fw::testing {

// Whether a test may take every descriptor of its process. The sanitizer
// build checks the type of the object behind each virtual call, and its
// checker reads that object's type record through a pipe of its own: with no
// descriptor free the pipe fails and a sound call is reported as a fault, from
// whichever thread makes it. Such tests run in the other builds.
#if defined(TOBRI_CHECKS_VIRTUAL_CALLS)
inline constexpr bool kMayTakeEveryDescriptor = false;
#else
inline constexpr bool kMayTakeEveryDescriptor = true;
#endif

// Takes every free descriptor (the process's limit lowered to at most 4096
// first, so that this is quick) until give_back() or the end of its life,
// which free them and restore the limit.
class EveryDescriptorTaken {
 public:
  EveryDescriptorTaken() {
    if (::getrlimit(RLIMIT_NOFILE, &old_limit_) != 0) return;
    rlimit low = old_limit_;
    low.rlim_cur = std::min<rlim_t>(old_limit_.rlim_cur, 4096);
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) return;
    lowered_ = true;
    int fd;
    while ((fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) held_.push_back(fd);
    taken_ = errno == EMFILE;
  }
  ~EveryDescriptorTaken() { give_back(); }
  EveryDescriptorTaken(const EveryDescriptorTaken&) = delete;
  EveryDescriptorTaken& operator=(const EveryDescriptorTaken&) = delete;

  // Whether opening failed because none was left.
  bool taken() const { return taken_; }

  void give_back() {
    for (const int fd : held_) ::close(fd);
    held_.clear();
    if (lowered_) ::setrlimit(RLIMIT_NOFILE, &old_limit_);
    lowered_ = false;
  }

 private:
  rlimit old_limit_{};
  bool lowered_ = false;
  bool taken_ = false;
  std::vector<int> held_;
};

}  // namespace tobri::fw::testing
