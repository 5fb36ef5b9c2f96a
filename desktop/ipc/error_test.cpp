/*
 * Fixes the texts that command errors produce: the JSON the page receives, the lines written to
 * the log and the debug form. Errors are made through the conversions, or directly from a kind,
 * then serialized and compared as whole strings, so the order of members and the escaping count
 * too. A LogCapture placed before a conversion collects what it logs, which shows that storage and
 * internal details reach the log while the page gets a fixed sentence.
 */
#include "desktop/ipc/error.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/log.h"
#include "framework/testing/log_capture.h"

namespace tobri::desktop {
namespace {

using core::CoreError;
using fw::testing::LogCapture;

TEST(CommandError, CoreErrorsKeepTheirKindOrBecomeAFixedStorageSentence) {
  struct Case {
    CoreError error;
    const char* wire;
    bool logged;
  };
  // The first five kinds keep their own text and log nothing. The last three, storage, migration
  // and a database that is too new, differ in the core but must be indistinguishable in the
  // answer.
  const Case cases[] = {
      {CoreError::not_found("task", "01J"), R"({"kind":"notFound","message":"task 01J not found"})", false},
      {CoreError::invalid_input("a title can't be longer than 500 characters"),
       R"({"kind":"invalidInput","message":"a title can't be longer than 500 characters"})", false},
      {CoreError::invalid_state("the timer is not running"),
       R"({"kind":"invalidState","message":"the timer is not running"})", false},
      {CoreError::permission_required("network"),
       R"({"kind":"permissionRequired","message":"network"})", false},
      {CoreError::permission_denied("Agents are turned off in Tobri Galdrum."),
       R"({"kind":"permissionDenied","message":"Agents are turned off in Tobri Galdrum."})", false},
      {CoreError::storage(core::DbError{5, 5, "database is locked"}),
       R"({"kind":"storage","message":"Could not save your data"})", true},
      {CoreError::migration("no such table: widgets"),
       R"({"kind":"storage","message":"Could not save your data"})", true},
      {CoreError::database_too_new(25, 24),
       R"({"kind":"storage","message":"Could not save your data"})", true},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a line logged by an earlier case can't satisfy or spoil the
    // check of a later one.
    LogCapture log;
    // The display text is expected in the log line, where it is the only trace of the original
    // error once the conversion has replaced it.
    const std::string display = c.error.display();
    const CommandError converted = command_error_from_core(c.error);
    EXPECT_EQ(serialize_command_error(converted).dump(), c.wire);
    const std::string text = log.text();
    if (c.logged) {
      EXPECT_NE(text.find("[tobri_desktop_lib::error][ERROR] storage failure: " + display + "\n"),
                std::string::npos)
          << text;
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

TEST(CommandError, InternalFailuresLogTheirContextAndShowAFixedSentence) {
  LogCapture log;
  const CommandError e = internal_error(kCoreTaskPanicked, "the worker fell over");
  EXPECT_EQ(serialize_command_error(e).dump(), R"({"kind":"internal","message":"Something went wrong"})");
  // The reason in the log comes from the error code's own message, so the text expected below is
  // the operating system's wording. Only the kind is checked, since both functions share the fixed
  // sentence.
  const CommandError io =
      internal_io_error("export write failed", std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(io.kind, CommandErrorKind::Internal);
  const std::string text = log.text();
  EXPECT_NE(text.find("[ERROR] core task panicked: the worker fell over\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[ERROR] export write failed: No space left on device\n"), std::string::npos) << text;
}

TEST(CommandError, WireObjectsHaveKindThenMessageForEveryKind) {
  // In the order of the enum's values, because the loop casts its index to the kind. A new kind
  // needs an entry here and a higher loop limit.
  const char* wires[] = {"notFound", "invalidInput", "invalidState", "permissionRequired",
                         "permissionDenied", "storage", "internal"};
  for (int k = 0; k < 7; ++k) {
    // The quotes in the message show that it is escaped in the JSON and can't end the string
    // early.
    const CommandError e{static_cast<CommandErrorKind>(k), "m \"q\""};
    EXPECT_EQ(serialize_command_error(e).dump(),
              std::string(R"({"kind":")") + wires[k] + R"(","message":"m \"q\""})");
  }
}

TEST(CommandError, DebugFormNamesTheVariantAndQuotesTheMessage) {
  // The input ends in a real line break, while the expected raw string holds a backslash and an n.
  EXPECT_EQ(debug_command_error({CommandErrorKind::InvalidInput, "say \"hi\"\n"}),
            R"(CommandError { kind: InvalidInput, message: "say \"hi\"\n" })");
}

}  // namespace
}  // namespace tobri::desktop
