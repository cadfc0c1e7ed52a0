// Fakes shared by the player's tests: a tone output that records every call
// in order, and a listener that keeps what the player reports.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "console/music_player.h"
#include "console/platform.h"

namespace orbit {

inline bool operator==(const Tone& a, const Tone& b) {
  return a.freq_hz == b.freq_hz && a.duration_units == b.duration_units;
}

inline void PrintTo(const Tone& tone, std::ostream* out) {
  *out << "{" << tone.freq_hz << " Hz, " << tone.duration_units << " units}";
}

inline bool operator==(const NoteEvent& a, const NoteEvent& b) {
  return a.start_units == b.start_units && a.note == b.note && a.freq_hz == b.freq_hz &&
         a.sound_units == b.sound_units && a.silence_units == b.silence_units;
}

inline void PrintTo(const NoteEvent& note, std::ostream* out) {
  *out << "{start " << note.start_units << ", note " << note.note << ", " << note.freq_hz << " Hz, "
       << note.sound_units << " + " << note.silence_units << " units}";
}

// Keeps Enqueue and WaitPlayed calls in the order they came.
class RecordingOutput : public ToneOutput {
 public:
  struct Call {
    bool is_wait = false;
    Tone tone;               // for Enqueue
    uint64_t end_units = 0;  // for WaitPlayed
  };

  void Enqueue(const Tone& tone) override {
    calls.push_back({false, tone, 0});
    tones.push_back(tone);
  }
  void WaitPlayed(uint64_t end_units) override { calls.push_back({true, {}, end_units}); }

  std::vector<Call> calls;
  std::vector<Tone> tones;
};

struct PlacedTone {
  Tone tone;
  uint64_t start_units = 0;
  bool operator==(const PlacedTone& other) const {
    return tone == other.tone && start_units == other.start_units;
  }
  friend void PrintTo(const PlacedTone& placed, std::ostream* out) {
    PrintTo(placed.tone, out);
    *out << " at " << placed.start_units;
  }
};

class RecordingListener : public MusicListener {
 public:
  void OnTone(const Tone& tone, uint64_t start_units) override {
    tones.push_back({tone, start_units});
  }
  void OnNote(const NoteEvent& note) override { notes.push_back(note); }

  std::vector<PlacedTone> tones;
  std::vector<NoteEvent> notes;
};

}  // namespace orbit
