// Standard MIDI Files of what the music player plays: one track, one channel,
// a note-on where each note starts and a note-off where its sounding part
// ends, and a tempo event wherever the music string changes the tempo.
//
// Every event is placed on the tick at which a reader of the file will find
// it closest to its true time on the player's unit timeline. A reader turns
// ticks into time with the integer microseconds per quarter of the latest
// tempo event, so the ticks are worked out against that reconstruction, from
// the tick of the latest tempo change, and never by adding rounded deltas:
// the error of one event never carries into the next, however long the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/music_player.h"
#include "output/output_file.h"

namespace orbit {

// Ticks per quarter note. A reader is off by at most half a tick, which at
// tempo T is 60e6 / T / 1920 / 2 microseconds: 0.49 ms at the player's
// slowest tempo (32), 0.39 ms at 40, 0.06 ms at 250; the 1 ms bound holds for
// any tempo from 16 up. 1920 is a resolution that sequencers commonly read,
// and it divides into halves down to 1/128 and into triplets.
inline constexpr uint16_t kMidiTicksPerQuarter = 1920;

// General MIDI program 81, "Lead 1 (square)": the player sounds a square wave.
inline constexpr uint8_t kMidiSquareLeadProgram = 80;
inline constexpr uint8_t kMidiNoteOnVelocity = 100;

// The player's note 34 is A 440 Hz, MIDI note 69.
inline constexpr int kMidiNoteOffset = 35;

// A number as the track chunk writes delta times: seven bits a byte, most
// significant first, the top bit set on every byte but the last. Values above
// 0x0FFFFFFF do not fit and throw std::out_of_range.
std::string MidiVarLen(uint32_t value);

// The tempo event's microseconds per quarter for tempo_bpm quarters a
// minute: 60e6 / tempo_bpm rounded to the nearest integer (60e6 / 70 is
// 857142.86, written as 857143). Tempos from 4 to 60,000,000 fit the event's
// 24 bits; others throw std::out_of_range.
uint32_t MidiMicrosPerQuarter(int tempo_bpm);

// Maps the player's unit timeline (3072 / 1193180 s a unit) to ticks under a
// tempo map that is built as the music plays.
class MidiTickClock {
 public:
  explicit MidiTickClock(uint32_t micros_per_quarter);

  // The tick at which a reader, keeping the current tempo from the latest
  // change on, reaches the time of `units` most closely. Moments before the
  // latest change map to its tick.
  uint64_t TickAt(uint64_t units) const;

  // A new tempo from the moment at_units on; returns the tick it starts at.
  // A second change at the moment of the latest one replaces it, so that the
  // moment keeps its tick.
  uint64_t ChangeTempo(uint32_t micros_per_quarter, uint64_t at_units);

  uint32_t micros_per_quarter() const { return micros_per_quarter_; }

 private:
  uint32_t micros_per_quarter_;
  uint64_t change_units_ = 0;
  uint64_t change_tick_ = 0;
  // The reader's time of change_tick_ in microseconds, times
  // kMidiTicksPerQuarter so that it stays an exact integer.
  uint64_t change_reader_us_x_ppq_ = 0;
};

// Builds the bytes of a format 0 file from what the player reports, in the
// order it reports it. Times that go back before the latest event are taken
// as that event's time, since the timeline only moves forward.
class MidiFileBuilder {
 public:
  // The player starts at tempo 120. Throws std::out_of_range like OnTempo.
  explicit MidiFileBuilder(int initial_tempo_bpm = 120);

  // A tempo event at at_units, unless the tempo is the one already in force;
  // several changes at one moment leave only the last. A tempo whose
  // microseconds per quarter do not fit throws std::out_of_range.
  void OnTempo(int tempo_bpm, uint64_t at_units);

  // A note-on at its start and a note-off after sound_units; a rest (note 0)
  // or a note outside the MIDI range writes nothing but moves the end of the
  // track along.
  void OnNote(const NoteEvent& note);

  // The whole file, ending where the last note's or rest's silence ends.
  // Throws std::length_error if the track outgrows a chunk's 32-bit length.
  std::string Bytes() const;

 private:
  void WriteEvent(uint64_t tick, std::string_view event);
  void FlushTempo();
  uint64_t Clamped(uint64_t units) const { return units < latest_units_ ? latest_units_ : units; }

  MidiTickClock clock_;
  std::string track_;          // the events written so far, without end of track
  uint64_t track_tick_ = 0;    // tick of the last event in track_
  uint64_t latest_units_ = 0;  // the latest moment an event was placed at
  uint64_t end_units_ = 0;     // where the timeline ends: after the last silence
  // The tempo change waiting for the next event: changes at one tick collapse
  // into the last of them, and one that brings back the tempo in the file is
  // dropped.
  bool tempo_pending_ = true;
  uint64_t pending_tempo_tick_ = 0;
  uint32_t pending_micros_per_quarter_ = 0;
  uint32_t written_micros_per_quarter_ = 0;  // 0 before the first tempo event
};

// Records the notes the player plays into a MIDI file, written when Finish is
// called; the events stay in memory until then.
class MidiFileWriter : public MusicListener {
 public:
  // The target is checked before the run (CheckOutputTarget).
  explicit MidiFileWriter(const OutputTarget& target);
  explicit MidiFileWriter(const std::string& path) : MidiFileWriter(CheckOutputTarget(path)) {}

  void OnTempo(int tempo_bpm, uint64_t at_units) override { builder_.OnTempo(tempo_bpm, at_units); }
  void OnNote(const NoteEvent& note) override { builder_.OnNote(note); }

  // Writes the file (through a temporary file beside a regular one); throws
  // OutputError naming the path. Without Finish nothing is written.
  void Finish();

  const MidiFileBuilder& builder() const { return builder_; }

 private:
  OutputTarget target_;
  MidiFileBuilder builder_;
};

}  // namespace orbit
