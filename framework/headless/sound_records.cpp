// The headless sound records and their JSON form for GET /control/sounds.
#include "framework/headless/sound_records.h"

#include <openssl/evp.h>

#include <string>

#include "framework/sound/wav_image.h"

namespace tobri::fw::headless {
namespace {

// Keeps a numbered log of played sounds and renders it as JSON. Both record methods build an Entry
// and pass it to add() with the mutex held; add() numbers it and trims the log. to_json() takes
// the same mutex, so its list and its next number agree.
std::string base64(const std::vector<uint8_t>& bytes) {
  // The extra byte takes the terminating NUL that EVP_EncodeBlock writes but doesn't count: 4
  // input bytes need 4 * 2 + 1 = 9, and the resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

void SoundRecords::record_wav(std::shared_ptr<const std::vector<uint8_t>> wav) {
  Json info{{"kind", "wav"}, {"bytes", wav->size()}};
  // An image that can't be read is still recorded, with its kind and byte count alone.
  if (auto image = read_wav_image(*wav)) {
    info["sampleRate"] = image->sample_rate;
    info["channels"] = image->channels;
    info["bitsPerSample"] = image->bits_per_sample;
    info["frames"] = image->frames();
    info["peak"] = wav_peak(*wav, *image);
  }
  std::lock_guard lock(mutex_);
  add(Entry{0, std::move(info), std::move(wav)});
}

void SoundRecords::record_system_sound() {
  std::lock_guard lock(mutex_);
  add(Entry{0, Json{{"kind", "system"}}, nullptr});
}

void SoundRecords::add(Entry entry) {
  entry.seq = next_seq_++;
  entries_.push_back(std::move(entry));
  if (entries_.size() > kKept) entries_.pop_front();
  // Only the latest images keep their bytes: a long run ticks once a second.
  std::size_t images = 0;
  // Each call adds at most one image, so dropping the bytes of the 33rd newest is enough; its
  // entry stays listed.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->wav && ++images > kKeptImages) {
      it->wav.reset();
      break;  // older ones were dropped before
    }
  }
}

Json SoundRecords::to_json(uint64_t after, bool with_bytes) const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const auto& entry : entries_) {
    if (entry.seq <= after) continue;
    Json item{{"seq", entry.seq}};
    for (const auto& [key, value] : entry.info.items()) item[key] = value;
    if (with_bytes && entry.info.at("kind") == "wav") item["base64"] = entry.wav ? Json(base64(*entry.wav)) : Json(nullptr);
    list.push_back(std::move(item));
  }
  // A poller passes next - 1 as `after`; passing next itself would skip the sound that gets that
  // number.
  return Json{{"sounds", std::move(list)}, {"next", next_seq_}};
}

}  // namespace tobri::fw::headless
