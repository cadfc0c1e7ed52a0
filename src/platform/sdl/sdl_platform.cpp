// Placeholder until the SDL backend lands.
#include "platform/sdl/sdl_platform.h"

#include <stdexcept>

namespace orbit {
std::unique_ptr<SdlPlatform> CreateSdlPlatform(const SdlOptions&) {
  throw std::runtime_error("the window backend is not built yet; use --headless");
}
}  // namespace orbit
