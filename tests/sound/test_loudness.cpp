// The loudness meter against the figures EBU R128 gives for sine waves and
// its gates, the soft limit, and every General MIDI voice of the installed
// SoundFont at the square tone's loudness on a phrase it was not tuned by.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <random>
#include <vector>

#include "console/music_player.h"
#include "sound/gm_voice.h"
#include "sound/loudness.h"
#include "sound/square_synth.h"
#include "tests/support/voice_test_support.h"

namespace orbit {
namespace {

std::vector<float> Sine(double freq_hz, double dbfs, double seconds, uint32_t rate_hz) {
  std::vector<float> out(static_cast<size_t>(seconds * rate_hz));
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq_hz * i / rate_hz));
  }
  return out;
}

TEST(IntegratedLoudness, MeasuresSinesAsTheStandardDoesAndGatesQuietParts) {
  const struct {
    double freq_hz;
    double dbfs;
    uint32_t rate_hz;
    double lufs;
  } kCases[] = {
      {997, 0, 48000, -3.01},  // one channel at full scale
      {997, -20, 48000, -23.01},
      {997, -20, 44100, -23.01},
      {997, -40, 48000, -43.01},
      // The K-weighting: the shelf's 3.35 dB at 8 kHz, the high-pass's loss
      // at 40 Hz (FFmpeg's ebur128 filter differs from 997 Hz alike: +3.3, -6.3).
      {8000, -20, 48000, -19.66},
      {8000, -20, 44100, -19.66},
      {40, -20, 48000, -29.27},
  };
  for (const auto& c : kCases) {
    EXPECT_NEAR(IntegratedLoudness(Sine(c.freq_hz, c.dbfs, 5, c.rate_hz), c.rate_hz), c.lufs, 0.02)
        << c.freq_hz << " Hz at " << c.dbfs << " dBFS";
  }
  EXPECT_NEAR(IntegratedLoudness(Sine(997, -20, 5, 48000), 48000), -23.01, 0.02);
  // Ten seconds 40 dB down after ten loud ones: below the relative gate, not
  // counted (but for the blocks across the change).
  std::vector<float> loud_then_quiet = Sine(997, -20, 10, 48000);
  const std::vector<float> quiet = Sine(997, -60, 10, 48000);
  loud_then_quiet.insert(loud_then_quiet.end(), quiet.begin(), quiet.end());
  EXPECT_NEAR(IntegratedLoudness(loud_then_quiet, 48000), -23.01, 0.1);
  // Silence, or too short for a block.
  EXPECT_EQ(IntegratedLoudness(std::vector<float>(48000 * 3, 0.0f), 48000), -70.0);
  EXPECT_EQ(IntegratedLoudness(Sine(997, -20, 0.3, 48000), 48000), -70.0);
}

TEST(SoftLimit, LeavesTheQuietAloneAndNeverReachesFullScale) {
  float last = 0.0f;
  for (float x = 0.0f; x < 8.0f; x += 0.001f) {
    const float y = SoftLimit(x);
    if (x <= 0.7f) {
      EXPECT_EQ(y, x);
    }
    EXPECT_LE(y, 0.98f) << x;
    EXPECT_GE(y, last) << x;  // it never turns back
    EXPECT_EQ(SoftLimit(-x), -y);
    last = y;
  }
  EXPECT_GT(SoftLimit(1.0f), 0.9f);  // a full-scale attack keeps most of its edge
}

// Measured as it is made, the limited signal has the very loudness of its
// copy, to the last bit: the voice's level is set from it.
TEST(IntegratedLoudnessLimited, IsTheLoudnessOfTheLimitedCopyExactly) {
  std::vector<float> signal = Sine(997, -3, 2, 48000);
  const std::vector<float> quiet = Sine(220, -30, 2, 48000);
  signal.insert(signal.end(), quiet.begin(), quiet.end());
  for (const float gain : {0.25f, 1.0f, 1.7f, 6.0f}) {
    std::vector<float> limited(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) limited[i] = SoftLimit(signal[i] * gain);
    EXPECT_EQ(IntegratedLoudnessLimited(signal, gain, 48000), IntegratedLoudness(limited, 48000))
        << "gain " << gain;
  }
  EXPECT_EQ(IntegratedLoudnessLimited(Sine(997, -20, 0.3, 48000), 2.0f, 48000), -70.0);
}

