// The synthesised sounds: bell, digital, soft and the tick click, each a sum
// of tones written into a 22050 Hz mono buffer of 32-bit floats.
#pragma once

#include <cstdint>
#include <vector>

namespace tobri::desktop::sound {

inline constexpr uint32_t kSynthRate = 22050;

enum class Chime { Bell, Digital, Soft, Tick };

// The samples of the chime, before any gain: bell 40792, digital 9922,
// soft 26901 and tick 264 of them.
std::vector<float> synthesize(Chime chime);

}  // namespace tobri::desktop::sound
