// The single-instance facility with a real second process: the second start
// hands its arguments and working folder to the first, whose callback runs on
// its main thread, and ends with code 0 before it serves or writes anything.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/headless/headless_backend.h"
#include "framework/testing/test_env.h"

extern char** environ;

namespace tobri::fw {
namespace {

using testing::TestEnv;

const std::vector<std::string> kSecondArgs = {"tobri-second", "tobri-galdrum://plugin/install?id=a"};

// The second start: runs only in the child process the next test starts, in
// the environment (and so the runtime folder) it inherited.
TEST(SingleInstanceSecondStart, HandsOverAndEnds) {
  if (std::getenv("TOBRI_SECOND_START") == nullptr) GTEST_SKIP() << "runs only as the second start";
  auto config = TestEnv::config(kSecondArgs);
  Builder builder(make_headless_backend());
  builder.facility(single_instance_facility([](const AppHandle&, std::vector<std::string>, std::string) {}));
  auto built = std::move(builder).build(config);
  std::fprintf(stderr, "the second start was not handed over\n");
  std::_Exit(3);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts this test program as the second start, in `cwd`; returns its exit status.
int run_second_start(const std::filesystem::path& cwd) {
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=SingleInstanceSecondStart.*"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::setenv("TOBRI_SECOND_START", "1", 1);
  const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t child = ::fork();
  if (child == 0) {
    // The test program's own report would clutter this one's.
    if (quiet >= 0) ::dup2(quiet, STDOUT_FILENO);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve("/proc/self/exe", argv.data(), environ);
    ::_exit(127);
  }
  ::unsetenv("TOBRI_SECOND_START");
  if (quiet >= 0) ::close(quiet);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SingleInstanceFacilityTest, ASecondStartIsHandedToTheFirstOnItsMainThread) {
  TestEnv env;
  std::vector<std::string> received_args;
  std::string received_cwd;
  bool on_main = false;
  auto owned = std::make_unique<headless::HeadlessBackend>();
  auto* backend = owned.get();
  Builder builder(std::move(owned));
  builder.facility(
      single_instance_facility([&](const AppHandle& app, std::vector<std::string> args, std::string cwd) {
        on_main = app.on_main_thread();
        received_args = std::move(args);
        received_cwd = std::move(cwd);
      }));
  auto built = std::move(builder).build(TestEnv::config());
  ASSERT_TRUE(built) << built.error().message;
  auto app = std::move(built).value();
  const auto control_before = read_file(backend->control_file());

  int second_status = -1;
  std::jthread starter;
  app->run([&](const AppHandle& handle, const RunEvent& event) {
    if (event.kind != RunEvent::Kind::Ready) return;
    starter = std::jthread([&, handle] {
      second_status = run_second_start(env.dir());
      // Queued after the hand-over's callback, which the first start ran
      // before it acknowledged the message.
      (void)handle.run_on_main([handle] { handle.exit(0); });
    });
  });
  starter.join();

  EXPECT_EQ(second_status, 0);
  EXPECT_TRUE(on_main);
  EXPECT_EQ(received_args, kSecondArgs);
  EXPECT_EQ(std::filesystem::path(received_cwd), env.dir());
  // The second start never got as far as serving: the control file is the first's.
  EXPECT_EQ(read_file(backend->control_file()), control_before);
}

}  // namespace
}  // namespace tobri::fw
