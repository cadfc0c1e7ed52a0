#include "output/midi_file.h"

#include <stdexcept>

#include "console/timer_units.h"

namespace orbit {
namespace {

// The products of TickAt reach about 2^45 per unit of timeline, past 64 bits
// within hours; 128 bits keep them exact for any timeline a uint64_t holds.
__extension__ using Int128 = __int128;

constexpr uint32_t kMaxVarLen = 0x0FFFFFFF;
constexpr uint32_t kMaxMicrosPerQuarter = 0xFFFFFF;
constexpr int64_t kMicrosPerMinute = 60'000'000;

constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kNoteOffVelocity = 64;
constexpr uint8_t kMeta = 0xFF;
constexpr uint8_t kMetaText = 0x01;
constexpr uint8_t kMetaTrackName = 0x03;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;

constexpr std::string_view kTrackName = "orbit-music";

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

std::string EventBytes(std::initializer_list<uint8_t> bytes) {
  std::string out;
  for (uint8_t byte : bytes) out.push_back(static_cast<char>(byte));
  return out;
}

std::string TempoEvent(uint32_t micros_per_quarter) {
  std::string event = EventBytes({kMeta, kMetaTempo, 3});
  AppendBigEndian(event, micros_per_quarter, 3);
  return event;
}

// Appends one event at an absolute tick after the last one at track_tick (or
// with it, should the tick be earlier). A gap longer than one delta can hold
// (hours at any tempo) is bridged with empty text events, which readers pass over.
void AppendEvent(std::string& track, uint64_t& track_tick, uint64_t tick, std::string_view event) {
  if (tick < track_tick) tick = track_tick;
  uint64_t delta = tick - track_tick;
  while (delta > kMaxVarLen) {
    track += MidiVarLen(kMaxVarLen);
    track += EventBytes({kMeta, kMetaText, 0});
    delta -= kMaxVarLen;
  }
  track += MidiVarLen(static_cast<uint32_t>(delta));
  track += event;
  track_tick = tick;
}

}  // namespace

std::string MidiVarLen(uint32_t value) {
  if (value > kMaxVarLen) {
    throw std::out_of_range("MIDI delta time " + std::to_string(value) + " does not fit");
  }
  std::string out;
  for (int shift = 21; shift > 0; shift -= 7) {
    if (value >> shift) out.push_back(static_cast<char>(0x80 | ((value >> shift) & 0x7F)));
  }
  out.push_back(static_cast<char>(value & 0x7F));
  return out;
}

uint32_t MidiMicrosPerQuarter(int tempo_bpm) {
  if (tempo_bpm < 1) throw std::out_of_range("tempo " + std::to_string(tempo_bpm));
  const int64_t micros = (kMicrosPerMinute + tempo_bpm / 2) / tempo_bpm;
  if (micros < 1 || micros > kMaxMicrosPerQuarter) {
    throw std::out_of_range("tempo " + std::to_string(tempo_bpm));
  }
  return static_cast<uint32_t>(micros);
}

MidiTickClock::MidiTickClock(uint32_t micros_per_quarter)
    : micros_per_quarter_(micros_per_quarter) {}

uint64_t MidiTickClock::TickAt(uint64_t units) const {
  // In microseconds, the true time of `units` is units * 3072e6 / 1193180 and
  // a tick lasts micros_per_quarter / 1920; the ticks since the change are
  // (true time - reader's time of the change) / tick, over a common
  // denominator so that the rounding is exact.
  const Int128 true_x_ppq_x_den =
      Int128{units} * (kUnitNumerator * kMicrosPerSecond * kMidiTicksPerQuarter);
  const Int128 reader_x_ppq_x_den = Int128{change_reader_us_x_ppq_} * kUnitDenominator;
  const Int128 numerator = true_x_ppq_x_den - reader_x_ppq_x_den;
  if (numerator <= 0) return change_tick_;
  const Int128 denominator = Int128{kUnitDenominator} * micros_per_quarter_;
  // Nearest tick, a half rounded up.
  const Int128 ticks = (2 * numerator + denominator) / (2 * denominator);
  return change_tick_ + static_cast<uint64_t>(ticks);
}

uint64_t MidiTickClock::ChangeTempo(uint32_t micros_per_quarter, uint64_t at_units) {
  // Rounded against another tempo the same moment could land a tick away from
  // where the replaced change put it.
  if (at_units <= change_units_) {
    micros_per_quarter_ = micros_per_quarter;
    return change_tick_;
  }
  const uint64_t tick = TickAt(at_units);
  change_reader_us_x_ppq_ += (tick - change_tick_) * micros_per_quarter_;
  change_units_ = at_units;
  change_tick_ = tick;
  micros_per_quarter_ = micros_per_quarter;
  return tick;
}

MidiFileBuilder::MidiFileBuilder(int initial_tempo_bpm)
    : clock_(MidiMicrosPerQuarter(initial_tempo_bpm)),
      pending_micros_per_quarter_(clock_.micros_per_quarter()) {
  std::string name = EventBytes({kMeta, kMetaTrackName, static_cast<uint8_t>(kTrackName.size())});
  name += kTrackName;
  WriteEvent(0, name);
  WriteEvent(0, EventBytes({kProgramChange, kMidiSquareLeadProgram}));
  // The first tempo waits like any other, so a music string that opens with
  // a T command gives one tempo event at tick 0, not two.
}

void MidiFileBuilder::WriteEvent(uint64_t tick, std::string_view event) {
  AppendEvent(track_, track_tick_, tick, event);
}

void MidiFileBuilder::FlushTempo() {
  if (!tempo_pending_) return;
  tempo_pending_ = false;
  if (pending_micros_per_quarter_ == written_micros_per_quarter_) return;
  WriteEvent(pending_tempo_tick_, TempoEvent(pending_micros_per_quarter_));
  written_micros_per_quarter_ = pending_micros_per_quarter_;
}

void MidiFileBuilder::OnTempo(int tempo_bpm, uint64_t at_units) {
  const uint32_t micros_per_quarter = MidiMicrosPerQuarter(tempo_bpm);
  if (micros_per_quarter == clock_.micros_per_quarter()) return;
  const uint64_t units = Clamped(at_units);
  const uint64_t tick = clock_.ChangeTempo(micros_per_quarter, units);
  // A change waiting at an earlier tick is in force between there and here;
  // one at this tick is never read.
  if (tempo_pending_ && tick != pending_tempo_tick_) FlushTempo();
  tempo_pending_ = true;
  pending_tempo_tick_ = tick;
  pending_micros_per_quarter_ = micros_per_quarter;
  latest_units_ = units;
}

void MidiFileBuilder::OnNote(const NoteEvent& note) {
  const uint64_t start_units = Clamped(note.start_units);
  const uint64_t end_units = start_units + note.sound_units + note.silence_units;
  if (end_units > end_units_) end_units_ = end_units;
  const int midi_note = note.note + kMidiNoteOffset;
  if (note.note == 0 || midi_note < 0 || midi_note > 127) {
    latest_units_ = start_units;
    return;
  }
  FlushTempo();
  const uint64_t off_units = start_units + note.sound_units;
  const auto key = static_cast<uint8_t>(midi_note);
  WriteEvent(clock_.TickAt(start_units), EventBytes({kNoteOn, key, kMidiNoteOnVelocity}));
  WriteEvent(clock_.TickAt(off_units), EventBytes({kNoteOff, key, kNoteOffVelocity}));
  latest_units_ = off_units;
}

std::string MidiFileBuilder::Bytes() const {
  std::string track = track_;
  uint64_t track_tick = track_tick_;
  if (tempo_pending_ && pending_micros_per_quarter_ != written_micros_per_quarter_) {
    AppendEvent(track, track_tick, pending_tempo_tick_, TempoEvent(pending_micros_per_quarter_));
  }
  const uint64_t end_units = end_units_ > latest_units_ ? end_units_ : latest_units_;
  AppendEvent(track, track_tick, clock_.TickAt(end_units), EventBytes({kMeta, kMetaEndOfTrack, 0}));
  if (track.size() > 0xFFFFFFFFu) throw std::length_error("MIDI track longer than 4 GiB");

  std::string file = "MThd";
  AppendBigEndian(file, 6, 4);
  AppendBigEndian(file, 0, 2);  // format 0: one track
  AppendBigEndian(file, 1, 2);
  AppendBigEndian(file, kMidiTicksPerQuarter, 2);
  file += "MTrk";
  AppendBigEndian(file, track.size(), 4);
  file += track;
  return file;
}

MidiFileWriter::MidiFileWriter(const OutputTarget& target) : target_(target) {}

void MidiFileWriter::Finish() {
  WriteOutput(target_, builder_.Bytes());
}

}  // namespace orbit
