// Runs the built app as a real process for tests: its own per-user folders in
// a temporary folder, its output captured in files, helpers to wait for its
// control file and log lines, and to stop it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/testing/http_client.h"

namespace tobri::desktop::testing {

// A per-user set of folders (HOME, XDG data, state and runtime) shared by the
// processes of one test.
class UserFolders {
 public:
  UserFolders();
  ~UserFolders();
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const;     // the app data folder
  std::filesystem::path log_file() const;     // "Tobri Galdrum.log"
  std::filesystem::path runtime_dir() const;  // the app's runtime folder
  std::filesystem::path config_dir() const;   // XDG_CONFIG_HOME
  std::map<std::string, std::string> environment() const;

 private:
  std::filesystem::path root_;
};

// The built program, in the build folder beside its modules.
std::filesystem::path built_binary();

class AppProcess {
 public:
  // Starts the built program with `args` (the program path is added first)
  // and the folders' environment plus `extra_env`.
  AppProcess(const UserFolders& folders, std::vector<std::string> args = {},
             std::map<std::string, std::string> extra_env = {});
  // The same with the program at `binary` (a link to the built one elsewhere).
  AppProcess(const std::filesystem::path& binary, const UserFolders& folders, std::vector<std::string> args = {},
             std::map<std::string, std::string> extra_env = {});
  ~AppProcess();  // kills the process if it still runs
  AppProcess(const AppProcess&) = delete;
  AppProcess& operator=(const AppProcess&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int sig) const;
  // The exit code, or 128 + signal; none when it did not end in time.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::string output() const;  // standard output so far
  std::string errors() const;  // standard error so far

  // Waits until `ready` holds for the standard output, polling.
  bool wait_for_output(const std::function<bool(const std::string&)>& ready,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path out_;
  std::filesystem::path err_;
};

// The headless bridge of a running app, read from its control file.
struct Bridge {
  std::string url;         // http://127.0.0.1:PORT
  std::string app_origin;  // http://app.localhost:PORT
  std::string token;
  uint16_t port = 0;
};
std::optional<Bridge> wait_for_bridge(const UserFolders& folders, const AppProcess& process);
// The bridge serves before the set-up has run; window `main`'s page getting
// an answer to a command shows that the app is ready for commands, whether
// `main` shows or not. False when it did not answer (in 60 s, or the
// process ended).
bool wait_for_set_up(const Bridge& bridge, AppProcess& process);

// Requests go through the tests' one HTTP client.
using fw::testing::HttpAnswer;
using fw::testing::send_request;

std::string read_file(const std::filesystem::path& path);

// The environment that starts the app on the test clock: its time moves only
// through the control interface (docs/headless.md).
inline const std::map<std::string, std::string> kTestClockEnv = {{"TOBRI_TEST_CLOCK", "1"}};

// A control request with the bridge's token; its answer is waited for at
// most `limit`.
HttpAnswer control_call(const Bridge& bridge, const std::string& method, const std::string& target,
                        const nlohmann::json& body = nullptr, std::chrono::seconds limit = std::chrono::seconds(60));
// One command call of window `main`'s page of an app started by hand: the
// bridge's whole answer, {"ok", "value"} or {"ok", "error"}.
nlohmann::json call_main(const Bridge& bridge, const std::string& cmd,
                         const nlohmann::json& args = nlohmann::json::object());
// Moves the test clock of an app started with kTestClockEnv on by `by`; the
// timed tasks that fall due on the way have run, and what they sent to pages
// is queued, when it returns. Answers both readings after the step,
// {"monotonicMs", "wallMs"}. Throws when the app does not answer 200.
nlohmann::json advance_clock(const Bridge& bridge, std::chrono::milliseconds by);
// Once the app says it is shutting down, moves its test clock on by `wait`
// (the quit watchdog's: 1.5 s, or 2.5 s when the user quit), as though no
// page confirmed in time. Answers whether the quit was seen; the app may end
// before it answers the advance.
bool pass_quit_watchdog(const AppProcess& app, const Bridge& bridge,
                        std::chrono::milliseconds wait = std::chrono::milliseconds(1500));
// Moves only the wall reading of that test clock by `by` (either way), as a
// suspend or a change of the system's clock does; nothing runs. Answers both
// readings after the step. Throws when the app does not answer 200.
nlohmann::json step_wall_clock(const Bridge& bridge, std::chrono::milliseconds by);

// A started app with its bridge, in folders of its own: what the black-box
// tests drive. Starting throws when the bridge does not come up; the process
// is killed when the object goes away (unless it ended before).
class RunningApp {
 public:
  explicit RunningApp(std::map<std::string, std::string> extra_env = {});
  // The same with the program at `binary` (the test program, say).
  RunningApp(const std::filesystem::path& binary, std::map<std::string, std::string> extra_env);
  ~RunningApp();

  UserFolders& folders() { return folders_; }
  AppProcess& process() { return *process_; }
  const Bridge& bridge() const { return bridge_; }

  // A control request with the token.
  HttpAnswer control(const std::string& method, const std::string& target,
                     const nlohmann::json& body = nullptr) const;
  // advance_clock on this app (started with kTestClockEnv among its extra
  // environment).
  nlohmann::json advance_clock(std::chrono::milliseconds by) const;
  // step_wall_clock on this app.
  nlohmann::json step_wall_clock(std::chrono::milliseconds by) const;
  // Opens a window through the control interface and answers its secret;
  // for a window the app already has (such as `main`), that window's secret.
  std::string open_window(const std::string& label, const std::string& url = "index.html") const;
  // A command call as the page of the window with `secret` makes it.
  HttpAnswer call(const std::string& secret, const std::string& cmd,
                  const nlohmann::json& args = nlohmann::json::object()) const;
  // The same with the request's body written by the test, byte for byte.
  HttpAnswer call_text(const std::string& secret, const std::string& body) const;
  // One events poll of that page.
  HttpAnswer poll(const std::string& secret, uint64_t after) const;

 private:
  std::string app_host() const;
  UserFolders folders_;
  std::unique_ptr<AppProcess> process_;
  Bridge bridge_;
};

}  // namespace tobri::desktop::testing
