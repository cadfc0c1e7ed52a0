#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/console_error.h"
#include "console/music_player.h"
#include "output/midi_file.h"
#include "platform/headless/headless_platform.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

namespace fs = std::filesystem;
using TempDir = testing::TempFolder;
using testing::ReadFile;

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char byte : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

std::string Raw(std::initializer_list<int> bytes) {
  std::string out;
  for (int byte : bytes) out.push_back(static_cast<char>(byte));
  return out;
}

// The true time of a moment on the player's timeline, in microseconds.
long double TrueMicros(uint64_t units) {
  return static_cast<long double>(units) * kUnitNumerator * 1e6L / kUnitDenominator;
}

// What a reader of the file sees: every event with its absolute tick and the
// time the reader gives it, from the deltas and the integer tempo events alone.
struct ReadEvent {
  uint64_t tick = 0;
  long double reader_us = 0;
  uint8_t status = 0;     // 0xFF for a meta event
  uint8_t meta_type = 0;  // for a meta event
  std::string data;       // the data bytes, or the meta event's contents
};

struct ReadMidi {
  uint16_t format = 0;
  uint16_t tracks = 0;
  uint16_t ticks_per_quarter = 0;
  std::vector<ReadEvent> events;
};

class ByteReader {
 public:
  explicit ByteReader(const std::string& bytes) : bytes_(bytes) {}
  bool AtEnd() const { return pos_ >= bytes_.size(); }
  size_t pos() const { return pos_; }
  uint8_t Byte() {
    if (AtEnd()) throw std::runtime_error("file ends early");
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  uint32_t BigEndian(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | Byte();
    return value;
  }
  std::string Take(size_t count) {
    if (bytes_.size() - pos_ < count) throw std::runtime_error("file ends early");
    std::string out = bytes_.substr(pos_, count);
    pos_ += count;
    return out;
  }
  uint32_t VarLen() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const uint8_t byte = Byte();
      value = (value << 7) | (byte & 0x7F);
      if ((byte & 0x80) == 0) return value;
    }
    throw std::runtime_error("a variable-length number runs past four bytes");
  }

 private:
  const std::string& bytes_;
  size_t pos_ = 0;
};

// A strict reader of what the builder writes: one track, no running status.
// Throws std::runtime_error on anything malformed.
ReadMidi ParseMidi(const std::string& bytes) {
  ByteReader in(bytes);
  ReadMidi midi;
  if (in.Take(4) != "MThd" || in.BigEndian(4) != 6) throw std::runtime_error("bad header");
  midi.format = static_cast<uint16_t>(in.BigEndian(2));
  midi.tracks = static_cast<uint16_t>(in.BigEndian(2));
  midi.ticks_per_quarter = static_cast<uint16_t>(in.BigEndian(2));
  if (midi.ticks_per_quarter == 0 || (midi.ticks_per_quarter & 0x8000)) {
    throw std::runtime_error("bad division");
  }
  if (in.Take(4) != "MTrk") throw std::runtime_error("no track");
  const uint32_t length = in.BigEndian(4);
  if (bytes.size() - in.pos() != length) throw std::runtime_error("track length is wrong");
  uint64_t tick = 0;
  uint32_t micros_per_quarter = 500000;  // until the first tempo event
  long double reader_us_x_ppq = 0;       // exact: integer steps below 2^64
  bool ended = false;
  while (!in.AtEnd()) {
    if (ended) throw std::runtime_error("events after the end of track");
    const uint32_t delta = in.VarLen();
    tick += delta;
    reader_us_x_ppq += static_cast<long double>(delta) * micros_per_quarter;
    ReadEvent event;
    event.tick = tick;
    event.reader_us = reader_us_x_ppq / midi.ticks_per_quarter;
    event.status = in.Byte();
    if (event.status == 0xFF) {
      event.meta_type = in.Byte();
      event.data = in.Take(in.VarLen());
      if (event.meta_type == 0x51) {
        if (event.data.size() != 3) throw std::runtime_error("bad tempo event");
        micros_per_quarter = (static_cast<uint32_t>(static_cast<uint8_t>(event.data[0])) << 16) |
                             (static_cast<uint32_t>(static_cast<uint8_t>(event.data[1])) << 8) |
                             static_cast<uint8_t>(event.data[2]);
      }
      if (event.meta_type == 0x2F) ended = true;
    } else if ((event.status & 0xF0) == 0x80 || (event.status & 0xF0) == 0x90) {
      event.data = in.Take(2);
    } else if ((event.status & 0xF0) == 0xC0) {
      event.data = in.Take(1);
    } else {
      throw std::runtime_error("unexpected status byte " + std::to_string(event.status));
    }
    midi.events.push_back(event);
  }
  if (!ended) throw std::runtime_error("no end of track");
  return midi;
}

