// For tests of a server that runs out of file descriptors: takes every free
// descriptor of the process for a while. For tests of the limits a program
// starts with: a soft descriptor limit below the hard one for a while, and
// the soft limit a process's limits file shows.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>
#include <string>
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

// Lowers the soft descriptor limit of the process below its hard one for its
// life, so that a program started meanwhile starts with a limit the app
// raises: 1,024, as most sessions give, or one below the hard limit where
// that is lower. The app's own raise_descriptor_limit, called meanwhile,
// raises it again; the end of its life puts back the limit it found.
class LowStartLimit {
 public:
  LowStartLimit() {
    if (::getrlimit(RLIMIT_NOFILE, &old_limit_) != 0 || old_limit_.rlim_max < 2) return;
    rlimit low = old_limit_;
    low.rlim_cur = std::min<rlim_t>(1024, old_limit_.rlim_max - 1);
    if (::setrlimit(RLIMIT_NOFILE, &low) == 0) soft_ = low.rlim_cur;
  }
  ~LowStartLimit() {
    if (soft_ != 0) ::setrlimit(RLIMIT_NOFILE, &old_limit_);
  }
  LowStartLimit(const LowStartLimit&) = delete;
  LowStartLimit& operator=(const LowStartLimit&) = delete;

  // The lowered soft limit; 0 when it could not be lowered.
  rlim_t soft() const { return soft_; }
  rlim_t hard() const { return old_limit_.rlim_max; }

 private:
  rlimit old_limit_{};
  rlim_t soft_ = 0;
};

// The soft limit on open files in the text of a /proc/PID/limits file
// ("Max open files  1024  524288  files"); none when it has no such line.
inline std::optional<rlim_t> soft_descriptor_limit_in(const std::string& limits) {
  std::istringstream lines(limits);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream words(line.substr(14));
    unsigned long long soft = 0;
    if (words >> soft) return static_cast<rlim_t>(soft);
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tobri::fw::testing
