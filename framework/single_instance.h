// One running instance per user: the first start holds a lock in the private
// runtime folder and listens on a Unix socket there; every later start hands
// its command line and working folder to it over that socket and ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

// What a start hands over: its command line (program first) and its working folder.
struct InstanceMessage {
  std::vector<std::string> args;
  std::string cwd;
};

// The first instance's listener. It calls on_message on its own thread, one
// message at a time, and acknowledges a message after on_message returned.
class InstanceServer {
 public:
  struct Impl;  // defined where the server is made; nothing else can make one
  explicit InstanceServer(std::unique_ptr<Impl> impl);
  // Stops listening, joins its thread, removes the socket and lets go of the
  // lock (unless hold_lock_until_exit() was called).
  ~InstanceServer();

  // The instance is ending: from now on every later start is answered that
  // it is, its message is not handed on, and it waits to take this
  // instance's place (claim_single_instance).
  void refuse_hand_overs();
  // The lock stays held after the server is gone, until the process ends
  // (or execs), so that a later start takes this instance's place only once
  // the process, and whatever else it holds, has gone.
  void hold_lock_until_exit();
  // How many times accepting a start has failed so far (for tests).
  std::size_t accept_failures() const;
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

 private:
  std::unique_ptr<Impl> impl_;
};

// The message went to the running instance, which acknowledged it.
struct HandedOver {};

// Becomes the first instance (a server that calls on_message on its own thread
// for every later start) or hands `self` to the running first instance.
// `runtime_dir` is created as a private folder (ensure_private_dir). Handing
// over writes nothing to disk and logs nothing; it waits a few seconds at most
// for a first instance that is still starting or does not answer, and fails
// (Error) when none answers in time. A first instance that answers that it is
// ending is waited for longer (kWaitForEnding), and this start then becomes
// the first instance in its place.
//
// Files in runtime_dir: "instance.lock" (flock, held by the first instance)
// and "instance.sock". The wire: a 4-byte big-endian length, then one JSON
// document {"args": [text...], "cwd": text} of at most 1 MiB; the server
// answers with one byte once on_message has returned (1), or at once when it
// is ending (2). Connections from another user are refused.
std::variant<std::unique_ptr<InstanceServer>, HandedOver, Error> claim_single_instance(
    const std::filesystem::path& runtime_dir, const InstanceMessage& self,
    std::function<void(InstanceMessage)> on_message);

// How long a later start waits for a first instance that said it is ending.
inline constexpr std::chrono::seconds kWaitForEnding{20};

// One try at handing `self` to a first instance listening in `runtime_dir`,
// without ever becoming one: creates nothing and waits for nothing but that
// instance's answer.
enum class HandOver {
  Delivered,  // the instance took the message
  Ending,     // the instance is ending and did not take it
  Unreached,  // none answered
};
HandOver hand_over_to_instance(const std::filesystem::path& runtime_dir, const InstanceMessage& self);

}  // namespace tobri::fw
