// Where the pictures and the sound of a video go, and the shape of the video:
// shared by the recorder, which the program links, and the writer, which is
// built as the module orbit-music-video.so (video_module.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/screen.h"

namespace orbit {

// The video writer, or a test's stand-in.
class MediaSink {
 public:
  virtual ~MediaSink() = default;
  // One picture: the screen as it is for the next 1 / frames_per_second s.
  virtual void AddFrame(const Screen& screen) = 0;
  // Mono samples at kVideoAudioRateHz, following the ones before.
  virtual void AddAudio(const int16_t* samples, size_t count) = 0;
  // Completes the output; throws std::runtime_error on failure.
  virtual void Finish() = 0;
};

inline constexpr uint32_t kVideoAudioRateHz = 48000;
inline constexpr int kVideoWidth = 2 * Screen::kWidth;
inline constexpr int kVideoHeight = 2 * Screen::kHeight;

// True for the frame rates a video can have: 1 to 120 a second, and a whole
// number of audio samples to a frame so that the two streams line up exactly.
constexpr bool IsVideoFrameRate(int frames_per_second) {
  return frames_per_second >= 1 && frames_per_second <= 120 &&
         kVideoAudioRateHz % static_cast<uint32_t>(frames_per_second) == 0;
}

}  // namespace orbit