bool IsTempo(const ReadEvent& event) {
  return event.status == 0xFF && event.meta_type == 0x51;
}

uint32_t TempoOf(const ReadEvent& event) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(event.data[0])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(event.data[1])) << 8) |
         static_cast<uint8_t>(event.data[2]);
}

std::vector<std::pair<uint64_t, uint32_t>> TempoEvents(const ReadMidi& midi) {
  std::vector<std::pair<uint64_t, uint32_t>> tempos;
  for (const ReadEvent& event : midi.events) {
    if (IsTempo(event)) tempos.emplace_back(event.tick, TempoOf(event));
  }
  return tempos;
}

// A note or rest as the player makes it; articulation 0 is normal, 1
// staccato, 2 legato.
NoteEvent PlayerNote(uint64_t start_units, int note, int tempo, int length, int articulation) {
  const uint32_t d = 96000u / static_cast<uint32_t>(tempo * length);
  NoteEvent event;
  event.start_units = start_units;
  event.note = static_cast<int16_t>(note);
  if (note == 0) {
    event.silence_units = d;
    return event;
  }
  event.freq_hz = MusicPlayer::NoteFrequency(note);
  switch (articulation) {
    case 0:  // normal
      event.sound_units = 7 * d / 8;
      break;
    case 1:  // staccato
      event.sound_units = 3 * d / 4;
      break;
    default:  // legato
      event.sound_units = d;
      break;
  }
  if (event.sound_units == 0) event.sound_units = 1;
  event.silence_units = d - event.sound_units;
  return event;
}

TEST(MidiVarLen, WritesSevenBitsAByteMostSignificantFirst) {
  const struct {
    uint32_t value;
    std::string bytes;
  } kCases[] = {
      {0, Raw({0x00})},
      {0x40, Raw({0x40})},
      {0x7F, Raw({0x7F})},
      {0x80, Raw({0x81, 0x00})},
      {0x2000, Raw({0xC0, 0x00})},
      {0x3FFF, Raw({0xFF, 0x7F})},
      {0x4000, Raw({0x81, 0x80, 0x00})},
      {0x100000, Raw({0xC0, 0x80, 0x00})},
      {0x1FFFFF, Raw({0xFF, 0xFF, 0x7F})},
      {0x200000, Raw({0x81, 0x80, 0x80, 0x00})},
      {0x08000000, Raw({0xC0, 0x80, 0x80, 0x00})},
      {0x0FFFFFFF, Raw({0xFF, 0xFF, 0xFF, 0x7F})},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Hex(MidiVarLen(c.value)), Hex(c.bytes)) << "value " << c.value;
  }
  EXPECT_THROW(MidiVarLen(0x10000000), std::out_of_range);
}

TEST(MidiMicrosPerQuarter, RoundsSixtyMillionOverTheTempoToTheNearest) {
  const struct {
    int tempo_bpm;
    uint32_t micros;
  } kCases[] = {
      {120, 500000}, {40, 1500000}, {250, 240000}, {32, 1875000}, {70, 857143},  // 857142.86
      {110, 545455},                                                             // 545454.55
      {130, 461538},                                                             // 461538.46
      {140, 428571},                                                             // 428571.43
      {255, 235294},                                                             // 235294.12
      {4, 15000000}, {60000000, 1},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MidiMicrosPerQuarter(c.tempo_bpm), c.micros) << "tempo " << c.tempo_bpm;
  }
  for (int tempo : {-5, 0, 3, 120000001}) {
    EXPECT_THROW(MidiMicrosPerQuarter(tempo), std::out_of_range) << "tempo " << tempo;
  }
}

