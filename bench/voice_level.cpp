// How loud every General MIDI voice plays a run against the square tone: the
// runs' note logs (--notes CSV files) rendered on the square synthesiser and
// on each instrument as a headless run renders them, entry after entry, and
// measured with IntegratedLoudness (EBU R128). One line per instrument and
// run: the difference in LU, the peak in dBFS and how long opening the voice
// took. Not a timing benchmark: voice_level.sh runs it over all 128
// instruments and the four maps.
//
//   voice_level [--soundfont FILE] [--programs FIRST-LAST] RUN.csv...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/platform.h"
#include "sound/default_soundfont.h"
#include "sound/gm_voice.h"
#include "sound/loudness.h"
#include "sound/square_synth.h"

namespace orbit {
namespace {

struct Entry {
  Tone tone;
  uint64_t start_units = 0;
};

// A note log's notes and rests as back-to-back tone entries.
std::vector<Entry> ReadNoteLog(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  std::getline(in, line);  // the header
  std::vector<Entry> entries;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string start, note, freq, sound, silence;
    if (!std::getline(fields, start, ',') || !std::getline(fields, note, ',') ||
        !std::getline(fields, freq, ',') || !std::getline(fields, sound, ',') ||
        !std::getline(fields, silence, ',')) {
      throw std::runtime_error(path + ": a line that is no note: " + line);
    }
    const uint64_t at = std::stoull(start);
    const auto sound_units = static_cast<uint32_t>(std::stoul(sound));
    entries.push_back({{std::stod(freq), sound_units}, at});
    const auto silence_units = static_cast<uint32_t>(std::stoul(silence));
    if (silence_units > 0) entries.push_back({{0, silence_units}, at + sound_units});
  }
  return entries;
}

struct Heard {
  double lufs = -70;
  double peak_dbfs = -200;
};

// Loudness and peak of the entries on a renderer, measured as they are made.
Heard Measure(ToneRenderer& renderer, const std::vector<Entry>& entries) {
  std::vector<float> samples;
  std::vector<int16_t> block(4096);
  int peak = 0;
  for (const Entry& entry : entries) {
    renderer.Begin(entry.tone, entry.start_units);
    while (renderer.remaining_samples() > 0) {
      const size_t got = renderer.Render(block.data(), block.size());
      for (size_t i = 0; i < got; ++i) {
        samples.push_back(static_cast<float>(block[i]) / 32768.0f);
        peak = std::max(peak, std::abs(static_cast<int>(block[i])));
      }
    }
  }
  Heard heard;
  heard.lufs = IntegratedLoudness(samples, kSampleRateHz);
  if (peak > 0) heard.peak_dbfs = 20 * std::log10(peak / 32768.0);
  return heard;
}

int Main(int argc, char** argv) {
  std::string soundfont = DefaultSoundfontPath();
  int first = 1;
  int last = 128;
  std::vector<std::string> runs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--soundfont" && i + 1 < argc) {
      soundfont = argv[++i];
    } else if (arg == "--programs" && i + 1 < argc) {
      const std::string range = argv[++i];
      const size_t dash = range.find('-');
      first = std::stoi(range.substr(0, dash));
      last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
    } else {
      runs.push_back(arg);
    }
  }
  if (runs.empty()) {
    std::fprintf(stderr,
                 "usage: voice_level [--soundfont FILE] [--programs FIRST-LAST] RUN.csv...\n");
    return 2;
  }
  std::vector<std::vector<Entry>> entries;
  std::vector<Heard> square;
  for (const std::string& run : runs) {
    entries.push_back(ReadNoteLog(run));
    SquareSynth synth;
    square.push_back(Measure(synth, entries.back()));
    std::printf("square %s %.2f LUFS peak %.2f dBFS\n", run.c_str(), square.back().lufs,
                square.back().peak_dbfs);
  }
  std::printf("program run lu peak_dbfs open_ms\n");
  for (int program = first; program <= last; ++program) {
    const auto opened = std::chrono::steady_clock::now();
    GmVoice probe(soundfont, std::to_string(program));
    const double open_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opened)
            .count();
    for (size_t r = 0; r < runs.size(); ++r) {
      // A fresh voice for each run, with the first one's level, as a run's
      // later voices are made.
      GmVoice voice(soundfont, std::to_string(program), kSampleRateHz, &probe.level());
      const Heard heard = Measure(voice, entries[r]);
      std::printf("%d %s %+.2f %.2f %.1f\n", program, runs[r].c_str(), heard.lufs - square[r].lufs,
                  heard.peak_dbfs, open_ms);
      std::fflush(stdout);
    }
  }
  return 0;
}

}  // namespace
}  // namespace orbit

int main(int argc, char** argv) {
  try {
    return orbit::Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "voice_level: %s\n", error.what());
    return 1;
  }
}
