// Reading and writing the relay's messages.
#include "desktop/agents/relay_messages.h"

#include <utility>

#include "core/json/convert.h"
#include "core/json/read.h"
#include "core/json/record.h"
#include "core/json/write.h"
#include "desktop/agents/tools.h"

namespace tobri::desktop {
namespace {

// Turns the service's JSON text into an Incoming variant and builds the JSON the app sends back.
// Parsing runs from parse_incoming to read_incoming, which finds the type member first and then
// hands the whole object to the record for that kind; the forms are the shapes those records fill
// before their fields move into the variant. Outgoing objects stay nlohmann values until
// message_text writes them. RelayResults stands apart from both: a queue under a mutex, whose
// closed flag is not cleared once set.
struct PrimaryForm {
  std::string type;
  bool primary = false;
};
struct CallForm {
  std::string type;
  std::string id;
  std::string tool;
  json::Value args;
  std::optional<std::string> agent;
};
struct QueuedForm {
  std::string type;
  std::vector<QueuedItem> items;
};

// The static local is built on the first call, which C++ makes thread-safe; later calls return the
// same record.
const json::Record<PrimaryForm>& primary_form() {
  static const auto r = json::record<PrimaryForm>("Primary")
                            .field("type", &PrimaryForm::type)
                            .field("primary", &PrimaryForm::primary);
  return r;
}

const json::Record<CallForm>& call_form() {
  // An absent args becomes a null Value. An absent or null agent becomes nullopt, but an empty
  // string stays a present agent.
  static const auto r = json::record<CallForm>("Call")
                            .field("type", &CallForm::type)
                            .field("id", &CallForm::id)
                            .field("tool", &CallForm::tool)
                            .field_or("args", &CallForm::args, json::Value())
                            .field("agent", &CallForm::agent);
  return r;
}

const json::Record<QueuedItem>& item_form() {
  static const auto r = json::record<QueuedItem>("QueuedItem")
                            .field("id", &QueuedItem::id)
                            .field("tool", &QueuedItem::tool)
                            .field("sealed", &QueuedItem::sealed)
                            .field("agent", &QueuedItem::agent);
  return r;
}

const json::Record<QueuedForm>& queued_form() {
  static const auto r =
      json::record<QueuedForm>("Queued")
          .field("type", &QueuedForm::type)
          .field("items", &QueuedForm::items, [](const json::Value& v) { return item_form()(v); })
          .check([](const QueuedForm& q) -> std::optional<std::string> {
            // The bound is inclusive: 1000 items pass and 1001 are refused.
            if (q.items.size() > kQueuedItemsMax) {
              return "a batch holds at most " + std::to_string(kQueuedItemsMax) + " items";
            }
            return std::nullopt;
          });
  return r;
}

json::Result<Incoming> read_incoming(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct Incoming"));
  const json::Member* type = nullptr;
  // The scan does not stop at the first type member, so a second one is caught as a duplicate
  // whatever stands between them.
  for (const json::Member& m : v.members()) {
    if (m.key != "type") continue;
    if (type) return unexpected(json::duplicate_field(m));
    type = &m;
  }
  if (!type) {
    // A fault already recorded in the value wins over the complaint that type is missing.
    if (const json::Error* f = v.first_fault()) return unexpected(*f);
    return unexpected(json::missing_field(v, "type"));
  }
  if (!type->value.is_string()) return unexpected(json::invalid_type(type->value, "a string"));
  const std::string& kind = type->value.as_string();
  // Both kinds carry the same flag and share a form; only the variant's alternative tells them
  // apart.
  if (kind == "welcome" || kind == "primary") {
    auto r = primary_form()(v);
    if (!r) return unexpected(std::move(r).error());
    if (kind == "welcome") return Incoming(incoming::Welcome{r->primary});
    return Incoming(incoming::Primary{r->primary});
  }
  if (kind == "call") {
    auto r = call_form()(v);
    if (!r) return unexpected(std::move(r).error());
    return Incoming(incoming::Call{std::move(r->id), std::move(r->tool), json::to_nlohmann(r->args),
                                   std::move(r->agent)});
  }
  if (kind == "queued") {
    auto r = queued_form()(v);
    if (!r) return unexpected(std::move(r).error());
    return Incoming(incoming::Queued{std::move(r->items)});
  }
  // An unmatched kind is a success, not an error. The comparison is case-sensitive, so "Welcome"
  // lands here, and no record looks at the other members.
  return Incoming(incoming::Unknown{});
}

}  // namespace

Expected<Incoming, std::string> parse_incoming(std::string_view text) {
  auto r = json::read(text, &read_incoming);
  if (!r) return unexpected(r.error().to_string());
  return std::move(r).value();
}

nlohmann::json hello_message(const HelloContent& content) {
  nlohmann::json hello = nlohmann::json::object();
  hello["type"] = "hello";
  hello["v"] = 1;
  hello["app"] = content.app_version;
  hello["device"] = {{"id", content.device_id}, {"name", content.device_name}};
  hello["since"] = content.since;
  hello["publicKey"] = content.public_key;
  // Anything but an array, such as null, goes out as an empty list.
  hello["tools"] = content.tools.is_array() ? content.tools : nlohmann::json::array();
  return hello;
}

nlohmann::json reply_message(std::string_view type, std::string_view id,
                             const Expected<nlohmann::json, CommandError>& outcome) {
  nlohmann::json reply = nlohmann::json::object();
  reply["type"] = type;
  reply["id"] = id;
  // The ok flag decides which member follows: value or error, not both. A success that holds null
  // still writes value.
  reply["ok"] = outcome.has_value();
  if (outcome) {
    reply["value"] = *outcome;
  } else {
    reply["error"] = tool_error_json(outcome.error());
  }
  return reply;
}

nlohmann::json bye_message() { return {{"type", "bye"}}; }

std::string message_text(const nlohmann::json& message) { return json::write(message); }

void RelayResults::put(nlohmann::json value) {
  std::lock_guard lock(mutex_);
  // Tested under the lock that close takes, so no value can slip in behind the clearing.
  if (closed_) return;
  values_.push_back(std::move(value));
}

std::vector<nlohmann::json> RelayResults::take_all() {
  std::lock_guard lock(mutex_);
  // Moving out and clearing happen under one lock, so a concurrent put lands in this batch or the
  // next, neither lost nor doubled.
  std::vector<nlohmann::json> out(std::make_move_iterator(values_.begin()),
                                  std::make_move_iterator(values_.end()));
  values_.clear();
  return out;
}

void RelayResults::close() {
  std::lock_guard lock(mutex_);
  // Replies still wanted must be taken before this. Nothing reopens the queue, so another
  // connection needs its own object.
  closed_ = true;
  values_.clear();
}

}  // namespace tobri::desktop