// Expected ticks worked out with exact fractions: true time u * 3072e6 /
// 1193180 us, minus the reader's time of the latest change, over a tick of
// micros_per_quarter / 1920 us, rounded to the nearest.
TEST(MidiTickClock, PlacesEachMomentOnTheNearestTickOfTheReadersTime) {
  struct Change {
    uint32_t micros_per_quarter;
    uint64_t at_units;
    uint64_t expected_tick;
  };
  const struct {
    const char* what;
    uint32_t initial_micros;
    std::vector<Change> changes;
    uint64_t units;
    uint64_t expected_tick;
  } kCases[] = {
      {"start", 500000, {}, 0, 0},
      {"one unit at 120", 500000, {}, 1, 10},       // 2574.6 us over 260.4 us ticks: 9.89
      {"a quarter at 120", 500000, {}, 200, 1977},  // 1977.32
      {"a note's end at 120", 500000, {}, 175, 1730},
      {"an hour at 120", 500000, {}, 1398258, 13824002},
      {"a quarter at 32", 1875000, {}, 200, 527},
      {"3000 units at 32", 1875000, {}, 3000, 7909},
      {"one unit at 255", 235294, {}, 1, 21},
      {"five units at 255", 235294, {}, 5, 105},
      // The change's tick 1977 is read at 514843.75 us, 82.95 us before the
      // true time: 0.68 of a new tick, so the same moment is one tick on.
      {"at a change to 255", 500000, {{235294, 200, 1977}}, 200, 1978},
      {"after a change to 255", 500000, {{235294, 200, 1977}}, 1000, 18785},
      {"after two changes", 500000, {{235294, 200, 1977}, {1875000, 1000, 18785}}, 3000, 24058},
      // Tick 3 is read 355 us after the true time of unit 1, more than half
      // a tick of the new tempo: nothing can come before the change.
      {"before the change's reading", 1875000, {{235294, 1, 3}}, 1, 3},
  };
  for (const auto& c : kCases) {
    MidiTickClock clock(c.initial_micros);
    for (const Change& change : c.changes) {
      EXPECT_EQ(clock.ChangeTempo(change.micros_per_quarter, change.at_units), change.expected_tick)
          << c.what;
    }
    EXPECT_EQ(clock.TickAt(c.units), c.expected_tick) << c.what;
  }
}

TEST(MidiFileBuilder, WritesOneNoteAsAFormatZeroFile) {
  MidiFileBuilder builder;
  builder.OnTempo(120, 0);                       // the tempo in force: no second tempo event
  builder.OnNote(PlayerNote(0, 34, 120, 4, 0));  // A 440, 175 + 25 units
  const std::string expected =
      Raw({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x07, 0x80}) +
      Raw({'M', 'T', 'r', 'k', 0, 0, 0, 39}) +
      Raw({0x00, 0xFF, 0x03, 11, 'o', 'r', 'b', 'i', 't', '-', 'm', 'u', 's', 'i', 'c'}) +
      Raw({0x00, 0xC0, 80}) +                         // square lead
      Raw({0x00, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20}) +  // 500000 us a quarter
      Raw({0x00, 0x90, 69, 100}) +                    // note-on at 0
      Raw({0x8D, 0x42, 0x80, 69, 64}) +               // note-off at tick 1730
      Raw({0x81, 0x77, 0xFF, 0x2F, 0x00});            // end of track at 1977, after the silence
  EXPECT_EQ(Hex(builder.Bytes()), Hex(expected));
}

// What the builder is told, in order.
struct Step {
  enum Kind { kTempo, kNote, kRest } kind;
  int value;  // tempo or note
  uint64_t units;
};

