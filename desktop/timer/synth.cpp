// Tone tables and the value of each tone at time t; every step is 32-bit
// float arithmetic, so the images come out the same on every machine.
#include "desktop/timer/synth.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace tobri::desktop::sound {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

struct Tone {
  std::size_t start;   // in samples
  std::size_t length;  // in samples
  float frequency;     // Hz
};

// t is the time since the tone's own start, in seconds.
float bell(float f, float t) {
  const float strike = 0.7f * std::sin(kTwoPi * f * t) + 0.3f * std::exp(-6.0f * t) * std::sin(kTwoPi * 2.76f * f * t);
  return strike * std::min(t / 0.004f, 1.0f) * std::exp(-3.2f * t) * 0.6f;
}

float digital(float f, float t) {
  const float square = std::sin(kTwoPi * f * t) >= 0.0f ? 1.0f : -1.0f;
  return 0.35f * square * std::min(t / 0.003f, 1.0f) * std::min(std::max((0.09f - t) / 0.01f, 0.0f), 1.0f);
}

float soft(float f, float t) { return std::sin(kTwoPi * f * t) * 0.6f * std::min(t / 0.05f, 1.0f) * std::exp(-3.0f * t); }

float tick(float f, float t) { return std::sin(kTwoPi * f * t) * 0.18f * std::exp(-400.0f * t); }

// Mixes one tone into the buffer, growing it with silence to the tone's end first.
template <class Wave>
void add_tone(std::vector<float>& buffer, const Tone& tone, Wave wave) {
  if (buffer.size() < tone.start + tone.length) buffer.resize(tone.start + tone.length, 0.0f);
  for (std::size_t i = 0; i < tone.length; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kSynthRate);
    buffer[tone.start + i] += wave(tone.frequency, t);
  }
}

}  // namespace

std::vector<float> synthesize(Chime chime) {
  std::vector<float> buffer;
  switch (chime) {
    case Chime::Bell:  // two strikes a fourth apart
      add_tone(buffer, {0, 30870, 880.0f}, bell);
      add_tone(buffer, {9922, 30870, 1174.7f}, bell);
      break;
    case Chime::Digital:  // three square-wave beeps
      add_tone(buffer, {0, 1984, 1760.0f}, digital);
      add_tone(buffer, {3969, 1984, 1760.0f}, digital);
      add_tone(buffer, {7938, 1984, 1760.0f}, digital);
      break;
    case Chime::Soft:  // two overlapping sine notes
      add_tone(buffer, {0, 19845, 523.25f}, soft);
      add_tone(buffer, {7056, 19845, 659.25f}, soft);
      break;
    case Chime::Tick:  // a 12 ms decaying click
      add_tone(buffer, {0, 264, 2200.0f}, tick);
      break;
  }
  return buffer;
}

}  // namespace tobri::desktop::sound
