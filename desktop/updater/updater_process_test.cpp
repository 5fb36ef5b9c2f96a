// The app updater in a copy of the test program, over the bridge: the check
// on the test clock against a local HTTPS update service with a test CA, the
// states a listening page hears, a package with a bad signature refused with
// the program file untouched, and a signed program installed and restarted
// into.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/testing/process.h"
#include "framework/updater/testing/signer.h"
#include "framework/updater/updater.h"
#include "net/testing/local_server.h"
#include "net/testing/test_ca.h"

namespace tobri::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::AppProcess;
using testing::Bridge;
using testing::HttpAnswer;
using testing::UserFolders;

constexpr const char* kFreshStatus =
    R"({"state":"idle","current":"0.2.2","version":null,"notes":null,"progress":null,"message":null,"checkedAt":null})";

std::string read_bytes(const fs::path& path) { return testing::read_file(path); }

// The test program without its debug sections: the same program, a small
// part of the bytes (a sanitizer build with line tables is hundreds of MB,
// more than an update package may be).
void copy_program(const fs::path& from, const fs::path& to) {
  const std::string source = from.string(), target = to.string();
  char* argv[] = {const_cast<char*>("objcopy"), const_cast<char*>("--strip-debug"), const_cast<char*>(source.c_str()),
                  const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "objcopy", nullptr, nullptr, argv, environ) != 0) throw std::runtime_error("objcopy did not start");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("objcopy failed on " + source);
  }
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The update service: answers the check for this platform and version with
// what the test sets, and serves the packages.
class UpdateService {
 public:
  UpdateService(const net::testing::TestCa& ca)
      : server_([this](const net::testing::HttpRequest& request) { return answer(request); },
                ca.issue({"IP:127.0.0.1", "DNS:localhost"})) {}

  std::string base_url() const { return server_.url(""); }
  std::string url(const std::string& path) const { return server_.url(path); }
  void offer(json answer) {
    std::lock_guard lock(mutex_);
    offer_ = std::move(answer);
  }
  void put(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(bytes);
  }
  int checks() const {
    int n = 0;
    for (const auto& seen : server_.seen()) n += seen.target == check_path() ? 1 : 0;
    return n;
  }
  std::vector<net::testing::Seen> seen() const { return server_.seen(); }
  static std::string check_path() {
    return std::string("/update/stable/") + fw::update_target() + "-" + fw::update_arch() + "/0.2.2";
  }

 private:
  net::testing::HttpResponse answer(const net::testing::HttpRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string target(request.target());
    if (target == check_path()) {
      if (offer_.is_null()) return net::testing::LocalServer::answer(204, "");
      if (offer_ == "down") return net::testing::LocalServer::answer(503, "");
      return net::testing::LocalServer::answer(200, offer_.dump(), {{"Content-Type", "application/json"}});
    }
    if (auto it = files_.find(target); it != files_.end()) {
      return net::testing::LocalServer::answer(200, it->second, {{"Content-Type", "application/octet-stream"}});
    }
    return net::testing::LocalServer::answer(404, "There is no such package here.");
  }

  std::mutex mutex_;
  json offer_;
  std::map<std::string, std::string> files_;
  net::testing::LocalServer server_;  // last: its thread ends before the rest goes
};

// A copy of the test program in a folder of its own, started on the test
// clock with the service's address, its CA and the update key.
class UpdaterApp {
 public:
  UpdaterApp(const fs::path& folder, const UpdateService& service, const fs::path& ca_file,
             const fw::testing::UpdateSigner& signer)
      : program_(folder / "tobri-galdrum-test") {
    fs::create_directories(folder);
    copy_program(TOBRI_TEST_BINARY, program_);
    fs::permissions(program_, fs::perms::owner_all);
    original_ = read_bytes(program_);
    process_ = std::make_unique<AppProcess>(
        program_, folders_, std::vector<std::string>{"--headless"},
        std::map<std::string, std::string>{{"TOBRI_TEST_CLOCK", "1"},
                                           {"TOBRI_API_URL", service.base_url() + "/"},
                                           {"TOBRI_TEST_CA_FILE", ca_file.string()},
                                           {"TOBRI_TEST_UPDATE_KEY", signer.public_key_text()}});
    connect();
  }

