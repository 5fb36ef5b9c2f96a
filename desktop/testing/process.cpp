// Test processes of the built app.
#include "desktop/testing/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/base/ulid.h"

extern char** environ;

namespace tobri::desktop::testing {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {
// Names the app's folder below each XDG base folder. It has to match the name the app itself uses,
// or wait_for_bridge looks for headless.json in the wrong place and runs out its time.
constexpr const char* kIdentifier = "galdrum.tobri.desktop";
}

// Reads the bytes unchanged. A file that is missing or cannot be opened gives an empty string
// rather than an error, so pollers can call this before the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The ULID in the name keeps tests that run side by side apart. `run` becomes XDG_RUNTIME_DIR,
// which must be accessible to its owner alone, so its mode is replaced outright instead of being
// left to the umask.
UserFolders::UserFolders() : root_(fs::temp_directory_path() / ("tobri-proc-" + core::new_ulid())) {
  fs::create_directories(root_ / "home");
  fs::create_directories(root_ / "run");
  fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
}
UserFolders::~UserFolders() {
  // The error_code overload keeps a failed removal from throwing out of the destructor, which
  // would end the test program.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}
fs::path UserFolders::data_dir() const { return root_ / "data" / kIdentifier; }
fs::path UserFolders::log_file() const { return root_ / "state" / kIdentifier / "logs" / "Tobri Galdrum.log"; }
fs::path UserFolders::runtime_dir() const { return root_ / "run" / kIdentifier; }
fs::path UserFolders::config_dir() const { return root_ / "config"; }
// These values and the path methods above must change together: XDG_DATA_HOME is root/data, for
// example, and data_dir() is the identifier's folder inside it.
std::map<std::string, std::string> UserFolders::environment() const {
  return {{"HOME", (root_ / "home").string()},
          {"XDG_DATA_HOME", (root_ / "data").string()},
          {"XDG_STATE_HOME", (root_ / "state").string()},
          {"XDG_RUNTIME_DIR", (root_ / "run").string()},
          {"XDG_CONFIG_HOME", (root_ / "config").string()}};
}

fs::path built_binary() { return TOBRI_BINARY; }

AppProcess::AppProcess(const UserFolders& folders, std::vector<std::string> args,
                       std::map<std::string, std::string> extra_env)
    : AppProcess(built_binary(), folders, std::move(args), std::move(extra_env)) {}

AppProcess::AppProcess(const fs::path& binary, const UserFolders& folders, std::vector<std::string> args,
                       std::map<std::string, std::string> extra_env) {
  // A tag for each process lets several of them share one UserFolders without overwriting each
  // other's captured output.
  const std::string tag = core::new_ulid();
  out_ = folders.root() / ("out-" + tag);
  err_ = folders.root() / ("err-" + tag);

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    // Splits at the first equals sign only, so `A=b=c` gives the name `A` and the value `b=c`.
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // What the test's own shell has for these two must not reach the app. They are erased before
  // extra_env is applied, so a test can still set them on purpose; on a name in both, extra_env
  // also wins over the folders' values.
  env.erase("DISPLAY");
  env.erase("TOBRI_HEADLESS_ADDR");
  for (auto& [k, v] : folders.environment()) env[k] = v;
  for (auto& [k, v] : extra_env) env[k] = v;

  std::vector<std::string> argv_s{binary.string()};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // The pointers lead into the strings of argv_s, so that vector must be complete before this loop
  // and stay unchanged until the spawn. env_s and envp below follow the same rule.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files rather than pipes, so the app cannot block on a full pipe when no one
  // reads, and the text can still be read after it has ended.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The app starts with standard input, output and error alone, whatever the
  // test (or the shell that runs it) holds: what else it has, it opened.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // posix_spawn does not search PATH, so the first argument has to be a usable path to the
  // program.
  const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("could not start " + argv_s[0]);
}

// Once status_ is set the child has been reaped and its pid may belong to another process, so
// nothing is killed then. Otherwise the waitpid after the kill keeps a zombie from staying behind.
AppProcess::~AppProcess() {
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void AppProcess::signal(int sig) const { ::kill(pid_, sig); }

std::optional<int> AppProcess::wait(std::chrono::milliseconds limit) {
  // A child can be reaped only once, so the first result is kept and given to later calls.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A normal end gives its exit code; an end by signal gives 128 plus the number, so SIGKILL
      // (9) reads as 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after waitpid, so a limit of zero still asks once without sleeping. wait_for_set_up
    // uses that to see whether the process has ended.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::string AppProcess::output() const { return read_file(out_); }
std::string AppProcess::errors() const { return read_file(err_); }

bool AppProcess::wait_for_output(const std::function<bool(const std::string&)>& ready,
                                 std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready(output())) return true;
    std::this_thread::sleep_for(20ms);
  }
  // One last look catches output that came during the final sleep, and gives a limit of zero or
  // less its single check.
  return ready(output());
}

std::optional<Bridge> wait_for_bridge(const UserFolders& folders, const AppProcess& process) {
  const fs::path file = folders.runtime_dir() / "headless.json";
  const bool up = process.wait_for_output([&](const std::string& out) {
    // Both signs are needed: the line in the output and the control file on disk.
    return out.find("headless bridge") != std::string::npos && fs::exists(file);
  });
  if (!up) return std::nullopt;
  // Parsing without exceptions turns empty or broken text into a discarded value, which is not an
  // object and so ends in none below.
  const auto doc = nlohmann::json::parse(read_file(file), nullptr, false);
  if (!doc.is_object()) return std::nullopt;
  Bridge bridge;
  bridge.url = doc.value("url", "");
  bridge.app_origin = doc.value("appOrigin", "");
  bridge.token = doc.value("token", "");
  const auto colon = bridge.url.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  bridge.port = static_cast<uint16_t>(std::stoi(bridge.url.substr(colon + 1)));
  return bridge;
}

bool wait_for_set_up(const Bridge& bridge, AppProcess& process) {
  // Window `main` may start hidden (the user hid the panel, or a full-screen
  // window covers it), so its page's first command answering is the sign:
  // the command table is published as the set-up's last step.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string control_host = "127.0.0.1:" + std::to_string(bridge.port);
  const std::string app_host = "app.localhost:" + std::to_string(bridge.port);
  // The time limit is tested between rounds only, so a request under way can run past it. The
  // state is fetched anew in each round, since `main` and its secret may appear late.
  while (std::chrono::steady_clock::now() < until && !process.wait(std::chrono::milliseconds(0))) {
    const auto state =
        send_request(bridge.port, "GET", control_host, "/control/state", {{"Authorization", "Bearer " + bridge.token}})
            .json();
    std::string secret;
    if (state.is_object() && state.contains("windows")) {
      for (const auto& window : state["windows"]) {
        if (window.value("label", "") == "main") secret = window.value("secret", "");
      }
    }
    if (!secret.empty()) {
      const auto answer = send_request(
          bridge.port, "POST", app_host, "/__tobri/ipc",
          {{"Origin", bridge.app_origin}, {"X-Tobri-Window", secret}, {"Content-Type", "application/json"}},
          nlohmann::json{{"cmd", "shell_get_state"}}.dump());
      if (answer.status == 200 && answer.json().value("ok", false)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

RunningApp::RunningApp(std::map<std::string, std::string> extra_env)
    : RunningApp(built_binary(), std::move(extra_env)) {}

// folders_ is declared before process_, so the folders exist when the process starts and are
// removed after it is destroyed. If this constructor throws, ~RunningApp does not run, but
// process_ is still destroyed and kills the app.
RunningApp::RunningApp(const fs::path& binary, std::map<std::string, std::string> extra_env)
    : process_(std::make_unique<AppProcess>(binary, folders_, std::vector<std::string>{}, std::move(extra_env))) {
  auto up = wait_for_bridge(folders_, *process_);
  if (!up) throw std::runtime_error("the app did not start: " + process_->output() + process_->errors());
  bridge_ = *up;
  wait_for_set_up(bridge_, *process_);
}

// Waiting after the kill reaps the process and records its status, so that the app is no longer
// writing when folders_ is removed.
RunningApp::~RunningApp() {
  process_->signal(SIGKILL);
  process_->wait();
}

std::string RunningApp::app_host() const { return "app.localhost:" + std::to_string(bridge_.port); }

HttpAnswer control_call(const Bridge& bridge, const std::string& method, const std::string& target,
                        const nlohmann::json& body, std::chrono::seconds limit) {
  // A null body is sent as no text at all; dumping it would send the word `null`.
  return send_request(bridge.port, method, "127.0.0.1:" + std::to_string(bridge.port), target,
                      {{"Authorization", "Bearer " + bridge.token}, {"Content-Type", "application/json"}},
                      body.is_null() ? std::string() : body.dump(), limit);
}

// Looks the secret up afresh on each call. Without a window `main` it stays empty and the request
// is sent all the same, so the bridge's answer shows the outcome.
nlohmann::json call_main(const Bridge& bridge, const std::string& cmd, const nlohmann::json& args) {
  const auto state = control_call(bridge, "GET", "/control/state").json();
  std::string secret;
  for (const auto& window : state.value("windows", nlohmann::json::array())) {
    if (window.value("label", "") == "main") secret = window.value("secret", "");
  }
  return send_request(bridge.port, "POST", "app.localhost:" + std::to_string(bridge.port), "/__tobri/ipc",
                      {{"Origin", bridge.app_origin}, {"X-Tobri-Window", secret}, {"Content-Type", "application/json"}},
                      nlohmann::json{{"cmd", cmd}, {"args", args}}.dump())
      .json();
}

nlohmann::json advance_clock(const Bridge& bridge, std::chrono::milliseconds by) {
  // Tasks that fall due run before the answer comes, so this request gets five minutes instead of
  // the default minute.
  const auto answer = control_call(bridge, "POST", "/control/clock/advance", {{"ms", by.count()}}, std::chrono::minutes(5));
  if (answer.status != 200) {
    throw std::runtime_error("the clock did not advance: " + std::to_string(answer.status) + " " + answer.body);
  }
  return answer.json();
}

bool pass_quit_watchdog(const AppProcess& app, const Bridge& bridge, std::chrono::milliseconds wait) {
  // The shutdown line must be seen first: a step made earlier would move the clock before the quit
  // had begun. The search covers the whole output, so a line already written counts.
  const bool quitting = app.wait_for_output(
      [](const std::string& out) { return out.find("[tobri_desktop_lib::shutdown][INFO] shutting down (") != std::string::npos; });
  if (!quitting) return false;
  (void)control_call(bridge, "POST", "/control/clock/advance", {{"ms", wait.count()}});
  return true;
}

nlohmann::json step_wall_clock(const Bridge& bridge, std::chrono::milliseconds by) {
  const auto answer = control_call(bridge, "POST", "/control/clock/wall", {{"ms", by.count()}});
  if (answer.status != 200) {
    throw std::runtime_error("the wall clock did not move: " + std::to_string(answer.status) + " " + answer.body);
  }
  return answer.json();
}

HttpAnswer RunningApp::control(const std::string& method, const std::string& target,
                               const nlohmann::json& body) const {
  return control_call(bridge_, method, target, body);
}

nlohmann::json RunningApp::advance_clock(std::chrono::milliseconds by) const {
  // Needs the `testing::` prefix, because the plain name would find this member and not the free
  // function.
  return testing::advance_clock(bridge_, by);
}

nlohmann::json RunningApp::step_wall_clock(std::chrono::milliseconds by) const {
  return testing::step_wall_clock(bridge_, by);
}

// On 409 the window exists already, so `url` has no effect and the secret is looked up in the
// state by label. Any other failure, or a label not found there, gives an empty string instead of
// throwing.
std::string RunningApp::open_window(const std::string& label, const std::string& url) const {
  auto answer = control("POST", "/control/windows", {{"label", label}, {"url", url}});
  if (answer.status == 200) return answer.json().value("secret", "");
  if (answer.status != 409) return {};
  // The app made the window itself (window `main`): its page's secret.
  const auto state = control("GET", "/control/state").json();
  if (!state.is_object() || !state.contains("windows")) return {};
  for (const auto& window : state["windows"]) {
    if (window.value("label", "") == label) return window.value("secret", "");
  }
  return {};
}

HttpAnswer RunningApp::call(const std::string& secret, const std::string& cmd, const nlohmann::json& args) const {
  return call_text(secret, nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
}

HttpAnswer RunningApp::call_text(const std::string& secret, const std::string& body) const {
  return send_request(bridge_.port, "POST", app_host(), "/__tobri/ipc",
                      {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", secret}, {"Content-Type", "application/json"}},
                      body);
}

HttpAnswer RunningApp::poll(const std::string& secret, uint64_t after) const {
  return send_request(bridge_.port, "POST", app_host(), "/__tobri/events",
                      {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", secret}},
                      nlohmann::json{{"after", after}}.dump());
}

}  // namespace tobri::desktop::testing