TEST(MidiFileBuilder, WritesATempoEventOnlyWhereTheTempoChanges) {
  // Notes are quarters at tempo 120 (200 units); ticks at 120 are
  // units * 1920 * 3072e6 / 1193180 / 500000 rounded, 1977 at 200; from a change
  // to 150 (400000 us) at 200, unit 400 is tick 1977 + 2472 (2471.65).
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::pair<uint64_t, uint32_t>> tempos;
  } kCases[] = {
      {"no T command", {{Step::kNote, 1, 0}}, {{0, 500000}}},
      {"nothing at all", {}, {{0, 500000}}},
      {"T150 first", {{Step::kTempo, 150, 0}, {Step::kNote, 1, 0}}, {{0, 400000}}},
      {"T150 T120 first", {{Step::kTempo, 150, 0}, {Step::kTempo, 120, 0}}, {{0, 500000}}},
      {"a change and its repeats",
       {{Step::kNote, 1, 0},
        {Step::kTempo, 150, 200},
        {Step::kTempo, 150, 200},
        {Step::kNote, 2, 200},
        {Step::kTempo, 150, 400},
        {Step::kNote, 3, 400}},
       {{0, 500000}, {1977, 400000}}},
      {"a change taken back at once",
       {{Step::kNote, 1, 0},
        {Step::kTempo, 150, 200},
        {Step::kTempo, 120, 200},
        {Step::kNote, 2, 200}},
       {{0, 500000}}},
      {"the last of several at one moment",
       {{Step::kNote, 1, 0},
        {Step::kTempo, 90, 200},
        {Step::kTempo, 200, 200},
        {Step::kTempo, 150, 200},
        {Step::kNote, 2, 200}},
       {{0, 500000}, {1977, 400000}}},
      {"a change after a rest",
       {{Step::kNote, 1, 0},
        {Step::kRest, 0, 200},
        {Step::kTempo, 150, 400},
        {Step::kNote, 2, 400}},
       {{0, 500000}, {3955, 400000}}},
      {"a change back at the end",
       {{Step::kNote, 1, 0},
        {Step::kTempo, 150, 200},
        {Step::kNote, 2, 200},
        {Step::kTempo, 120, 400}},
       {{0, 500000}, {1977, 400000}, {4449, 500000}}},
  };
  for (const auto& c : kCases) {
    MidiFileBuilder builder;
    int tempo = 120;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kTempo:
          tempo = step.value;
          builder.OnTempo(step.value, step.units);
          break;
        case Step::kNote:
        case Step::kRest:
          builder.OnNote(PlayerNote(step.units, step.value, tempo, 4, 0));
          break;
      }
    }
    ReadMidi midi;
    ASSERT_NO_THROW(midi = ParseMidi(builder.Bytes())) << c.what;
    EXPECT_EQ(TempoEvents(midi), c.tempos) << c.what;
  }
}

TEST(MidiFileBuilder, EndsEachNoteWhereItsSoundEndsAndLetsRestsPassAsTime) {
  MidiFileBuilder builder;
  // Legato quarters of the same pitch at 120 (200 units each), a rest, the
  // lowest and highest notes, a note past MIDI's range and a closing rest.
  builder.OnNote(PlayerNote(0, 34, 120, 4, 2));
  builder.OnNote(PlayerNote(200, 34, 120, 4, 2));
  builder.OnNote(PlayerNote(400, 0, 120, 4, 0));
  builder.OnNote(PlayerNote(600, 1, 120, 4, 1));   // staccato: 150 + 50
  builder.OnNote(PlayerNote(800, 84, 120, 4, 0));  // 175 + 25
  builder.OnNote(PlayerNote(1000, 93, 120, 4, 0));
  builder.OnNote(PlayerNote(1200, 0, 120, 4, 0));
  const ReadMidi midi = ParseMidi(builder.Bytes());
  EXPECT_EQ(midi.format, 0);
  EXPECT_EQ(midi.tracks, 1);
  EXPECT_EQ(midi.ticks_per_quarter, kMidiTicksPerQuarter);

  struct Expected {
    uint8_t status;
    int key;
    uint64_t units;
  };
  const Expected kNotes[] = {
      {0x90, 69, 0},   {0x80, 69, 200},  // the first note ends before the second starts
      {0x90, 69, 200}, {0x80, 69, 400},  {0x90, 36, 600},
      {0x80, 36, 750}, {0x90, 119, 800}, {0x80, 119, 975},
  };
  std::vector<ReadEvent> notes;
  for (const ReadEvent& event : midi.events) {
    if (event.status == 0x80 || event.status == 0x90) notes.push_back(event);
  }
  ASSERT_EQ(notes.size(), std::size(kNotes));
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].status, kNotes[i].status) << "event " << i;
    EXPECT_EQ(static_cast<uint8_t>(notes[i].data[0]), kNotes[i].key) << "event " << i;
    EXPECT_NEAR(static_cast<double>(notes[i].reader_us),
                static_cast<double>(TrueMicros(kNotes[i].units)), 1000.0)
        << "event " << i;
  }
  // The track lasts until the closing rest is over.
  EXPECT_EQ(midi.events.back().meta_type, 0x2F);
  EXPECT_NEAR(static_cast<double>(midi.events.back().reader_us),
              static_cast<double>(TrueMicros(1400)), 1000.0);
}

