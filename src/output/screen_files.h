// The screen's two files: the picture as PNG and the text grid as UTF-8.
#pragma once

#include <string>
#include <vector>

#include "console/screen.h"
#include "output/output_file.h"

namespace orbit {

// The 640 x 480 screen in the palette's colours (all black in text mode).
std::vector<uint8_t> ScreenToRgb(const Screen& screen);
void WriteScreenshotPng(const Screen& screen, const OutputTarget& target);

// 30 lines of 80 characters: the character last printed in each cell, or a blank.
std::string TextDump(const Screen& screen);
void WriteTextDump(const Screen& screen, const OutputTarget& target);

}  // namespace orbit
