// Placeholder until the note output lands.
#include "music/notes.h"

namespace orbit {
const std::array<ScaleEntry, kScaleCount + 1> kScaleCatalogue{};
void BuildNoteGrids(System&, int16_t) {}
void PlayPoint(System&, float, float, int16_t) {}
}  // namespace orbit
