// The relay's messages: the text messages the service sends (read strictly
// with the typed JSON reader), the hello, result, ack and bye objects the app
// sends, and the channel through which call and queue threads hand their
// replies to the relay connection.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/expected.h"
#include "desktop/ipc/error.h"

namespace tobri::desktop {

// A batch with more items than this is refused like a bad message.
inline constexpr std::size_t kQueuedItemsMax = 1000;

struct QueuedItem {
  std::string id;
  std::string tool;
  std::string sealed;
  std::optional<std::string> agent;  // none: absent or null
};

namespace incoming {
struct Welcome {
  bool primary = false;
};
struct Primary {
  bool primary = false;
};
struct Call {
  std::string id;
  std::string tool;
  nlohmann::json args;               // null when absent
  std::optional<std::string> agent;  // none: absent or null
};
struct Queued {
  std::vector<QueuedItem> items;
};
struct Unknown {};
}  // namespace incoming

using Incoming = std::variant<incoming::Welcome, incoming::Primary, incoming::Call, incoming::Queued,
                              incoming::Unknown>;

// One text message of the service, exactly as received (one JSON object,
// white space around it allowed, nesting at most 127 levels), or the
// reader's error text.
Expected<Incoming, std::string> parse_incoming(std::string_view text);

// What the hello announces besides the fixed parts.
struct HelloContent {
  std::string app_version;
  std::string device_id;
  std::string device_name;
  std::int64_t since = 0;  // cloudSince, 0 when none
  std::string public_key;  // unpadded base64url of the 32 bytes
  nlohmann::json tools = nlohmann::json::array();
};
nlohmann::json hello_message(const HelloContent& content);

// A "result" (type "result") or "ack" (type "ack") object for a tool's
// outcome; a failure's "error" is tool_error_json.
nlohmann::json reply_message(std::string_view type, std::string_view id,
                             const Expected<nlohmann::json, CommandError>& outcome);
// {"type":"bye"}.
nlohmann::json bye_message();

// The compact text of a message: members in ascending byte order of their
// names at every depth.
std::string message_text(const nlohmann::json& message);

// The replies of one open connection: unbounded, many senders, one reader.
// Once the connection has ended, values put in are dropped.
class RelayResults {
 public:
  // Never blocks; dropped without notice once closed.
  void put(nlohmann::json value);
  // Every value waiting, in order.
  std::vector<nlohmann::json> take_all();
  // The connection ended: drops what waits and everything put later.
  void close();

 private:
  std::mutex mutex_;
  std::deque<nlohmann::json> values_;
  bool closed_ = false;
};

}  // namespace tobri::desktop
