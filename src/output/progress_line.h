// A progress line for long renders on the terminal, "video: 42 % done, 0:13
// left", rewritten in place with a carriage return. It stays silent when its
// stream is not a terminal, so logs and pipes get no control characters.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace orbit {

// "video: 42 % done, 0:13 left" for done_fraction 0..1 after elapsed_seconds;
// the time left is left out until there is something to estimate it from.
std::string FormatProgress(double done_fraction, double elapsed_seconds);

class ProgressLine {
 public:
  // Shows the line only when out is a terminal.
  explicit ProgressLine(std::FILE* out = stderr);
  // Shows it whether or not out is a terminal (tests).
  ProgressLine(std::FILE* out, bool show);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Rewrites the line when its text has changed; elapsed time from the
  // steady clock since construction, or as given.
  void Update(double done_fraction);
  void Update(double done_fraction, double elapsed_seconds);

  // Clears the line, so that what is printed next starts on a clean one.
  void Clear();

  bool shown() const { return show_; }

 private:
  std::FILE* out_;
  bool show_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::string last_;
};

}  // namespace orbit
