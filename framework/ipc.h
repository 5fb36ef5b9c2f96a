// The IPC road from a page to the application: one command call, answered
// exactly once, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/ordered.h"
#include "framework/types.h"

namespace tobri::fw {

// The head of a resolved answer as the page receives it,
// {"ok":true,"value":<value>}; a rejected one has "ok":false and "error".
inline constexpr std::string_view kResolvedHead = R"({"ok":true,"value":)";

// How an answer reaches the page. A backend implements it per call.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(Json value) = 0;
  // A value already written as compact JSON text (json::dump's bytes, as a
  // json::TextWriter writes it), after kResolvedHead: the answer's text but
  // for the envelope's closing brace. A transport that sends text closes it
  // and sends it as it is, without a copy; this default reads the value back
  // for resolve().
  virtual void resolve_text(std::string text);
};

// The answer handle of one call. Copies share the call; the first answer
// wins and later ones are dropped. Safe to use from any thread. A call whose
// last handle goes away unanswered is rejected with "command was not answered".
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<ReplySink> sink);
  void resolve(Json value) const;
  // The same answer given as its JSON text, after kResolvedHead (see
  // ReplySink::resolve_text).
  void resolve_text(std::string text) const;
  void reject(Json value) const;
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The names that objects inside a call's `args` gave twice in its text;
// `args` holds the last value of each.
struct RepeatedArgs {
  // Each with its object's pointer taken from `args` ("" for `args` itself),
  // the first ones of the text (json::kRepeatedNamesKept at most).
  std::vector<json::RepeatedName> names;
  // When `names` cannot say where each name stood, as the text repeated more
  // names than it keeps, or `args` itself names a member twice (the names
  // inside the earlier value then show under the same pointer): the text of
  // `args`, for a command to read again.
  std::shared_ptr<const std::string> text;
};

// One command call from a page.
struct Invoke {
  std::string command;  // e.g. "tasks_list", or "plugin:event|emit" for built-ins
  Json args;            // a JSON object (an empty object when the page sent none)
  std::string window;   // label of the calling window, bound by the transport
  Reply reply;
  // The names that objects inside `args` gave twice in the call's text: a
  // command whose argument takes no repeated name refuses it from here. Empty
  // for a transport whose text cannot repeat a name (a page engine's own
  // writing of a script object).
  RepeatedArgs repeated_args;
};

class AppHandle;

// The application's one command handler. Runs on the main thread. Returns
// false to give the call back untouched: the framework then rejects it with
// "Command {} not found".
using CommandHandler = std::function<bool(const AppHandle&, Invoke&)>;

}  // namespace tobri::fw