// The energy of a steady signal, over its length, is the loudness of its
// blocks; a gain scales it by its square below the soft limit's knee and is
// limited above it; and the energies of sounds one after another add up,
// which is what levelling each note on its own rests on.
TEST(WeightedEnergy, IsTheLoudnessOfItsSamplesAndAddsUpOverSounds) {
  const struct {
    double freq_hz;
    double dbfs;
  } kSines[] = {{997, -20}, {8000, -20}, {40, -20}, {220, -6}};
  std::vector<float> all;
  double sum = 0;
  for (const auto& c : kSines) {
    const std::vector<float> sine = Sine(c.freq_hz, c.dbfs, 4, 48000);
    const double energy = WeightedEnergy(sine, 1.0f, 48000);
    EXPECT_NEAR(-0.691 + 10 * std::log10(energy / static_cast<double>(sine.size())),
                IntegratedLoudness(sine, 48000), 0.02)
        << c.freq_hz << " Hz";
    EXPECT_NEAR(WeightedEnergy(sine, 0.5f, 48000) / energy, 0.25, 1e-6) << c.freq_hz << " Hz";
    all.insert(all.end(), sine.begin(), sine.end());
    sum += energy;
  }
  EXPECT_NEAR(WeightedEnergy(all, 1.0f, 48000) / sum, 1.0, 1e-3);
  // Through the limit: the loudness of the limited copy, less than the gain's.
  const std::vector<float> loud = Sine(997, -1, 1, 48000);
  std::vector<float> limited(loud.size());
  for (size_t i = 0; i < loud.size(); ++i) limited[i] = SoftLimit(loud[i] * 2.0f);
  const double limited_energy = WeightedEnergy(loud, 2.0f, 48000);
  EXPECT_NEAR(-0.691 + 10 * std::log10(limited_energy / static_cast<double>(loud.size())),
              IntegratedLoudness(limited, 48000), 0.02);
  EXPECT_LT(limited_energy, 3.5 * WeightedEnergy(loud, 1.0f, 48000));
  EXPECT_EQ(WeightedEnergy({}, 1.0f, 48000), 0.0);
}

// Sixteenths at tempo 120 on notes of the first scale, drawn at random: not
// the phrase the voice is levelled by. From `from` to `to` of the scale's 19
// notes only: a run that dwells low or high.
std::vector<Tone> RandomPhrase(int notes, size_t from = 0, size_t to = 19) {
  constexpr int kScale[] = {17, 19, 21, 23, 24, 26, 28, 29, 31, 33,
                            35, 36, 38, 40, 41, 43, 45, 47, 48};
  std::mt19937 random(19);
  const NoteUnits units = MusicPlayer::NoteLength(120, 16, Articulation::kNormal);
  std::vector<Tone> phrase;
  for (int i = 0; i < notes; ++i) {
    const int note = kScale[from + random() % (to - from)];
    phrase.push_back({static_cast<double>(MusicPlayer::NoteFrequency(note)), units.sound_units});
    phrase.push_back({0, units.silence_units});
  }
  return phrase;
}

std::vector<float> Rendered(ToneRenderer& renderer, const std::vector<Tone>& phrase,
                            int16_t& peak) {
  std::vector<float> out;
  std::vector<int16_t> block(4096);
  uint64_t units = 0;
  peak = 0;
  for (const Tone& tone : phrase) {
    renderer.Begin(tone, units);
    while (renderer.remaining_samples() > 0) {
      const size_t got = renderer.Render(block.data(), block.size());
      for (size_t i = 0; i < got; ++i) {
        out.push_back(block[i] / 32767.0f);
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(block[i])));
      }
    }
    units += tone.duration_units;
  }
  return out;
}

TEST(GmVoiceLevel, EveryVoicePlaysAtTheSquareTonesLoudnessWithoutClipping) {
  if (!std::filesystem::exists(kTestSoundfont)) GTEST_SKIP() << kTestSoundfont << " is missing";
  const std::vector<Tone> phrase = RandomPhrase(160);  // 20 s
  SquareSynth square;
  int16_t square_peak = 0;
  const double target = IntegratedLoudness(Rendered(square, phrase, square_peak), kSampleRateHz);
  // A piano, the marimba and the xylophone (sharp attacks), a violin, a
  // slap bass (the highest peaks), a warm pad (a slow attack) and the bird.
  for (const char* selector : {"1", "13", "14", "41", "38", "90", "124"}) {
    GmVoice voice(kTestSoundfont, selector);
    int16_t peak = 0;
    const double loudness = IntegratedLoudness(Rendered(voice, phrase, peak), kSampleRateHz);
    EXPECT_NEAR(loudness, target, 1.0) << "voice " << selector;
    EXPECT_LT(peak, 32767) << "voice " << selector;
  }
}

