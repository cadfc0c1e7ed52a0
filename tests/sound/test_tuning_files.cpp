#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "sound/tuning_files.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

using testing::TempFolder;

constexpr const char* kJustChromatic =
    "! just.scl\nFive-limit just chromatic\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n"
    "8/5\n5/3\n9/5\n15/8\n2/1\n";
// Thirteen equal steps of 3/1; its keymap leaves keys from 100 up unmapped.
constexpr const char* kTritaveSteps =
    "Steps of the tritave\n13\n146.304231\n292.608462\n438.912693\n585.216923\n"
    "731.521154\n877.825385\n1024.129616\n1170.433847\n1316.738078\n1463.042308\n"
    "1609.346539\n1755.650770\n3/1\n";
constexpr const char* kTritaveMap = "0\n0\n99\n60\n60\n261.6255653005986\n13\n";

// A tunings folder like the one that ships.
class TuningFilesTest : public ::testing::Test {
 protected:
  TuningFilesTest() {
    shipped_.Write("just.scl", kJustChromatic);
    shipped_.Write("tritave.scl", kTritaveSteps);
    shipped_.Write("tritave.kbm", kTritaveMap);
    shipped_.Write("notes.txt", "not a tuning");
  }

  std::optional<RunTuning> Read(const TuningRequest& request) const {
    return ReadRunTuning(request, shipped_.path().string());
  }
  std::string Refusal(const TuningRequest& request) const {
    return ErrorText<TuningError>([&] { Read(request); });
  }

  TempFolder shipped_;
  TempFolder own_;
};

TEST_F(TuningFilesTest, ListsTheScalesThatShipByName) {
  const std::vector<ShippedTuning> tunings = ListTunings(shipped_.path().string());
  ASSERT_EQ(tunings.size(), 2u);
  EXPECT_EQ(tunings[0].name, "just");
  EXPECT_EQ(tunings[0].description, "Five-limit just chromatic");
  EXPECT_FALSE(tunings[0].has_keymap);
  EXPECT_EQ(tunings[1].name, "tritave");
  EXPECT_TRUE(tunings[1].has_keymap);
  // One without a keymap, alone: a missing keymap is no error of the folder.
  TempFolder lone;
  lone.Write("lone.scl", kJustChromatic);
  ASSERT_EQ(ListTunings(lone.path().string()).size(), 1u);
  EXPECT_EQ(ErrorText<std::runtime_error>([] { ListTunings("/nonexistent/tunings"); }),
            "cannot read the tunings that ship in \"/nonexistent/tunings\": No such file or "
            "directory");
}

// A name finds the shipped scale and the keymap beside it; a path (a / or
// the .scl ending) is a file of the user's, whose keymap comes only from
// --keymap.
TEST_F(TuningFilesTest, FindsATuningByNameOrByPath) {
  EXPECT_FALSE(Read({}));

  const std::optional<RunTuning> just = Read({"just", std::nullopt, std::nullopt});
  ASSERT_TRUE(just);
  EXPECT_EQ(just->description, "Five-limit just chromatic");
  EXPECT_DOUBLE_EQ(just->notes[25], static_cast<double>(kMiddleCHz));           // key 60, degree 0
  EXPECT_NEAR(just->notes[32], static_cast<double>(kMiddleCHz) * 3 / 2, 1e-9);  // key 67

  // The shipped keymap leaves keys from 100 up (notes from 65 up) unmapped.
  const std::optional<RunTuning> tritave = Read({"tritave", std::nullopt, std::nullopt});
  ASSERT_TRUE(tritave);
  EXPECT_NEAR(tritave->notes[64], static_cast<double>(kMiddleCHz) * 27, 1e-9);  // key 99
  EXPECT_EQ(tritave->notes[65], 0);
  // --keymap replaces it.
  const std::string lower = own_.Write("lower.kbm", "0\n0\n110\n60\n60\n200.5\n13\n");
  const std::optional<RunTuning> remapped = Read({"tritave", lower, std::nullopt});
  ASSERT_TRUE(remapped);
  EXPECT_DOUBLE_EQ(remapped->notes[25], 200.5);
  EXPECT_GT(remapped->notes[75], 0);
  EXPECT_EQ(remapped->notes[76], 0);

  const std::string own = own_.Write("mine.scl", kJustChromatic);
  const std::optional<RunTuning> by_path = Read({own, std::nullopt, std::nullopt});
  ASSERT_TRUE(by_path);
  EXPECT_EQ(by_path->notes, just->notes);
  // Pitches for the voice: every mapped note's, no zeros.
  EXPECT_EQ(by_path->Pitches().size(), static_cast<size_t>(kHighestNote));
  EXPECT_EQ(tritave->Pitches().size(), 64u);
}

TEST_F(TuningFilesTest, A4AloneIsTwelveEqualSemitones) {
  const std::optional<RunTuning> a432 = Read({std::nullopt, std::nullopt, "432"});
  ASSERT_TRUE(a432);
  EXPECT_DOUBLE_EQ(a432->notes[34], 432.0);
  EXPECT_NEAR(a432->notes[46], 864.0, 1e-9);
  EXPECT_EQ(a432->description, "12 equal semitones, A4 = 432 Hz");
  const std::optional<RunTuning> baroque = Read({"just", std::nullopt, "415.3"});
  ASSERT_TRUE(baroque);
  EXPECT_NEAR(baroque->notes[34], 415.3, 1e-9);
}

