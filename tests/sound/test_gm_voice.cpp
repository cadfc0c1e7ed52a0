// The General MIDI instrument voice: loading and choosing an instrument, and
// the rendered timeline (repeatable, notes on their own samples, releases
// under the notes that follow, the right pitch).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/music_player.h"
#include "sound/default_soundfont.h"
#include "sound/gm_voice.h"
#include "sound/square_synth.h"
#include "tests/support/error_text.h"
#include "tests/support/pitch_measure.h"
#include "tests/support/temp_folder.h"
#include "tests/support/voice_test_support.h"

namespace orbit {
namespace {

namespace fs = std::filesystem;

using TempDir = testing::TempFolder;

// The samples of one entry, Begin to the end.
std::vector<int16_t> RenderEntry(GmVoice& voice, const Tone& tone, uint64_t start_units) {
  voice.Begin(tone, start_units);
  std::vector<int16_t> out(voice.remaining_samples());
  size_t at = 0;
  while (voice.remaining_samples() > 0) at += voice.Render(out.data() + at, 700);
  return out;
}

size_t NonzeroCount(const std::vector<int16_t>& samples, size_t from, size_t to) {
  size_t count = 0;
  for (size_t i = from; i < to && i < samples.size(); ++i) count += samples[i] != 0 ? 1 : 0;
  return count;
}

double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(GmVoiceLoad, AFileThatIsNoSoundfontIsNamedInTheError) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {dir.File("missing.sf2"), "No such file"},
      {dir.path().string(), "Is a directory"},
      {dir.Write("empty.sf2", ""), "not a SoundFont"},
      {dir.Write("text.sf2", "these are not the samples you are looking for"), "not a SoundFont"},
      {dir.Write("wave.sf2", std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), "not a SoundFont"},
      // The right header and nothing after it: FluidSynth itself refuses it.
      {dir.Write("cut.sf2", std::string("RIFF\x04\0\0\0sfbk", 12)), "cannot load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string voice_error =
        ErrorText<std::runtime_error>([&] { GmVoice voice(c.path, "1"); });
    EXPECT_NE(voice_error.find("\"" + c.path + "\""), std::string::npos) << voice_error;
    EXPECT_NE(voice_error.find(c.reason), std::string::npos) << voice_error;
    const std::string list_error =
        ErrorText<std::runtime_error>([&] { GmVoice::ListPresets(c.path); });
    EXPECT_EQ(list_error, voice_error);
  }
}

TEST(GmVoiceLoad, ASelectorThatFitsNoInstrumentIsNamedInTheError) {
  for (const std::string selector : {"0", "129", "00", "1000", "", "-5", "no such instrument"}) {
    SCOPED_TRACE(selector);
    const std::string error =
        ErrorText<std::runtime_error>([&] { GmVoice voice(kTestSoundfont, selector); });
    EXPECT_NE(error.find("\"" + selector + "\""), std::string::npos) << error;
  }
}

TEST(GmVoicePresets, TheListHoldsTheMelodicInstrumentsByNumber) {
  const std::vector<GmVoice::Preset> presets = GmVoice::ListPresets(kTestSoundfont);
  ASSERT_EQ(presets.size(), 128u);
  for (size_t i = 0; i < presets.size(); ++i) {
    EXPECT_EQ(presets[i].number, static_cast<int>(i) + 1);
    EXPECT_FALSE(presets[i].name.empty()) << presets[i].number;
  }
  EXPECT_EQ(presets[12].name, "Marimba");
}

TEST(GmVoicePresets, ASelectorPicksByNumberOrByAPartOfTheNameInAnyCase) {
  const std::vector<GmVoice::Preset> presets = GmVoice::ListPresets(kTestSoundfont);
  struct Case {
    std::string selector;
    int program;
  };
  const std::vector<Case> cases = {
      {"1", 0},
      {"13", 12},
      {"128", 127},
      {"081", 80},
      {"marimba", 12},
      {"MaRiMbA", 12},
      {"rimb", 12},
      // Several fit: the lowest number wins.
      {"piano", 0},
      {"organ", 16},
      {"saw", 81},
      {"E.PIANO", 4},
      // Digits in a name are part of the name.
      {"piano 2", 1},
      {"2.3", 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    const GmVoice voice(kTestSoundfont, c.selector);
    EXPECT_EQ(voice.program(), c.program);
    EXPECT_EQ(voice.preset_name(), presets[static_cast<size_t>(c.program)].name);
  }
}

TEST(GmVoicePresets, TheDefaultSoundfontIsTheInstalledOne) {
  // Debian's default-GM.sf2 points at it through the alternatives.
  EXPECT_TRUE(fs::equivalent(DefaultSoundfontPath(), kTestSoundfont)) << DefaultSoundfontPath();
}

// FluidSynth ramps the level of a note's first block of 64 samples from
// where the voice it reuses had left off, so a note sounds the same from its
// second block on whatever came before it, but not quite in its first.
constexpr size_t kFirstBlock = 64;

// A phrase with what the player makes: notes with rests after them, legato
// notes, a note repeated, notes of one unit, and a long final rest.
const std::vector<Tone> kPhrase = {{440, 175}, {0, 25},   {523, 87},  {0, 13},   {659, 100},
                                   {659, 100}, {330, 50}, {0, 1},     {880, 1},  {0, 1},
                                   {262, 1},   {0, 40},   {7902, 60}, {65, 200}, {0, 10},
                                   {494, 300}, {0, 700}};

TEST(GmVoiceRender, TheSameEntriesGiveTheSameSamplesWhateverTheBuffers) {
  for (const std::string selector : {"1", "20", "81"}) {
    SCOPED_TRACE(selector);
    GmVoice reference_voice(kTestSoundfont, selector);
    const std::vector<int16_t> reference = Play(reference_voice, BackToBack(kPhrase));
    uint64_t units = 0;
    for (const Tone& tone : kPhrase) units += tone.duration_units;
    ASSERT_EQ(reference.size(), SquareSynth::SampleAtUnits(units));
    EXPECT_GT(NonzeroCount(reference, 0, reference.size()), reference.size() / 2);
    for (const size_t chunk : {1, 63, 64, 65, 4096, 1'000'000}) {
      GmVoice voice(kTestSoundfont, selector);
      EXPECT_EQ(Play(voice, BackToBack(kPhrase), chunk), reference) << "chunks of " << chunk;
    }
  }
}

TEST(GmVoiceRender, ANoteStartsOnTheFirstSampleOfItsEntry) {
  // Marimba and square lead start at once; the piano sample has a short lead-in.
  for (const std::string selector : {"13", "81", "1"}) {
    GmVoice at_zero(kTestSoundfont, selector);
    const std::vector<int16_t> reference = RenderEntry(at_zero, {440, 200}, 0);
    for (const uint32_t start_units : {1, 2, 3, 10, 25, 389, 1000}) {
      SCOPED_TRACE(selector + " at unit " + std::to_string(start_units));
      GmVoice voice(kTestSoundfont, selector);
      const std::vector<int16_t> out =
          Play(voice, {{{0, start_units}, 0}, {{440, 200}, start_units}});
      const size_t first = SquareSynth::SampleAtUnits(start_units);
      EXPECT_EQ(NonzeroCount(out, 0, first), 0u) << "sound before the note";
      if (selector != "1") {
        EXPECT_GT(NonzeroCount(out, first, first + 48), 40u) << "sound within 1 ms";
      }
      // The same samples as the note at sample 0 for as long as it is held,
      // or all of them upside down (each note's polarity is its own): the
      // start is not rounded to FluidSynth's blocks of 64.
      const size_t held = std::min(out.size() - first, reference.size());
      ASSERT_GT(held, 10'000u);
      const std::vector<int16_t> shifted(out.begin() + static_cast<long>(first),
                                         out.begin() + static_cast<long>(first + held));
      const bool upright = std::equal(shifted.begin(), shifted.end(), reference.begin());
      const bool inverted = std::equal(shifted.begin(), shifted.end(), reference.begin(),
                                       [](int16_t a, int16_t b) { return a == -b; });
      EXPECT_TRUE(upright || inverted);
    }
  }
}

TEST(GmVoiceRender, AReleaseRingsOnUnchangedUnderTheNextNote) {
  struct Case {
    std::string selector;
    Tone first;
    Tone second;
  };
  const std::vector<Case> cases = {{"1", {440, 150}, {523, 150}},
                                   {"1", {440, 150}, {440, 150}},  // the same key again
                                   {"13", {262, 40}, {392, 40}},
                                   {"20", {330, 100}, {165, 60}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector + " " + std::to_string(c.first.freq_hz) + " then " +
                 std::to_string(c.second.freq_hz));
    const uint32_t total = c.first.duration_units + c.second.duration_units + 600;
    const uint32_t after = total - c.first.duration_units - c.second.duration_units;
    GmVoice both_voice(kTestSoundfont, c.selector);
    const std::vector<int16_t> both = Play(both_voice, BackToBack({c.first, c.second, {0, after}}));
    GmVoice first_voice(kTestSoundfont, c.selector);
    const std::vector<int16_t> first =
        Play(first_voice, BackToBack({c.first, {0, total - c.first.duration_units}}));
    GmVoice second_voice(kTestSoundfont, c.selector);
    const std::vector<int16_t> second =
        Play(second_voice, BackToBack({{0, c.first.duration_units}, c.second, {0, after}}));
    ASSERT_EQ(both.size(), first.size());
    ASSERT_EQ(both.size(), second.size());
    // The first note still sounds when the second starts...
    const size_t second_start = SquareSynth::SampleAtUnits(c.first.duration_units);
    EXPECT_GT(Rms(first, second_start, second_start + 2'400), 100.0);
    // ...and the two add up, but for rounding each sum once instead of
    // twice, and for the second note's first block (see kFirstBlock).
    // Where the soft limit bends the level (above 70 % of full scale) a sum is
    // no longer the sum of its parts: those samples are left out, and they
    // must be few. A part may be bent where the sum is not, when the two
    // notes have opposite polarities.
    size_t worst_at = 0;
    int worst = 0;
    size_t bent = 0;
    constexpr int kKnee = 22936;  // 0.7 of full scale
    for (size_t i = 0; i < both.size(); ++i) {
      if (i >= second_start && i < second_start + kFirstBlock) continue;
      if (std::abs(both[i]) > kKnee || std::abs(first[i] + second[i]) > kKnee ||
          std::abs(first[i]) > kKnee || std::abs(second[i]) > kKnee) {
        ++bent;
        continue;
      }
      const int off = std::abs(both[i] - (first[i] + second[i]));
      if (off > worst) {
        worst = off;
        worst_at = i;
      }
    }
    EXPECT_LE(worst, 1) << "at sample " << worst_at;
    EXPECT_LT(bent, both.size() / 10);
  }
}

TEST(GmVoiceRender, AReleaseStillRingingFourSecondsIntoTheNextNoteFadesOut) {
  // Of this SoundFont's instruments, this one rings loudest after 4 s.
  const Tone first = {262, 100};
  const Tone second = {330, 10};
  const uint32_t rest_units = 3'500;  // 9 s
  GmVoice both_voice(kTestSoundfont, "icerain");
  const std::vector<int16_t> both = Play(both_voice, BackToBack({first, second, {0, rest_units}}));
  GmVoice first_voice(kTestSoundfont, "icerain");
  const std::vector<int16_t> first_alone =
      Play(first_voice, BackToBack({first, {0, second.duration_units + rest_units}}));
  GmVoice second_voice(kTestSoundfont, "icerain");
  const std::vector<int16_t> second_alone =
      Play(second_voice, BackToBack({{0, first.duration_units}, second, {0, rest_units}}));
  ASSERT_EQ(both.size(), first_alone.size());
  ASSERT_EQ(both.size(), second_alone.size());
  const size_t second_start = SquareSynth::SampleAtUnits(first.duration_units);
  const size_t cut = second_start + 4 * kSampleRateHz;
  const size_t margin = 2'400;  // 50 ms
  ASSERT_GT(Rms(first_alone, cut, cut + margin), 10.0) << "still ringing at the cut";
  for (size_t i = second_start + kFirstBlock; i < both.size(); ++i) {
    const int first_part = both[i] - second_alone[i];
    if (i < cut - margin) {
      // Up to shortly before the cut the two notes add up, as ever...
      ASSERT_LE(std::abs(first_part - first_alone[i]), 1) << "at sample " << i;
    } else if (i < cut + margin) {
      // ...then the first fades...
      ASSERT_LE(std::abs(first_part), std::abs(first_alone[i]) + 1) << "at sample " << i;
    } else {
      // ...and is gone, while the second rings on as it would alone.
      ASSERT_EQ(first_part, 0) << "at sample " << i;
    }
  }
}

TEST(GmVoiceRender, ANoteIsReleasedAtTheEndOfItsEntry) {
  // Sustained instruments: organ, flute, square lead.
  for (const std::string selector : {"20", "74", "81"}) {
    for (const uint32_t start_units : {0, 7}) {
      SCOPED_TRACE(selector + " from unit " + std::to_string(start_units));
      GmVoice short_voice(kTestSoundfont, selector);
      const std::vector<int16_t> short_note =
          Play(short_voice, BackToBack({{440, 150}, {0, 450}}, start_units));
      GmVoice long_voice(kTestSoundfont, selector);
      const std::vector<int16_t> long_note =
          Play(long_voice, BackToBack({{440, 500}, {0, 100}}, start_units));
      ASSERT_EQ(short_note.size(), long_note.size());
      const size_t end = SquareSynth::SampleAtUnits(start_units + 150);
      size_t differs = 0;
      while (differs < short_note.size() && short_note[differs] == long_note[differs]) ++differs;
      // Held in full, then let go within FluidSynth's block of 64 samples
      // (its envelopes move a block at a time).
      EXPECT_GE(differs, end);
      EXPECT_LT(differs, end + 128);
      // A third of a second on, the released note has died down.
      const size_t later = end + 16'000;
      EXPECT_LT(Rms(short_note, later, later + 4'800), 0.1 * Rms(long_note, later, later + 4'800));
    }
  }
}

// A held note is rendered ahead of what is asked for, as far as the voice's
// mix of what is still to come reaches (some 4 s): a note held longer than
// that goes on in pieces, the same sound to its end. Sustained instruments
// (organ, flute) sound at a level steady within some 15 % once they have
// started (their beats and vibrato); anything
// rendered past the mix's end would fall on samples still to come and show
// there as a level out of step.
TEST(GmVoiceRender, ANoteHeldLongerThanTheMixReachesSoundsEvenlyToItsEnd) {
  for (const std::string selector : {"20", "74"}) {
    for (const size_t chunk : {1024, 1'000'000}) {
      SCOPED_TRACE(selector + " in chunks of " + std::to_string(chunk));
      GmVoice voice(kTestSoundfont, selector);
      // 12 s held, then its release.
      const std::vector<int16_t> out = Play(voice, BackToBack({{440, 4'660}, {0, 400}}), chunk);
      const size_t held = SquareSynth::SampleAtUnits(4'660);
      ASSERT_GT(held, 11 * kSampleRateHz);
      const size_t window = kSampleRateHz / 2;
      const double steady = Rms(out, kSampleRateHz, kSampleRateHz + window);
      ASSERT_GT(steady, 100.0);
      for (size_t from = kSampleRateHz; from + window <= held; from += window) {
        const double level = Rms(out, from, from + window);
        EXPECT_NEAR(level / steady, 1.0, 0.25) << "at " << from / kSampleRateHz << " s";
      }
    }
  }
}

TEST(GmVoiceRender, AnEntryAfterAGapOrBeforeTheEndSoundsAsOnAFreshVoice) {
  struct Case {
    std::string what;
    uint64_t second_start_units;
  };
  // The first note's release is over after 2,000 units (5 s); an entry that
  // starts before the end of the one before cuts it off.
  const std::vector<Case> cases = {
      {"after a gap", 2'000}, {"at the start again", 0}, {"inside the first", 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GmVoice voice(kTestSoundfont, "1");
    RenderEntry(voice, {440, 150}, 0);
    const std::vector<int16_t> got = RenderEntry(voice, {330, 200}, c.second_start_units);
    GmVoice fresh(kTestSoundfont, "1");
    const std::vector<int16_t> expected = RenderEntry(fresh, {330, 200}, c.second_start_units);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(std::equal(got.begin() + kFirstBlock, got.end(), expected.begin() + kFirstBlock));
    EXPECT_GT(NonzeroCount(got, 0, got.size()), got.size() / 2);
  }
}

// A voice opened with the level another one measured plays, sample for
// sample, what a voice that measures plays: the instruments of loud attacks
// and long releases, of layers that end early, tuned and not, on a phrase
// with gaps, a restart and keys all over the range.
TEST(GmVoiceLevel, AVoiceGivenTheMeasuredLevelPlaysTheSameSamples) {
  std::vector<PlacedTone> phrase = BackToBack(kPhrase);
  uint64_t end_units = 0;
  for (const Tone& tone : kPhrase) end_units += tone.duration_units;
  phrase.push_back({{392, 120}, end_units + 500});  // after a gap
  phrase.push_back({{262, 80}, 100});               // back to the start: a restart
  phrase.push_back({{0, 400}, 180});
  // Then every fifth key, beyond the phrase a voice is measured by too.
  for (int key = 21; key <= 108; key += 5) {
    phrase.push_back({{440 * std::exp2((key - 69) / 12.0), 15}, 580 + 20 * uint64_t(key - 21) / 5});
  }
  phrase.push_back({{932.5, 40}, 940});  // key 82, which the baritone sax has no sample for
  const std::vector<double> pitches = {440 * std::exp2(0.3 / 1200), 262.5, 392, 932.5};
  struct Case {
    std::string selector;
    bool tuned;
  };
  // The baritone sax and the whistle play keys they have no sample for on others.
  const std::vector<Case> cases = {{"1", false},       {"13", false}, {"20", true},
                                   {"81", false},      {"68", true},  {"79", false},
                                   {"icerain", false}, {"41", true},  {"99", false},
                                   {"51", false},      {"10", false}, {"128", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector + (c.tuned ? ", tuned" : ""));
    GmVoice measured(kTestSoundfont, c.selector);
    GmVoice given(kTestSoundfont, c.selector, kSampleRateHz, &measured.level());
    EXPECT_EQ(given.level().key_gain, measured.level().key_gain);
    EXPECT_EQ(given.level().played_key, measured.level().played_key);
    if (c.tuned) {
      measured.TunePitches(pitches);
      given.TunePitches(pitches);
    }
    const std::vector<int16_t> expected = Play(measured, phrase);
    EXPECT_GT(NonzeroCount(expected, 0, expected.size()), expected.size() / 4);
    EXPECT_EQ(Play(given, phrase), expected);
  }
  // The level is the instrument's own, and each key's: a quiet instrument and
  // a loud one differ, and so do the keys of one instrument's samples.
  const GmVoice marimba(kTestSoundfont, "13");
  EXPECT_NE(marimba.level().key_gain, GmVoice(kTestSoundfont, "81").level().key_gain);
  EXPECT_NE(marimba.level().key_gain[60], marimba.level().key_gain[90]);
}

// Magnitude of the frequency freq_hz in samples[from, from + count) (Hann window).
double Magnitude(const std::vector<int16_t>& samples, size_t from, size_t count, double freq_hz) {
  return MagnitudeAt(samples.data() + from, count, freq_hz, kSampleRateHz);
}

// Where the instrument has no sample for a key (TimGM6mb's baritone sax has none from
// key 80 up), the note sounds on the nearest key an octave or more away that
// has one, the lower first (key 93: neither 81 nor 105, but 69): not silence.
TEST(GmVoicePitch, TheFundamentalIsTheNotesFrequency) {
  struct Case {
    std::string selector;
    int note;     // of the player: 34 is A4
    int octaves;  // that the voice sounds it away from its own
  };
  const std::vector<Case> cases = {{"81", 22, 0}, {"81", 34, 0}, {"81", 46, 0},  {"74", 34, 0},
                                   {"74", 37, 0}, {"13", 29, 0}, {"57", 29, 0},  {"1", 34, 0},
                                   {"41", 41, 0}, {"68", 44, 0}, {"68", 45, -1}, {"68", 58, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector + " note " + std::to_string(c.note));
    const double freq_hz = MusicPlayer::NoteFrequency(c.note);
    const double key_hz = 440.0 * std::pow(2.0, (c.note - 34) / 12.0 + c.octaves);
    GmVoice voice(kTestSoundfont, c.selector);
    const std::vector<int16_t> out = Play(voice, BackToBack({{freq_hz, 200}}));
    // A quarter of a second in the middle of the note, past its attack.
    const size_t from = 4'800;
    const size_t count = 12'000;
    ASSERT_GE(out.size(), from + count);
    // The strongest frequency within half an octave either side.
    double best_hz = 0;
    double best = 0;
    for (double hz = key_hz / std::sqrt(2.0); hz < key_hz * std::sqrt(2.0); hz += 0.25) {
      const double magnitude = Magnitude(out, from, count, hz);
      if (magnitude > best) {
        best = magnitude;
        best_hz = hz;
      }
    }
    // Within a quarter of a semitone: a semitone away is 6 % off, while the
    // SoundFont's samples are only tuned to some cents.
    EXPECT_NEAR(best_hz / key_hz, 1.0, 0.0145) << best_hz << " Hz, not " << key_hz;
    // Not an octave too high: nothing much an octave below.
    EXPECT_LT(Magnitude(out, from, count, key_hz / 2), 0.25 * best);
  }
}

// Tuned, a voice plays each pitch exactly, also its part of a cent, which
// FluidSynth alone would truncate: against the same instrument on the key's
// own pitch, untuned, the measured interval is the one asked for within
// 0.03 cent (these instruments hold a steady tone, so the meter reads them
// that finely). A pitch the tuning does not hold plays on its nearest key.
TEST(GmVoicePitch, ATunedPitchSoundsExactly) {
  const size_t from = 9'600;
  const size_t count = 48'000;
  const std::vector<double> cents_above = {0.25, 0.75, -15.64, 49.3};
  std::vector<double> pitches;
  for (const double cents : cents_above) pitches.push_back(440 * std::exp2(cents / 1200));
  // Each note 2 s, then 2 s of rest for its release to die away.
  std::vector<Tone> tones;
  for (const double hz : pitches) {
    tones.push_back({hz, 800});
    tones.push_back({0, 800});
  }
  tones.push_back({445, 300});
  for (const char* selector : {"13", "20", "41"}) {
    SCOPED_TRACE(selector);
    GmVoice plain(kTestSoundfont, selector);
    const std::vector<int16_t> plain_out = Play(plain, BackToBack({{440.0, 800}}));
    const double plain_hz = PeakHz(plain_out.data() + from, count, 440.0, kSampleRateHz);
    GmVoice tuned(kTestSoundfont, selector);
    tuned.TunePitches(pitches);
    const std::vector<int16_t> out = Play(tuned, BackToBack(tones));
    for (size_t i = 0; i < pitches.size(); ++i) {
      const size_t start = SquareSynth::SampleAtUnits(1600 * i);
      EXPECT_NEAR(CentsBetween(PeakHz(out.data() + start + from, count, pitches[i], kSampleRateHz),
                               plain_hz),
                  cents_above[i], 0.03)
          << cents_above[i] << " cents above A4";
    }
    // 445 Hz is no pitch of the tuning: key 69, as without one.
    GmVoice fresh(kTestSoundfont, selector);
    const std::vector<int16_t> untuned = Play(fresh, BackToBack(tones));
    const size_t last = SquareSynth::SampleAtUnits(1600 * pitches.size());
    EXPECT_TRUE(std::equal(out.begin() + static_cast<ptrdiff_t>(last), out.end(),
                           untuned.begin() + static_cast<ptrdiff_t>(last)));
  }
  // On a key the baritone sax has no sample for (82), a pitch of the tuning sounds
  // exactly as well, on the key it is played on, an octave lower.
  const double key_hz = 440 * std::exp2(13 / 12.0);
  GmVoice plain(kTestSoundfont, "68");
  const std::vector<int16_t> plain_out = Play(plain, BackToBack({{key_hz, 800}}));
  const double plain_hz = PeakHz(plain_out.data() + from, count, key_hz / 2, kSampleRateHz);
  EXPECT_NEAR(CentsBetween(plain_hz, key_hz / 2), 0, 25);
  const double pitch_hz = key_hz * std::exp2(0.25 / 1200);
  GmVoice tuned(kTestSoundfont, "68");
  tuned.TunePitches({pitch_hz});
  const std::vector<int16_t> out = Play(tuned, BackToBack({{pitch_hz, 800}}));
  EXPECT_NEAR(CentsBetween(PeakHz(out.data() + from, count, pitch_hz / 2, kSampleRateHz), plain_hz),
              0.25, 0.03);
}

}  // namespace
}  // namespace orbit
