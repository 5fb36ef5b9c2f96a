// A GStreamer player with one slot, for backends that play sound through the
// sound server: WAV images from memory (appsrc → wavparse → audioconvert →
// audioresample → autoaudiosink) and sound files (uridecodebin → …). Starting
// a sound stops the one before it first. Thread-safe; needs no main loop,
// though a running default GLib main context frees a finished pipeline early.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/types.h"

namespace tobri::fw {

class GstWavPlayer {
 public:
  // `sink` is a gst-launch description of the output; tests pass a fakesink.
  explicit GstWavPlayer(std::string sink = "autoaudiosink");
  ~GstWavPlayer();  // stops the sound
  GstWavPlayer(const GstWavPlayer&) = delete;
  GstWavPlayer& operator=(const GstWavPlayer&) = delete;

  // Stops the sound playing, then starts the WAV image; the player keeps
  // `wav` alive while it plays. Returns once playback has started.
  Status play(std::shared_ptr<const std::vector<uint8_t>> wav);
  // The same for an audio file in any format the installed plug-ins read.
  Status play_file(const std::filesystem::path& path);
  void stop();

  // Waits until the sound started last has played to its end or failed;
  // false when `limit` passed first or nothing was started. For tests.
  bool wait_until_finished(std::chrono::milliseconds limit);

 public:
  struct Playing;  // one started pipeline (gst_wav_player.cpp)

 private:
  Status start(const std::string& description, std::shared_ptr<const std::vector<uint8_t>> wav);

  const std::string sink_;
  std::mutex mutex_;  // guards playing_; held across stop-and-start
  std::shared_ptr<Playing> playing_;
};

// The desktop theme's "message" sound.
inline constexpr const char* kMessageSoundFile = "/usr/share/sounds/freedesktop/stereo/message.oga";

// Plays the message sound through `player`; false when the file is missing
// or does not start, for the caller to fall back to the display's beep.
bool play_message_sound(GstWavPlayer& player, const std::filesystem::path& file = kMessageSoundFile);

// A backend's sound output: the slot's player for WAV images and a player of
// the alert sound's own, so that a chime and the alert never cut each other
// off (each still cuts off its own last sound). Thread-safe.
class GstSoundOutput {
 public:
  explicit GstSoundOutput(std::string sink = "autoaudiosink", std::filesystem::path alert_file = kMessageSoundFile);

  Status play_wav(std::shared_ptr<const std::vector<uint8_t>> wav) { return slot_.play(std::move(wav)); }
  // The alert sound from its file; false when the file is missing or does
  // not start, for the caller to fall back to the display's beep.
  bool play_alert() { return play_message_sound(alert_, alert_file_); }

  // For tests.
  GstWavPlayer& slot() { return slot_; }
  GstWavPlayer& alert() { return alert_; }

 private:
  const std::filesystem::path alert_file_;
  GstWavPlayer slot_;
  GstWavPlayer alert_;
};

}  // namespace tobri::fw
