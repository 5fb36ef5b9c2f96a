// One answer per call: command replies and scheme responders.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ipc.h"
#include "framework/scheme.h"
#include "framework/testing/test_env.h"

namespace tobri::fw {
namespace {

using testing::RecordingSink;

// Even threads resolve and odd ones reject with their own number, so the recorded value tells
// which thread won and whether `ok` belongs to it: if 3 wins, `ok` must be false.
TEST(ReplyTest, TheFirstAnswerOfAnyCopyWins) {
  auto sink = std::make_shared<RecordingSink>();
  {
    Reply reply(sink);
    const Reply copy = reply;
    std::vector<std::jthread> racers;
    for (int i = 0; i < 8; ++i) {
      racers.emplace_back([copy, i] {
        if (i % 2 == 0) copy.resolve(i);
        else copy.reject(i);
      });
    }
    // Destroying the jthreads joins them, so all eight attempts are over before `answered()` is
    // checked.
    racers.clear();
    EXPECT_TRUE(reply.answered());
    // Had this replaced the winner, the value would be a string and the integer check below would
    // fail.
    reply.reject("late");
  }
  const auto answer = sink->answer();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->value.is_number_integer());
  EXPECT_EQ(answer->ok, answer->value.get<int>() % 2 == 0);
}

TEST(ReplyTest, ACallDroppedUnansweredIsRejected) {
  auto sink = std::make_shared<RecordingSink>();
  {
    Reply reply(sink);
    Reply copy = reply;
    // Making a copy is no answer; the rejection is expected only after both handles are gone.
    EXPECT_FALSE(copy.answered());
  }
  const auto answer = sink->answer();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "command was not answered");
}

TEST(ResponderTest, AnswersOnceAnd500WhenDroppedUnanswered) {
  std::vector<int> sent;
  {
    Responder responder([&](SchemeResponse r) { sent.push_back(r.status); });
    responder.respond({204, {}, {}});
    responder.respond({200, {}, {}});
  }
  {
    Responder responder([&](SchemeResponse r) { sent.push_back(r.status); });
    // Two handles share one unanswered call, yet a single 500 is expected.
    const Responder copy = responder;
  }
  EXPECT_EQ(sent, (std::vector<int>{204, 500}));
}

TEST(SchemeRequestTest, FindsHeadersIgnoringCase) {
  SchemeRequest request;
  request.headers = {{"Origin", "null"}, {"X-Tobri-Window", "a"}, {"x-tobri-window", "b"}};
  EXPECT_EQ(request.header("origin"), "null");
  // Two headers match here when case is ignored; the first in list order is returned.
  EXPECT_EQ(request.header("X-TOBRI-WINDOW"), "a");
  EXPECT_FALSE(request.header("Host"));
}

}  // namespace
}  // namespace tobri::fw