// Everything a user must mend, as the program refuses it (status 2).
TEST_F(TuningFilesTest, RefusesWhatTheUserMustMend) {
  const std::string bad_scale = own_.Write("bad.scl", "desc\n3\n100.0\n200.0\n");
  const std::string past = own_.Write("past.kbm", "2\n0\n127\n60\n60\n440\n12\n0\n13\n");
  struct Case {
    TuningRequest request;
    std::string message;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, "abc"},
       "--a4: needs a frequency in Hz above 0, such as 432 or 415.3, not \"abc\""},
      {{std::nullopt, std::nullopt, "0"},
       "--a4: needs a frequency in Hz above 0, such as 432 or 415.3, not \"0\""},
      {{std::nullopt, std::nullopt, "-440"},
       "--a4: needs a frequency in Hz above 0, such as 432 or 415.3, not \"-440\""},
      {{std::nullopt, std::nullopt, "4e2"},
       "--a4: needs a frequency in Hz above 0, such as 432 or 415.3, not \"4e2\""},
      {{std::nullopt, std::nullopt, "440 Hz"},
       "--a4: needs a frequency in Hz above 0, such as 432 or 415.3, not \"440 Hz\""},
      {{std::nullopt, std::nullopt, "5000"},
       "--a4 5000: note 59 (MIDI key 94) would sound at 21189.26 Hz, above the 20000 Hz the tone "
       "can play"},
      {{std::nullopt, past, std::nullopt},
       "--keymap: maps keys to the degrees of a scale: give the scale with --tuning"},
      {{"pythagorean", std::nullopt, std::nullopt},
       "--tuning: no tuning named \"pythagorean\" ships with orbit-music (there are: just, "
       "tritave); a Scala file needs the .scl ending or a / in its name"},
      {{bad_scale, std::nullopt, std::nullopt},
       bad_scale + ":4: ends after 2 of the 3 degrees it counts"},
      {{"just", past, std::nullopt}, past + ":9: degree 13 is past the 12 degrees of just.scl"},
      {{"tritave", std::nullopt, "6000"},
       "tritave.scl:13: note 49 (MIDI key 84) would sound at 21314.53 Hz, above the 20000 Hz the "
       "tone can play"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal(c.request), c.message);
  }
}

TEST_F(TuningFilesTest, AFileThatCannotBeReadIsNamed) {
  const std::string missing = own_.File("missing.scl");
  EXPECT_EQ(ErrorText<std::runtime_error>([&] {
              Read({missing, std::nullopt, std::nullopt});
            }),
            "cannot read the tuning \"" + missing + "\": No such file or directory");
  const std::string folder = own_.File("folder.scl");
  std::filesystem::create_directories(folder);
  EXPECT_EQ(ErrorText<std::runtime_error>([&] {
              Read({folder, std::nullopt, std::nullopt});
            }),
            "cannot read the tuning \"" + folder + "\": it is a folder");
  const std::string no_map = own_.File("none.kbm");
  EXPECT_EQ(ErrorText<std::runtime_error>([&] {
              Read({"just", no_map, std::nullopt});
            }),
            "cannot read the keymap \"" + no_map + "\": No such file or directory");
}

// Scala files are often Latin-1; the window's title wants UTF-8.
TEST_F(TuningFilesTest, ADescriptionInLatin1BecomesUtf8) {
  const std::string latin1 = own_.Write("latin1.scl", "Gamme de Ptol\xE9m\xE9\x65\n1\n100.0\n");
  EXPECT_EQ(Read({latin1, std::nullopt, std::nullopt})->description,
            "Gamme de Ptol\xC3\xA9m\xC3\xA9\x65");
  const std::string utf8 = own_.Write("utf8.scl", "Gamme de Ptol\xC3\xA9m\xC3\xA9\x65\n1\n100.0\n");
  EXPECT_EQ(Read({utf8, std::nullopt, std::nullopt})->description,
            "Gamme de Ptol\xC3\xA9m\xC3\xA9\x65");
}

TEST_F(TuningFilesTest, MidiRefusesANoteBeyondTheBendOfKey127) {
  // With A4 at 830 Hz, note 84 (key 119) sounds at 14906 Hz.
  const std::optional<RunTuning> high = Read({std::nullopt, std::nullopt, "830"});
  ASSERT_TRUE(high);
  EXPECT_EQ(ErrorText<TuningError>([&] { CheckMidiReach(*high, "--midi"); }),
            "--a4 830: note 84 (MIDI key 119) would sound at 14906.30 Hz, above the 14079.80 Hz "
            "that MIDI reaches (key 127 bent up 2 semitones): --midi cannot carry it");
  const std::optional<RunTuning> fits = Read({std::nullopt, std::nullopt, "780"});
  ASSERT_TRUE(fits);
  EXPECT_EQ(ErrorText<TuningError>([&] { CheckMidiReach(*fits, "--midi-out"); }), "no error");
}

}  // namespace
}  // namespace orbit
