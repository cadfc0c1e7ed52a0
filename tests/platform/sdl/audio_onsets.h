// Finding note onsets in rendered audio: the tone queue's tests and the
// device benchmark compare them with the unit timeline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orbit::sdl {

// Samples where sound starts after at least min_silence zero samples (or at
// the very start).
inline std::vector<size_t> Onsets(const std::vector<int16_t>& samples, size_t min_silence = 32) {
  std::vector<size_t> onsets;
  size_t zeros = min_silence;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= min_silence) onsets.push_back(i);
    zeros = 0;
  }
  return onsets;
}

}  // namespace orbit::sdl
