// The programs the process starts, as real processes: the soft descriptor
// limit the process was started with, descriptors 0 to 2 as asked and no
// other, every signal at its default and none blocked, a group of its own
// when asked, and a program that cannot start.
#include "framework/children.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/testing/temp_dir.h"
#include "framework/testing/descriptors.h"

namespace tobri::fw {
namespace {

struct Ran {
  pid_t pid = -1;
  std::string out;  // what the program wrote to its output
  int status = -1;
};

// Runs `script` with /bin/sh as `start` says, its output to a pipe read to
// its end.
Ran run_shell(const std::string& script, ProgramStart start = {}) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  start.program = "/bin/sh";
  start.args = {"sh", "-c", script};
  start.stdout_fd = out[1];
  Ran ran;
  const int error = start_program(start, ran.pid);
  ::close(out[1]);
  EXPECT_EQ(error, 0) << std::strerror(error);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) ran.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  if (error == 0) ::waitpid(ran.pid, &ran.status, 0);
  return ran;
}

// The value of `field` ("SigIgn") in a /proc/PID/status text.
std::string status_field(const std::string& text, const std::string& field) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(field + ":")) {
      std::istringstream words(line.substr(field.size() + 1));
      std::string value;
      words >> value;
      return value;
    }
  }
  return "";
}

TEST(StartProgram, AProgramRunsWithTheSoftDescriptorLimitTheProcessStartedWith) {
  const testing::LowStartLimit low;
  ASSERT_NE(low.soft(), 0u) << "the soft descriptor limit could not be lowered";
  raise_descriptor_limit();
  rlimit own{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
  EXPECT_EQ(own.rlim_cur, low.hard());  // the process itself has them all
  EXPECT_EQ(start_descriptor_limit(), low.soft());

  const Ran ran = run_shell("cat /proc/$$/limits");
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(testing::soft_descriptor_limit_in(ran.out), low.soft()) << ran.out;
  EXPECT_NE(ran.out.find(std::to_string(low.hard())), std::string::npos) << "the hard limit stays: " << ran.out;
}

// What the process has that a program should not get: a descriptor open
// across exec, SIGPIPE ignored (as the app ignores it), a signal blocked and
// one handled.
TEST(StartProgram, AProgramGetsOnlyTheDescriptorsAskedForAndEverySignalPlain) {
  int open_across[2];
  ASSERT_EQ(::pipe(open_across), 0);
  ASSERT_LT(open_across[1], 256);
  struct sigaction ignored {};
  ignored.sa_handler = SIG_IGN;
  struct sigaction handled {};
  handled.sa_handler = [](int) {};
  struct sigaction old_pipe {};
  struct sigaction old_usr2 {};
  ::sigaction(SIGPIPE, &ignored, &old_pipe);
  ::sigaction(SIGUSR2, &handled, &old_usr2);
  sigset_t usr1;
  sigset_t old_mask;
  ::sigemptyset(&usr1);
  ::sigaddset(&usr1, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr1, &old_mask);

  // Only the shell's own commands look at the shell until the last line: a
  // command it started could look while the shell is still in the middle of
  // starting it (with every signal blocked). Descriptors 3 to 255 are looked
  // at with its test, which opens none of its own.
  const std::string script =
      "while read -r name value; do echo \"$name $value\"; done < /proc/$$/status; "
      "read -r stat < /proc/$$/stat; echo \"stat: $stat\"; "
      "i=3; while [ $i -lt 256 ]; do [ -e /proc/$$/fd/$i ] && echo open: $i; i=$((i + 1)); done; "
      "echo in: $(readlink /proc/$$/fd/0) err: $(readlink /proc/$$/fd/2)";
  ProgramStart own_group;
  own_group.own_group = true;
  const Ran alone = run_shell(script, own_group);
  const Ran along = run_shell(script);

  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  ::close(open_across[0]);
  ::close(open_across[1]);

  for (const Ran* ran : {&alone, &along}) {
    EXPECT_EQ(ran->status, 0);
    EXPECT_EQ(ran->out.find("open: "), std::string::npos) << ran->out;
    EXPECT_NE(ran->out.find("in: /dev/null err: /dev/null\n"), std::string::npos) << ran->out;
    EXPECT_EQ(status_field(ran->out, "SigIgn"), "0000000000000000") << ran->out;
    EXPECT_EQ(status_field(ran->out, "SigBlk"), "0000000000000000") << ran->out;
  }
  // "stat: PID (sh) STATE PPID PGRP ...": a group of its own only when asked.
  const auto group_of = [](const Ran& ran) {
    std::istringstream words(ran.out.substr(ran.out.find("stat: ") + 6));
    std::string pid, name, state, parent, group;
    words >> pid >> name >> state >> parent >> group;
    return std::stol(group);
  };
  EXPECT_EQ(group_of(alone), alone.pid);
  EXPECT_EQ(group_of(along), ::getpgrp());
}

TEST(StartProgram, AProgramThatCannotStartIsAnErrorAndLeavesNoChild) {
  const core::testing::TempDir dir;
  const auto plain = dir.path() / "plain";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::filesystem::path program;
    int error;
  };
  for (const Case& c : {Case{dir.path() / "missing", ENOENT}, Case{plain, EACCES}, Case{dir.path(), EACCES}}) {
    ProgramStart start;
    start.program = c.program;
    pid_t pid = -1;
    EXPECT_EQ(start_program(start, pid), c.error) << c.program;
    EXPECT_EQ(pid, -1) << c.program;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.program << ": a child is left";
    EXPECT_EQ(errno, ECHILD) << c.program;
  }
}

}  // namespace
}  // namespace tobri::fw
