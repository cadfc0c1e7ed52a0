// An instrument of a General MIDI SoundFont, played by FluidSynth, in place of
// the square wave. Each sounding entry of the tone queue becomes a note of the
// MIDI key nearest its frequency: it starts on the entry's first sample
// (SquareSynth::SampleAtUnits of its start) and is released at its end, and
// its release rings on through the entries that follow, silences or notes.
// A release that still sounds 4 s after the next note has started (bells and
// glockenspiels ring for many seconds) fades out over 20 ms there. Each note
// is levelled by its key (GmVoiceLevel) and played upright or upside down, as
// its first sample says; a key the instrument has no sample for is played in
// the nearest octave that has one.
//
// Tuned (TunePitches), each pitch of the tuning has a key tuning of its own,
// a table of the 128 keys in twelve equal semitones but for the key nearest
// the pitch, which holds the pitch itself; the note's tuning is activated on
// the channel just before its note-on. Each release has been rendered to its
// end by then (see above), so no note is ever retuned while it sounds, and a
// note never changes tuning tables during the run: nothing is allocated.
//
// Rendering is deterministic: no reverb, no chorus, no dither, no threads of
// FluidSynth's own, so the same entries give the same samples whatever the
// sizes of the buffers asked for. Every FluidSynth call happens on the thread
// that calls this object; build it on one thread and then hand it over (to
// the sound device's callback, say), never use it from two at once. After
// construction it allocates nothing itself.
//
// The program reaches it only through the module orbit-music-voice.so
// (gm_voice_module.h, gm_voice_module.cpp); tests and benchmarks link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/platform.h"
#include "sound/gm_voice_module.h"
#include "sound/square_synth.h"
#include "sound/tone_renderer.h"

namespace orbit {

class GmVoice final : public GmInstrument {
 public:
  using Preset = GmPreset;

  // Loads the SoundFont and picks an instrument: selector is a General MIDI
  // program number 1..128, or a General MIDI or SoundFont name (ChooseVoice). Throws
  // std::runtime_error naming the file when it cannot be read or is no SoundFont, and naming the
  // selector when no instrument fits. level: that of a voice made before with the same arguments,
  // so that this one plays the same samples without measuring the instrument again (Rehearse).
  GmVoice(const std::string& soundfont_path, const std::string& selector,
          uint32_t sample_rate_hz = kSampleRateHz, const GmVoiceLevel* level = nullptr);
  ~GmVoice() override;
  GmVoice(const GmVoice&) = delete;
  GmVoice& operator=(const GmVoice&) = delete;

  // The melodic instruments of a SoundFont by number; throws like the
  // constructor when the file cannot be loaded.
  static std::vector<Preset> ListPresets(const std::string& soundfont_path);

  // Entries normally follow each other back to back. One that starts later
  // than the previous end leaves a gap in which the instrument goes on
  // sounding unheard; one that starts earlier begins the timeline afresh and
  // cuts everything still sounding.
  void Begin(const Tone& tone, uint64_t start_units) override;
  size_t Render(int16_t* out, size_t max_samples) override;
  uint64_t remaining_samples() const override;

  int program() const override;
  int bank() const override;
  const std::string& preset_name() const override;
  void TunePitches(const std::vector<double>& pitches_hz) override;
  const std::string& choice_note() const override;
  const GmVoiceLevel& level() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orbit