  // The bridge of the program now running (again, after a restart: a new
  // control file with a new token).
  void connect(const std::string& previous_token = "") {
    const auto until = std::chrono::steady_clock::now() + 60s;
    const fs::path control = folders_.runtime_dir() / "headless.json";
    while (std::chrono::steady_clock::now() < until && !process_->wait(0ms)) {
      const auto doc = json::parse(testing::read_file(control), nullptr, false);
      if (doc.is_object() && doc.value("token", "") != previous_token && !doc.value("token", "").empty()) {
        bridge_.url = doc.value("url", "");
        bridge_.app_origin = doc.value("appOrigin", "");
        bridge_.token = doc.value("token", "");
        bridge_.port = static_cast<uint16_t>(std::stoi(bridge_.url.substr(bridge_.url.rfind(':') + 1)));
        if (!testing::wait_for_set_up(bridge_, *process_)) break;
        secret_ = main_secret();
        const auto listen = call("plugin:event|listen", {{"event", "update://changed"}, {"target", {{"kind", "Any"}}}, {"handler", 7}});
        if (listen.status != 200) break;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    throw std::runtime_error("the app did not come up: " + process_->output() + process_->errors());
  }

  const fs::path& program() const { return program_; }
  const std::string& original() const { return original_; }
  AppProcess& process() { return *process_; }
  const Bridge& bridge() const { return bridge_; }
  std::string log() const { return testing::read_file(folders_.log_file()); }

  HttpAnswer call(const std::string& cmd, const json& args = json::object()) const {
    return testing::send_request(
        bridge_.port, "POST", "app.localhost:" + std::to_string(bridge_.port), "/__tobri/ipc",
        {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", secret_}, {"Content-Type", "application/json"}},
        json{{"cmd", cmd}, {"args", args}}.dump());
  }
  // The value of a command that answered.
  json value(const std::string& cmd) const {
    const auto answer = call(cmd);
    const json body = answer.json();
    if (answer.status != 200 || !body.value("ok", false)) throw std::runtime_error(cmd + ": " + answer.body);
    return body["value"];
  }
  void advance(std::chrono::milliseconds by) const { testing::advance_clock(bridge_, by); }

  // The update://changed payloads the page heard since the last call, up
  // to one whose state is `last` (a command's events may reach the page's
  // queue just after its answer; the long poll answers as soon as they do).
  std::vector<json> heard(const std::string& last) {
    std::vector<json> payloads;
    for (int polls = 0; polls < 100; ++polls) {
      const auto answer = testing::send_request(
          bridge_.port, "POST", "app.localhost:" + std::to_string(bridge_.port), "/__tobri/events",
          {{"Origin", bridge_.app_origin}, {"X-Tobri-Window", secret_}}, json{{"after", after_}}.dump());
      const json body = answer.json();
      if (answer.status != 200 || !body.is_object()) throw std::runtime_error("events: " + answer.body);
      if (body["events"].empty()) break;  // nothing came within the poll's wait
      for (const auto& e : body["events"]) {
        if (e.value("event", "") == "update://changed") payloads.push_back(e["payload"]);
      }
      after_ = body.value("next", after_);
      if (!payloads.empty() && payloads.back().value("state", "") == last) break;
    }
    return payloads;
  }

 private:
  std::string main_secret() const {
    const auto state = testing::control_call(bridge_, "GET", "/control/state").json();
    for (const auto& window : state["windows"]) {
      if (window.value("label", "") == "main") return window.value("secret", "");
    }
    return {};
  }

  UserFolders folders_;
  fs::path program_;
  std::string original_;
  std::unique_ptr<AppProcess> process_;
  Bridge bridge_;
  std::string secret_;
  uint64_t after_ = 0;
};

std::vector<std::string> states_of(const std::vector<json>& payloads) {
  std::vector<std::string> states;
  for (const auto& p : payloads) states.push_back(p.value("state", ""));
  return states;
}

class UpdaterProcessTest : public ::testing::Test {
 protected:
  UpdaterProcessTest() : folder_(fs::temp_directory_path() / ("tobri-updater-" + std::to_string(::getpid()) + "-" + std::to_string(++counter_))), service_(ca_) {
    fs::create_directories(folder_);
    ca_file_ = folder_ / "ca.pem";
    write_bytes(ca_file_, ca_.cert_pem());
  }
  ~UpdaterProcessTest() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  json offer(const std::string& path, const std::string& signature) const {
    return {{"version", "0.3.0"}, {"notes", "  Faster pills.\n"}, {"pub_date", "2026-12-01T00:00:00Z"},
            {"url", service_.url(path)}, {"signature", signature}};
  }

  static inline int counter_ = 0;
  fs::path folder_;
  net::testing::TestCa ca_;
  fs::path ca_file_;
  UpdateService service_;
  fw::testing::UpdateSigner signer_;
};

TEST_F(UpdaterProcessTest, ChecksOnTheClockAndOnRequestAndRefusesABadSignature) {
  UpdaterApp app(folder_ / "bin", service_, ca_file_, signer_);
  // A fresh status, byte for byte.
  const auto fresh = app.call("update_status");
  EXPECT_NE(fresh.body.find(std::string("\"value\":") + kFreshStatus), std::string::npos) << fresh.body;
  // With no update known an install does nothing (and pushes nothing: the
  // first events the page hears are the first check's).
  const auto refused = app.call("update_install");
  EXPECT_NE(refused.body.find(std::string("\"value\":") + kFreshStatus), std::string::npos) << refused.body;

  // Nothing is offered yet: the first check comes 90 s after start.
  app.advance(89'999ms);
  EXPECT_EQ(service_.checks(), 0);
  app.advance(1ms);
  ASSERT_EQ(service_.checks(), 1);
  const auto first = app.heard("idle");
  ASSERT_EQ(states_of(first), (std::vector<std::string>{"checking", "idle"}));
  EXPECT_TRUE(first[1]["checkedAt"].is_number_integer());
  EXPECT_TRUE(first[1]["version"].is_null());

  // The next one 6 hours after the end of that one; the service offers a
  // package whose signature is not the key's.
  const std::string program = app.original() + "\n#new build\n";
  fw::testing::UpdateSigner stranger;
  service_.put("/packages/bad", program);
  service_.offer(offer("/packages/bad", stranger.sign(program)));
  app.advance(std::chrono::hours(6) - 1ms);
  EXPECT_EQ(service_.checks(), 1);
  app.advance(1ms);
  ASSERT_EQ(service_.checks(), 2);
  const auto second = app.heard("available");
  ASSERT_EQ(states_of(second), (std::vector<std::string>{"checking", "available"}));
  EXPECT_EQ(second[1]["version"], "0.3.0");
  EXPECT_EQ(second[1]["notes"], "  Faster pills.\n");
  EXPECT_EQ(second[1]["current"], "0.2.2");

  // On request, at once; a white-space-only note is no note.
  json blank = offer("/packages/bad", stranger.sign(program));
  blank["notes"] = " \n\t";
  service_.offer(blank);
  const json checked = app.value("update_check");
  EXPECT_EQ(service_.checks(), 3);
  EXPECT_EQ(checked["state"], "available");
  EXPECT_TRUE(checked["notes"].is_null());
  EXPECT_EQ(states_of(app.heard("available")), (std::vector<std::string>{"checking", "available"}));

  // The install downloads it, finds the signature wrong and keeps nothing.
  const json failed = app.value("update_install");
  EXPECT_EQ(failed["state"], "failed");
  EXPECT_EQ(failed["message"], "The update didn't install. Try again in a bit.");
  EXPECT_TRUE(failed["progress"].is_null());
  EXPECT_EQ(failed["version"], "0.3.0");  // still pending: it may be tried again
  const auto install = app.heard("failed");
  const auto states = states_of(install);
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states.front(), "downloading");
  EXPECT_EQ(install.front()["progress"], 0.0);
  EXPECT_EQ(states[states.size() - 2], "installing");
  EXPECT_EQ(states.back(), "failed");
  // Progress pushes: rising, at least 0.05 apart below 1.0, ending at 1.0.
  double last = 0.0;
  for (std::size_t i = 1; i + 2 < install.size(); ++i) {
    const double p = install[i]["progress"].get<double>();
    EXPECT_TRUE(p >= 1.0 || p - last >= 0.05) << p << " after " << last;
    last = p;
  }
  EXPECT_EQ(install[install.size() - 2]["progress"], 1.0);
  EXPECT_NE(app.log().find("update install failed: the signature was made with another key"), std::string::npos);

  // A package the service does not have fails the install at once: the
  // refusal's body is no download progress.
  service_.offer(offer("/packages/missing", stranger.sign(program)));
  EXPECT_EQ(app.value("update_check")["state"], "available");
  app.heard("available");
  EXPECT_EQ(app.value("update_install")["state"], "failed");
  const auto missing = app.heard("failed");
  EXPECT_EQ(states_of(missing), (std::vector<std::string>{"downloading", "failed"}));
  EXPECT_EQ(missing.front()["progress"], 0.0);
  EXPECT_NE(app.log().find("update install failed: Download request failed with status: 404"), std::string::npos);

  // A check that fails keeps the pending update: still available, with the
  // check's text and the last successful check's time.
  service_.offer("down");
  const json down = app.value("update_check");
  EXPECT_EQ(down["state"], "available");
  EXPECT_EQ(down["version"], "0.3.0");
  EXPECT_EQ(down["message"], "Couldn't check for updates. Check your internet connection.");
  EXPECT_EQ(down["checkedAt"], checked["checkedAt"]);
  EXPECT_EQ(states_of(app.heard("available")), (std::vector<std::string>{"checking", "available"}));

  // The program file is the one that was started, and nothing was left beside it.
  EXPECT_EQ(read_bytes(app.program()), app.original());
  std::vector<std::string> beside;
  for (const auto& entry : fs::directory_iterator(app.program().parent_path())) beside.push_back(entry.path().filename());
  EXPECT_EQ(beside, (std::vector<std::string>{"tobri-galdrum-test"}));
  EXPECT_FALSE(app.process().wait(0ms));
}

TEST_F(UpdaterProcessTest, InstallsASignedProgramAndRestartsIntoIt) {
  UpdaterApp app(folder_ / "bin", service_, ca_file_, signer_);
  // The new program: the same build with bytes of its own at the end.
  const std::string program = app.original() + "\n#tobri-updated-" + std::to_string(::getpid()) + "\n";
  service_.put("/packages/0.3.0", program);
  service_.offer(offer("/packages/0.3.0", signer_.sign(program)));
  ASSERT_EQ(app.value("update_check")["state"], "available");
  app.heard("available");
  const std::string token = app.bridge().token;

  // The call gets no answer: the process starts anew as the new program.
  app.call("update_install");
  app.connect(token);

  // The same process now runs the file at the program's path, which holds
  // the signed bytes.
  EXPECT_EQ(read_bytes(app.program()), program);
  struct stat running {}, on_disk {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(app.process().pid()) + "/exe").c_str(), &running), 0);
  ASSERT_EQ(::stat(app.program().c_str(), &on_disk), 0);
  EXPECT_EQ(running.st_ino, on_disk.st_ino);
  EXPECT_EQ(running.st_dev, on_disk.st_dev);

  // It flushed its data and restarted without the quit sequence, and the
  // new start has a fresh status.
  const std::string log = app.log();
  const auto flushed = log.find("data flushed");
  ASSERT_NE(flushed, std::string::npos) << log;
  EXPECT_LT(flushed, log.find("restarting"));
  EXPECT_EQ(log.find("shutting down"), std::string::npos) << log;
  const auto fresh = app.call("update_status");
  EXPECT_NE(fresh.body.find(std::string("\"value\":") + kFreshStatus), std::string::npos) << fresh.body;
}

}  // namespace
}  // namespace tobri::desktop
