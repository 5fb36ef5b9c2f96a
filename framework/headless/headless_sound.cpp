// The headless backend's sound: nothing is heard; every WAV image and system
// sound is recorded and listed by GET /control/sounds.
#include <charconv>
#include <string_view>

#include "framework/headless/headless_backend.h"

namespace tobri::fw::headless {

// The bytes are not checked here; Ok says only that the call to record them has returned.
Status HeadlessBackend::play_wav_impl(std::shared_ptr<const std::vector<uint8_t>> wav) {
  sounds_.record_wav(std::move(wav));
  return Ok{};
}

Status HeadlessBackend::play_system_sound_impl() {
  sounds_.record_system_sound();
  return Ok{};
}

// GET /control/sounds[?after=N][&bytes=1]
void HeadlessBackend::add_sound_control_routes() {
  add_control_route("GET", "/control/sounds", [this](ControlCall call, Responder responder) {
    uint64_t after = 0;
    bool with_bytes = false;
    // A view into `call`, which the lambda owns by value, so the text outlives the loop.
    std::string_view query = call.request.query;
    // Each turn cuts one pair off the front: `after=5&bytes=1` gives `after=5`, then `bytes=1`.
    // Unknown keys are ignored, and a repeated key's last value wins.
    while (!query.empty()) {
      const auto amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
      const auto eq = pair.find('=');
      // Without a `=`, the whole pair is the key and the value is empty, so a bare `after` or
      // `bytes` gets 400.
      const std::string_view key = pair.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      if (key == "after") {
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), after);
        // Parsing must use up the whole value: `12x` stops at the `x` and is refused, as are a
        // sign and a number past 64 bits.
        if (ec != std::errc() || end != value.data() + value.size() || value.empty()) {
          return responder.respond(error_response(400, "`after` must be a sequence number"));
        }
      } else if (key == "bytes") {
        if (value != "0" && value != "1") return responder.respond(error_response(400, "`bytes` must be 0 or 1"));
        with_bytes = value == "1";
      }
    }
    responder.respond(json_response(200, sounds_.to_json(after, with_bytes)));
  });
}

}  // namespace tobri::fw::headless