// An instrument's loudness changes from key to key (its samples, each
// recorded at a level of its own, cover a few keys each): a run that stays in
// the low notes, or the high ones, still plays at the square tone's loudness.
// The instruments are those that one factor for all keys left 1.5 to 6 LU
// away on the maps' runs (goblins, the bird, the sitar, pizzicato strings,
// the reverse cymbal), and the piano; and the baritone sax and the whistle,
// which have no samples for the top notes of the high run (they sound an
// octave lower there, not silence).
TEST(GmVoiceLevel, ARunLowOrHighInTheScaleIsAsLoudAsTheSquareTone) {
  if (!std::filesystem::exists(kTestSoundfont)) GTEST_SKIP() << kTestSoundfont << " is missing";
  const struct {
    const char* where;
    size_t from;
    size_t to;
  } kRanges[] = {{"low", 0, 8}, {"high", 11, 19}};
  for (const char* selector : {"102", "124", "105", "46", "120", "1", "68", "79"}) {
    GmVoice measured(kTestSoundfont, selector);
    for (const auto& range : kRanges) {
      const std::vector<Tone> phrase = RandomPhrase(96, range.from, range.to);  // 12 s
      SquareSynth square;
      int16_t peak = 0;
      const double target = IntegratedLoudness(Rendered(square, phrase, peak), kSampleRateHz);
      GmVoice voice(kTestSoundfont, selector, kSampleRateHz, &measured.level());
      const double loudness = IntegratedLoudness(Rendered(voice, phrase, peak), kSampleRateHz);
      EXPECT_NEAR(loudness, target, 1.0) << "voice " << selector << ", " << range.where;
      EXPECT_LT(peak, 32767) << "voice " << selector << ", " << range.where;
    }
  }
}

// Notes of a ringing voice struck again while they still ring: a trill of two
// keys (the fourth map plays one most of the time) and one key repeated. Each
// key is levelled on its own, so these are as loud as the square tone only if
// the strikes' ringing adds up as their energies do, not in phase: struck
// sample-exactly with one polarity, these trills were up to 2.8 LU louder
// (or 1.0 quieter), and a repeated note up to 5.2 louder or 5.9 quieter.
// With a polarity of its own for each note, the farthest is 0.74 LU.
TEST(GmVoiceLevel, NotesStruckAgainWhileTheyRingAreAsLoudAsTheSquareTone) {
  if (!std::filesystem::exists(kTestSoundfont)) GTEST_SKIP() << kTestSoundfont << " is missing";
  const NoteUnits units = MusicPlayer::NoteLength(120, 16, Articulation::kNormal);
  const struct {
    const char* what;
    std::vector<int> notes;  // of the player, played over and over
  } kFigures[] = {{"trill", {35, 36}}, {"trill", {45, 47}}, {"repeated", {35}}, {"repeated", {36}}};
  // Celesta, crystal, tubular bells, music box: they ring for seconds.
  for (const char* selector : {"9", "99", "15", "11"}) {
    GmVoice measured(kTestSoundfont, selector);
    for (const auto& figure : kFigures) {
      std::vector<Tone> phrase;
      for (int i = 0; i < 96; ++i) {  // 12 s
        const int note = figure.notes[static_cast<size_t>(i) % figure.notes.size()];
        phrase.push_back(
            {static_cast<double>(MusicPlayer::NoteFrequency(note)), units.sound_units});
        phrase.push_back({0, units.silence_units});
      }
      SquareSynth square;
      int16_t peak = 0;
      const double target = IntegratedLoudness(Rendered(square, phrase, peak), kSampleRateHz);
      GmVoice voice(kTestSoundfont, selector, kSampleRateHz, &measured.level());
      const double loudness = IntegratedLoudness(Rendered(voice, phrase, peak), kSampleRateHz);
      EXPECT_NEAR(loudness, target, 1.0)
          << "voice " << selector << ", " << figure.what << " on " << figure.notes.front();
      EXPECT_LT(peak, 32767) << "voice " << selector;
    }
  }
}

}  // namespace
}  // namespace orbit
