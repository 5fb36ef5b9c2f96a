// One running instance per user: the first start holds a lock in the private
// runtime folder and listens on a Unix socket there; every later start hands
// its command line and working folder to it over that socket and ends.
#pragma once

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
  // Stops listening, joins its thread, removes the socket and lets go of the lock.
  ~InstanceServer();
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
// (Error) when none answers in time.
//
// Files in runtime_dir: "instance.lock" (flock, held by the first instance)
// and "instance.sock". The wire: a 4-byte big-endian length, then one JSON
// document {"args": [text...], "cwd": text} of at most 1 MiB; the server
// answers with one byte once on_message has returned. Connections from
// another user are refused.
std::variant<std::unique_ptr<InstanceServer>, HandedOver, Error> claim_single_instance(
    const std::filesystem::path& runtime_dir, const InstanceMessage& self,
    std::function<void(InstanceMessage)> on_message);

// One try at handing `self` to a first instance listening in `runtime_dir`,
// without ever becoming one: creates nothing and waits for nothing but that
// instance's answer. False when none answered.
bool hand_over_to_instance(const std::filesystem::path& runtime_dir, const InstanceMessage& self);

}  // namespace tobri::fw