TEST(MidiFileBuilder, BridgesAGapLongerThanOneDeltaHolds) {
  // At tempo 255 a tick is 122.5 us: 13,000,000 units (9.3 hours) are 273
  // million ticks, past the 268 million one delta can hold.
  MidiFileBuilder builder(255);
  builder.OnNote(PlayerNote(13'000'000, 34, 255, 4, 0));
  const ReadMidi midi = ParseMidi(builder.Bytes());
  ASSERT_GE(midi.events.size(), 2u);
  const ReadEvent& last_note = midi.events[midi.events.size() - 2];
  ASSERT_EQ(last_note.status, 0x80);
  const NoteEvent note = PlayerNote(13'000'000, 34, 255, 4, 0);
  EXPECT_NEAR(static_cast<double>(last_note.reader_us),
              static_cast<double>(TrueMicros(note.start_units + note.sound_units)), 1000.0);
  EXPECT_GT(last_note.tick, uint64_t{0x0FFFFFFF});
}

// An hour and more of the player's music: random notes, lengths and
// articulations, and a tempo change every fourth note on average, to random
// tempos over the player's whole range (repeats included). Every event a
// reader finds must be within 1 ms of its true time.
TEST(MidiFileBuilder, KeepsEveryEventWithinAMillisecondOverAnHourOfTempoChanges) {
  struct Expected {
    uint8_t status;
    uint32_t value;  // key or microseconds per quarter
    uint64_t units;
  };
  constexpr uint64_t kHourUnits = 3600 * kUnitDenominator / kUnitNumerator;
  constexpr int kLengths[] = {1, 2, 4, 8, 16, 32, 64};
  std::mt19937 random(20240611);
  MidiFileBuilder builder;
  std::vector<Expected> expected;
  expected.push_back({0xFF, 500000, 0});
  int tempo = 120;
  uint64_t units = 0;
  size_t tempo_changes = 0;
  while (units < kHourUnits + 10000) {
    if (random() % 4 == 0) {
      const int new_tempo = 32 + static_cast<int>(random() % 224);
      builder.OnTempo(new_tempo, units);
      if (new_tempo != tempo) {
        expected.push_back({0xFF, MidiMicrosPerQuarter(new_tempo), units});
        ++tempo_changes;
      }
      tempo = new_tempo;
    }
    const int length = kLengths[random() % std::size(kLengths)];
    const int note = static_cast<int>(random() % 85);
    const NoteEvent event = PlayerNote(units, note, tempo, length, static_cast<int>(random() % 3));
    builder.OnNote(event);
    if (note != 0) {
      const auto key = static_cast<uint32_t>(note + kMidiNoteOffset);
      expected.push_back({0x90, key, units});
      expected.push_back({0x80, key, units + event.sound_units});
    }
    units += event.sound_units + event.silence_units;
  }
  expected.push_back({0x2F, 0, units});
  ASSERT_GT(tempo_changes, 1000u);

  const ReadMidi midi = ParseMidi(builder.Bytes());
  std::vector<const ReadEvent*> timed;
  for (const ReadEvent& event : midi.events) {
    if (event.status == 0x80 || event.status == 0x90 || IsTempo(event) ||
        (event.status == 0xFF && event.meta_type == 0x2F)) {
      timed.push_back(&event);
    }
  }
  ASSERT_EQ(timed.size(), expected.size());
  long double max_error_us = 0;
  size_t worst = 0;
  for (size_t i = 0; i < timed.size(); ++i) {
    const ReadEvent& got = *timed[i];
    const Expected& want = expected[i];
    if (want.status == 0xFF) {
      ASSERT_TRUE(IsTempo(got)) << "event " << i;
      ASSERT_EQ(TempoOf(got), want.value) << "event " << i;
    } else if (want.status == 0x2F) {
      ASSERT_EQ(got.meta_type, 0x2F) << "event " << i;
    } else {
      ASSERT_EQ(got.status, want.status) << "event " << i;
      ASSERT_EQ(static_cast<uint8_t>(got.data[0]), want.value) << "event " << i;
    }
    const long double error_us = std::fabs(got.reader_us - TrueMicros(want.units));
    if (error_us > max_error_us) {
      max_error_us = error_us;
      worst = i;
    }
  }
  std::cout << "max error " << static_cast<double>(max_error_us) / 1000 << " ms over "
            << timed.size() << " events, " << static_cast<double>(TrueMicros(units)) / 1e6
            << " s and " << tempo_changes << " tempo changes\n";
  EXPECT_LT(max_error_us, 1000.0L) << "worst at event " << worst;
}

