// SDL2 backend: implements Platform and ToneOutput with a real window, the
// real keyboard and an SDL audio device. This header includes no SDL header,
// so the program entry can use it without pulling SDL into the core.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/platform.h"

namespace orbit {

class ToneSoundingSink;

struct SdlOptions {
  int scale = 0;  // whole zoom factor; 0 = the largest that fits the desktop
  bool fullscreen = false;
  int64_t start_micros = -1;  // time of day at start; -1 = the real time of day
  // Told when each tone is heard (a live MIDI output); must outlive the platform.
  ToneSoundingSink* tone_sink = nullptr;
};

class SdlPlatform : public Platform, public ToneOutput {
 public:
  ~SdlPlatform() override = default;
};

// Opens the window and the sound device (falling back to silent, clock-timed
// playing when there is no sound device). Throws std::runtime_error with a
// message for the user when there is no display.
std::unique_ptr<SdlPlatform> CreateSdlPlatform(const SdlOptions& options);

}  // namespace orbit
