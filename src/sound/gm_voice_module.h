// The General MIDI voice as the program sees it. FluidSynth and the libraries
// under it take some 11 MB and several milliseconds to load, so the voice
// itself (gm_voice.h) is built as a module of its own, orbit-music-voice.so,
// which the program loads only when a voice is asked for; this header is all
// that the two sides share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/platform.h"
#include "os/module_api.h"
#include "sound/tone_renderer.h"

namespace orbit {

// A melodic instrument of a SoundFont (banks 0..127; 128 holds drum kits).
struct GmPreset {
  int number = 0;  // 1..128: the MIDI program number plus one
  std::string name;
  int bank = 0;  // 0: General MIDI's own bank
};

// What measuring an instrument's loudness found, for other voices of the same
// SoundFont, instrument and rate, which then play the same samples without
// measuring again.
struct GmVoiceLevel {
  // For each MIDI key, the factor that plays a note of it at the square
  // tone's loudness: an instrument's loudness changes from key to key by as
  // much as 20 dB (its samples are recorded one for a few keys, each at a
  // level of its own), so one factor for all fits only the keys a phrase of
  // them happens to dwell on.
  std::array<float, 128> key_gain = [] {
    std::array<float, 128> unit{};
    unit.fill(1.0f);
    return unit;
  }();
  // For each note of the measured phrase, which of its FluidSynth voices (a
  // bit each, in the synthesiser's order) still sounded when it was cut, at
  // the limit of a release or at the end; 0 where all had run out. FluidSynth's
  // voices keep something of how they last ended, so another voice must end
  // its notes alike to sound alike.
  std::vector<uint32_t> cut_voices;
  // For each MIDI key, the key its note is played on: its own, or for a key
  // of the player's range where the instrument has no sample at all (the
  // baritone sax of TimGM6mb has none from key 80 up), the nearest key an
  // octave or more away that has one, so the melody keeps its notes' names,
  // not a gap.
  std::array<uint8_t, 128> played_key = [] {
    std::array<uint8_t, 128> own{};
    for (size_t key = 0; key < own.size(); ++key) own[key] = static_cast<uint8_t>(key);
    return own;
  }();
};

// A renderer that plays the tones on an instrument of a SoundFont.
class GmInstrument : public ToneRenderer {
 public:
  // The instrument chosen: its MIDI program number (0..127), bank and name.
  virtual int program() const = 0;
  virtual int bank() const = 0;
  virtual const std::string& preset_name() const = 0;

  // For a tuning: plays a tone of each of these frequencies exactly, through
  // FluidSynth's key tuning, on the key nearest it, where the SoundFont has
  // its samples for that pitch. Call it before the first tone; others still
  // play on their nearest key of twelve equal semitones.
  virtual void TunePitches(const std::vector<double>& pitches_hz) = 0;
  // What plays, in a line for the terminal ("voice 13 Marimba"), and for a
  // name that fits several, which those are (see ChooseVoice).
  virtual const std::string& choice_note() const = 0;
  // What measuring the instrument's loudness found when it was opened.
  virtual const GmVoiceLevel& level() const = 0;
};

// The table of orbit-music-voice.so (see os/module_api.h).
struct GmVoiceModuleApi : ModuleApi {
  static constexpr uint32_t kAbi = 6;
  static constexpr char kWhat[] = "voice";
  static constexpr char kFileName[] = "orbit-music-voice.so";
  static constexpr char kPackage[] = "orbit-music-voice";

  // Loads the SoundFont and picks an instrument: selector is a General MIDI
  // program number 1..128, or a General MIDI or SoundFont name (ChooseVoice
  // in gm_names.h). Throws std::runtime_error naming the file when it cannot
  // be read or is no SoundFont, and naming the selector, in double quotes,
  // when no instrument fits. level: that of a voice opened before with the
  // same arguments, which spares the measuring (most of the time an opening
  // takes); null: the instrument is measured.
  std::unique_ptr<GmInstrument> (*open)(const std::string& soundfont_path,
                                        const std::string& selector, uint32_t sample_rate_hz,
                                        const GmVoiceLevel* level);
  // The melodic instruments of a SoundFont by number; throws like open.
  std::vector<GmPreset> (*list_presets)(const std::string& soundfont_path);
};

}  // namespace orbit
