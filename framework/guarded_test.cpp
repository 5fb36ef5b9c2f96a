// The guard of a thread's units of work: a unit that throws is logged as one
// error line and reported as failed, and an event loop goes on with its next
// handler after one that throws.
#include "framework/guarded.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "framework/log.h"

namespace tobri::fw {
namespace {

namespace fs = std::filesystem;

class Guarded : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tobri-guarded-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    log::init({log::Level::Info, false, dir_ / "test.log"});
  }
  void TearDown() override {
    log::shutdown();
    fs::remove_all(dir_);
  }
  std::string logged() {
    log::flush();
    std::ifstream in(dir_ / "test.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path dir_;
};

TEST_F(Guarded, AUnitThatThrowsIsLoggedAndReportedAsFailed) {
  struct Case {
    std::function<void()> work;
    bool ok;
    std::string line;  // the end of the logged line; empty: nothing logged
  };
  const Case cases[] = {
      {[] {}, true, ""},
      {[] { throw std::runtime_error("bad bytes"); }, false, "[tobri_test::unit][ERROR] a unit failed: bad bytes\n"},
      {[] { throw 7; }, false, "[tobri_test::unit][ERROR] a unit failed: unknown failure\n"},
  };
  for (const Case& c : cases) {
    const std::size_t before = logged().size();
    EXPECT_EQ(run_guarded("tobri_test::unit", "a unit", c.work), c.ok);
    const std::string added = logged().substr(before);
    if (c.line.empty()) {
      EXPECT_EQ(added, "");
    } else {
      ASSERT_GE(added.size(), c.line.size());
      EXPECT_EQ(added.substr(added.size() - c.line.size()), c.line);
      EXPECT_EQ(added.find('\n'), added.size() - 1) << "one line";
    }
  }
}

TEST_F(Guarded, AnEventLoopGoesOnAfterAHandlerThatThrows) {
  boost::asio::io_context io;
  std::vector<int> ran;
  boost::asio::post(io, [&] { ran.push_back(1); });
  boost::asio::post(io, [&] {
    ran.push_back(2);
    throw std::runtime_error("a handler's fault");
  });
  boost::asio::post(io, [&] { ran.push_back(3); });
  std::thread loop([&] { run_io_guarded("tobri_test::loop", "the loop", io); });
  loop.join();  // returns once the work is done
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(logged().find("[tobri_test::loop][ERROR] the loop failed: a handler's fault\n"), std::string::npos);
}

}  // namespace
}  // namespace tobri::fw
