// Reading pages' messages and writing the scripts the backend runs in pages.
#include "framework/gtk/page_message.h"

#include <fmt/format.h>

#include "framework/gtk/navigation.h"
#include "framework/gtk/origins.h"
#include "framework/json_input.h"

namespace tobri::fw::gtk {
namespace {

// A JSON text that is also a JavaScript literal: ASCII only, so that no line
// separator (U+2028, U+2029) ends up raw in the script.
std::string js_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

}  // namespace

// Equal lengths are compared to the end: each pair's differing bits are gathered in diff, and one
// mismatch anywhere leaves it nonzero. There is no early exit from the loop.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The checks run from document to secret to command, so a sender without the window's secret hears
// "unknown window" and nothing about its `cmd` or `args`. The message is taken by value so that
// its arguments can be moved out.
Expected<PageCall, std::string> read_page_message(Json message, const std::string& label,
                                                  std::string_view secret, std::string_view document_uri) {
  if (!is_app_document(document_uri)) return unexpected(std::string("not a page of the app"));
  if (!message.is_object()) return unexpected(std::string("the message must be an object {cmd, args, secret}"));
  const auto given = message.find("secret");
  // An empty expected secret is refused outright, since an empty one in the message would
  // otherwise compare equal.
  if (given == message.end() || !given->is_string() || secret.empty() ||
      !same_secret(given->get_ref<const std::string&>(), secret)) {
    return unexpected(std::string("unknown window"));
  }
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return unexpected(std::string("`cmd` must be a string"));
  }
  Json args = Json::object();
  // Missing and null arguments both become {}; an array or a string is refused.
  if (const auto a = message.find("args"); a != message.end() && !a->is_null()) {
    if (!a->is_object()) return unexpected(std::string("`args` must be an object"));
    args = std::move(*a);
  }
  return PageCall{cmd->get<std::string>(), std::move(args), label};
}

// The document is checked before parsing, so text from another origin is not parsed at all. Text
// that fails to parse for another reason becomes a null value, which read_page_message refuses as
// not an object.
Expected<PageCall, std::string> read_page_message_text(std::string_view text, const std::string& label,
                                                       std::string_view secret, std::string_view document_uri) {
  if (!is_app_document(document_uri)) return unexpected(std::string("not a page of the app"));
  auto parsed = parse_outside_envelope(text);
  if (!parsed && parsed.error() == EnvelopeFault::RepeatedKey) {
    return unexpected(std::string("the message names a member twice"));
  }
  return read_page_message(parsed ? std::move(*parsed) : Json(), label, secret, document_uri);
}

// Doubled braces are fmt's escape for literal ones. Freezing protects the label and secret, while
// the property flags keep the page from replacing or redefining the object itself.
std::string bridge_script(const std::string& label, const std::string& secret) {
  return fmt::format(
      "if(location.origin==={})Object.defineProperty(window,\"__tobri_window\",{{value:Object.freeze({{label:{},"
      "secret:{}}}),writable:false,configurable:false,enumerable:false}});",
      js_literal(app_origin()), js_literal(label), js_literal(secret));
}

std::string bridge_script_allow_list() { return app_origin() + "/*"; }

// The && guard makes the script do nothing on a page that has not installed the function.
std::string dispatch_script(uint64_t seq, const std::string& event, const Json& payload) {
  return fmt::format("window.__tobri_dispatch&&window.__tobri_dispatch({},{},{});", seq, js_literal(event),
                     js_literal(payload));
}

}  // namespace tobri::fw::gtk
