// The symmetry plotter: a point with its white highlight, its sound and its
// colour, and the images that the symmetry code asks for.
#pragma once

#include <cstdint>

#include "system/system.h"

namespace orbit {

void PlotPoint(System& sys, float x, float y, int16_t colour, float range);

// order is read live: a symmetry key handled while an image sounds changes
// the angular step of the images still to come. Pass settings.symmetry itself.
void PlotRotations(System& sys, float x, float y, const int16_t& order, int16_t colour);

// Polar angle of (x, y) in 0..6.283184.
float ArcAngle(float x, float y);

}  // namespace orbit
