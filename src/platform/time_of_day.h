// What both backends share: the real local time of day.
#pragma once

#include <cstdint>

namespace orbit {

// Microseconds since midnight of the real local time of day.
int64_t RealTimeOfDayMicros();

}  // namespace orbit