TEST(MidiFileWriter, WritesTheBuiltBytesOnFinishAndNothingBefore) {
  TempDir dir;
  const std::string path = dir.File("out.mid");
  MidiFileWriter writer(path);
  EXPECT_TRUE(dir.Names().empty());
  writer.OnTempo(150, 0);
  writer.OnNote(PlayerNote(0, 34, 150, 8, 0));
  EXPECT_TRUE(dir.Names().empty());
  writer.Finish();
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.mid"});
  EXPECT_EQ(Hex(ReadFile(path)), Hex(writer.builder().Bytes()));
}

TEST(MidiFileWriter, NamesThePathItCannotWrite) {
  TempDir dir;
  const std::string missing = dir.File("no-such-folder/out.mid");
  EXPECT_NE(ErrorText<std::runtime_error>([&] { MidiFileWriter writer(missing); }).find(missing),
            std::string::npos);

  // The folder goes away during the run: Finish fails and leaves nothing.
  const fs::path folder = dir.path() / "gone";
  fs::create_directories(folder);
  const std::string path = (folder / "out.mid").string();
  MidiFileWriter writer(path);
  fs::remove_all(folder);
  EXPECT_NE(ErrorText<std::runtime_error>([&] { writer.Finish(); }).find(path), std::string::npos);
  EXPECT_TRUE(dir.Names().empty());
}

class TempoLog : public MusicListener {
 public:
  void OnTempo(int tempo_bpm, uint64_t at_units) override {
    calls.emplace_back(tempo_bpm, at_units);
  }
  std::vector<std::pair<int, uint64_t>> calls;
};

TEST(MusicPlayerTempo, ReportsEveryAcceptedTCommandWhereTheTimelineIs) {
  const struct {
    const char* music;
    std::vector<std::pair<int, uint64_t>> calls;
  } kCases[] = {
      {"T150", {{150, 0}}},
      // An eighth at 150 is 80 units; a repeat is reported too.
      {"T150 L8 N1 T150 N0 t90", {{150, 0}, {150, 80}, {90, 160}}},
      {"T288", {{32, 0}}},  // the low byte
      {"T20", {}},          // rejected
      {"T200 N1 T31 T100", {{200, 0}}},
  };
  for (const auto& c : kCases) {
    HeadlessPlatform platform({}, 0);
    MusicPlayer player(platform);
    TempoLog log;
    player.AddListener(&log);
    try {
      player.PlayMusic(c.music);
    } catch (const ConsoleError&) {
    }
    EXPECT_EQ(log.calls, c.calls) << c.music;
  }
}

}  // namespace
}  // namespace orbit
