// What the headless backend keeps in place of a loudspeaker: every WAV image
// the app played, with its format, length and loudest sample, and every
// system sound, numbered in the order they started. Thread-safe: the sound
// hooks write from any thread, the control interface reads from the bridge's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/types.h"

namespace tobri::fw::headless {

class SoundRecords {
 public:
  // How many sounds the list keeps (the oldest go first) and how many of the
  // latest WAV images keep their bytes.
  static constexpr std::size_t kKept = 1000;
  static constexpr std::size_t kKeptImages = 32;

  // A WAV image the framework has checked.
  void record_wav(std::shared_ptr<const std::vector<uint8_t>> wav);
  void record_system_sound();

  // {"sounds": [...], "next": n} oldest first: the sounds numbered above
  // `after`, each with its bytes in base64 when `with_bytes` and still kept.
  Json to_json(uint64_t after, bool with_bytes) const;

 private:
  struct Entry {
    uint64_t seq = 0;
    Json info;                                        // what the list shows
    std::shared_ptr<const std::vector<uint8_t>> wav;  // the latest kKeptImages only
  };
  void add(Entry entry);  // with mutex_ held

  mutable std::mutex mutex_;  // guards everything below
  std::deque<Entry> entries_;
  uint64_t next_seq_ = 1;
};

}  // namespace tobri::fw::headless
