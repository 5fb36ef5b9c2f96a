// The descriptor limit the process started with, kept for the programs it
// starts; the start of such a program, and the restart of the app's own.
#include "framework/children.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

extern char** environ;

namespace tobri::fw {
namespace {

// Set by raise_descriptor_limit, at start before any thread; read in new
// processes after their fork, where only what is lock-free may be read.
std::atomic<bool> g_raised{false};
std::atomic<rlim_t> g_start_soft{0};
static_assert(std::atomic<rlim_t>::is_always_lock_free);

// argv for an exec: pointers into `args`, which must outlive it.
std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Closes every descriptor from `first` to `last`.
void close_between(int first, int last) {
  if (first > last) return;
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0u) == 0) return;
  // A kernel without close_range (before 5.9): one by one, up to the limit.
  rlimit files{};
  const long end = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? static_cast<long>(files.rlim_cur) : 65536;
  for (long fd = first; fd <= last && fd < end; ++fd) ::close(static_cast<int>(fd));
}

// The new process of start_program, from its fork to its program. Only
// system calls: another thread of the app may have held a lock at the fork.
// A failure is written to `report` (closed on exec) as the error number.
[[noreturn]] void become_program(const ProgramStart& start, const char* program, char* const* argv,
                                 int report) noexcept {
  const auto fail = [&report](int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  // The app's handlers would run in this copy of it until the exec, and the
  // signals it ignores (SIGPIPE) would stay ignored in the program.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigemptyset(&plain.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &plain, nullptr);  // the C library's own refuse
  }
  // Each descriptor asked for is copied above 2 before any goes to 0 to 2,
  // so that none is overwritten before it is copied.
  if (report <= STDERR_FILENO && (report = ::fcntl(report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0) ::_exit(127);
  const int asked[3] = {start.stdin_fd, start.stdout_fd, start.stderr_fd};
  int copies[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    int from = asked[i];
    if (from < 0 && (from = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC)) < 0) fail(errno);
    if ((copies[i] = ::fcntl(from, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) < 0) fail(errno);
  }
  for (int i = 0; i < 3; ++i) {
    if (::dup2(copies[i], i) < 0) fail(errno);
  }
  close_between(STDERR_FILENO + 1, report - 1);
  close_between(report + 1, ~0u >> 1);
  give_start_limits();
  if (start.own_group && ::setpgid(0, 0) != 0) fail(errno);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(program, argv, environ);
  fail(errno);
  ::_exit(127);  // not reached: fail ends the process
}

}  // namespace

void raise_descriptor_limit() {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  g_start_soft.store(files.rlim_cur);
  g_raised.store(true);
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
}

rlim_t start_descriptor_limit() {
  if (g_raised.load()) return g_start_soft.load();
  rlimit files{};
  return ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
}

void give_start_limits() noexcept {
  if (!g_raised.load(std::memory_order_relaxed)) return;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  const rlim_t start = g_start_soft.load(std::memory_order_relaxed);
  if (files.rlim_cur <= start) return;
  files.rlim_cur = start;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

int start_program(const ProgramStart& start, pid_t& pid) {
  // All the new process needs, made before the fork.
  const std::string program = start.program.string();
  std::vector<std::string> args = start.args.empty() ? std::vector<std::string>{program} : start.args;
  const std::vector<char*> argv = argv_of(args);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;

  // No handler of the app's runs in the new process before it has put them
  // all back to their defaults: it starts with every signal blocked.
  sigset_t all;
  sigset_t was;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &was);
  const pid_t child = ::fork();
  if (child == 0) become_program(start, program.c_str(), argv.data(), report[1]);
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &was, nullptr);
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return fork_error;
  }
  // The report's end closes at the exec; before it, a failure comes through.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return got == sizeof error && error != 0 ? error : EIO;
  }
  pid = child;
  return 0;
}

int exec_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = args.empty() ? std::vector<std::string>{program.string()} : args;
  const std::vector<char*> argv = argv_of(words);
  rlimit raised{};
  const bool known = ::getrlimit(RLIMIT_NOFILE, &raised) == 0;
  give_start_limits();
  ::execv(program.c_str(), argv.data());
  const int error = errno;
  if (known) ::setrlimit(RLIMIT_NOFILE, &raised);
  return error;
}

}  // namespace tobri::fw
