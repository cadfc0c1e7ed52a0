#include "output/progress_line.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace orbit {
namespace {

std::string Duration(long long seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  }
  return text;
}

}  // namespace

std::string FormatProgress(double done_fraction, double elapsed_seconds) {
  // NaN counts as nothing done.
  const double done = done_fraction > 0 ? std::min(done_fraction, 1.0) : 0.0;
  // Rounded down, so that 100 % means finished.
  const int percent = static_cast<int>(std::floor(done * 100));
  std::string line = "video: " + std::to_string(percent) + " % done";
  if (done > 0 && elapsed_seconds > 0) {
    // Rounded up: a second shown is a second that may still be needed.
    const double left = std::ceil(elapsed_seconds * (1 - done) / done);
    line += ", " + Duration(static_cast<long long>(left)) + " left";
  }
  return line;
}

ProgressLine::ProgressLine(std::FILE* out) : ProgressLine(out, ::isatty(::fileno(out)) == 1) {}

ProgressLine::ProgressLine(std::FILE* out, bool show) : out_(out), show_(show) {}

ProgressLine::~ProgressLine() {
  Clear();
}

void ProgressLine::Update(double done_fraction) {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  Update(done_fraction, elapsed.count());
}

void ProgressLine::Update(double done_fraction, double elapsed_seconds) {
  if (!show_) return;
  std::string line = FormatProgress(done_fraction, elapsed_seconds);
  if (line == last_) return;
  // Blanks over whatever the longer line before left behind.
  const size_t width = line.size();
  if (last_.size() > width) line.append(last_.size() - width, ' ');
  std::fprintf(out_, "\r%s", line.c_str());
  std::fflush(out_);
  line.resize(width);
  last_ = std::move(line);
}

void ProgressLine::Clear() {
  if (!show_ || last_.empty()) return;
  std::fprintf(out_, "\r%s\r", std::string(last_.size(), ' ').c_str());
  std::fflush(out_);
  last_.clear();
}

}  // namespace orbit
