// What travels between a page and the GTK backend, as text and JSON only:
// the script the backend injects into the top frame of a window's app pages
// (the window's label and secret), reading a page's command message, and the
// script that hands an event to the page. The page's side is
// web/src/platform/gtk.ts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/expected.h"
#include "framework/types.h"

namespace tobri::fw::gtk {

// The script message handler pages post their calls to:
//   window.webkit.messageHandlers.ipc.postMessage({cmd, args, secret})
// Its reply promise resolves with {ok: true, value} or {ok: false, error}.
inline constexpr const char* kIpcHandler = "ipc";

// A command call read from a page's message. `window` is the label of the
// window whose web view received the message, never anything the page says.
struct PageCall {
  std::string command;
  Json args;  // an object; {} when the page sent none
  std::string window;
};

// Reads {cmd, args, secret} posted to window `label`, whose web view shows
// `document_uri`. Refused (with the text the page receives) when that
// document is not on the app origin, when the secret is not the window's or
// when the message is ill-formed.
Expected<PageCall, std::string> read_page_message(Json message, const std::string& label,
                                                  std::string_view secret, std::string_view document_uri);
// The same for the message as the engine writes it out as JSON text; a
// message that names a member twice is refused. Runs on any thread.
Expected<PageCall, std::string> read_page_message_text(std::string_view text, const std::string& label,
                                                       std::string_view secret, std::string_view document_uri);

// The address pattern of the documents the bridge script is given to, in the
// web engine's user script form: the app origin's ("tobri://localhost/*").
// The engine injects it into no other document.
std::string bridge_script_allow_list();

// The script injected at document start into the top frame of a window's
// app pages (never into frames, never into another origin's documents):
// defines window.__tobri_window = {label, secret}, read-only, when the
// document is on the app origin.
std::string bridge_script(const std::string& label, const std::string& secret);

// The script that hands one event to a page: window.__tobri_dispatch(seq,
// event, payload) when the page installed it; nothing otherwise.
std::string dispatch_script(uint64_t seq, const std::string& event, const Json& payload);

// Whether two secrets are equal, in time that does not depend on where they differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tobri::fw::gtk
