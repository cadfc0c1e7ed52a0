// Choosing a voice by General MIDI number or name or by the SoundFont's own
// names, on a SoundFont's preset list made up for the purpose (no FluidSynth),
// and the default SoundFont and the message for one that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/default_soundfont.h"
#include "sound/gm_names.h"
#include "tests/support/error_text.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

// A SoundFont that names some voices its own way, lacks some, and has a
// bank of variations.
std::vector<GmPreset> Presets() {
  std::vector<GmPreset> presets;
  for (int number = 1; number <= 128; ++number) {
    if (number == 60) continue;  // no muted trumpet
    presets.push_back({number, std::string(GmProgramName(number)), 0});
  }
  auto rename = [&](int number, const char* name) {
    for (GmPreset& preset : presets) {
      if (preset.number == number) preset.name = name;
    }
  };
  rename(1, "Piano 1");
  rename(2, "Piano 2");
  rename(11, "MusicBox");
  rename(49, "Strings CLP");
  rename(65, "SopSax (TB) v2.3");
  presets.push_back({5, "Detuned EP 1", 8});
  presets.push_back({17, "Detuned Organ", 8});
  return presets;
}

TEST(ChooseVoice, TakesNumbersAndTheStandardAndTheSoundfontsNames) {
  const struct {
    const char* selector;
    int bank;
    int number;
    size_t also;  // how many others fit as well
  } kCases[] = {
      {"13", 0, 13, 0},
      {"081", 0, 81, 0},
      {"acoustic grand piano", 0, 1, 0},  // General MIDI's name for "Piano 1"
      {"Piano 1", 0, 1, 0},               // the SoundFont's
      {"music box", 0, 11, 0},            // blanks and case aside: "MusicBox"
      {"MUSICBOX", 0, 11, 0},
      {"honky tonk", 0, 4, 0},        // "Honky-tonk Piano": punctuation aside
      {"string ensemble", 0, 49, 1},  // 1 and 2
      {"strings clp", 0, 49, 0},
      {"piano", 0, 1, 5},  // General MIDI's 1-6 (two of them the SoundFont's "Piano 1" and "2")
      {"bass", 0, 33, 8},  // whole words: not the bassoon
      {"bassoo", 0, 71, 0},
      {"2.3", 0, 65, 0},        // "v2.3": inside a word
      {"detuned ep", 8, 5, 0},  // a SoundFont's own name in another bank
      {"organ", 0, 17, 5},      // 17-21, then bank 8
      {"lead 1 (square)", 0, 81, 0},
  };
  const std::vector<GmPreset> presets = Presets();
  for (const auto& c : kCases) {
    const VoiceChoice choice = ChooseVoice(presets, c.selector);
    EXPECT_EQ(choice.preset.bank, c.bank) << c.selector;
    EXPECT_EQ(choice.preset.number, c.number) << c.selector;
    EXPECT_EQ(choice.also.size(), c.also) << c.selector;
  }
}

TEST(ChooseVoice, SaysWhatPlaysAndWhatElseAnAmbiguousNameFits) {
  const std::vector<GmPreset> presets = Presets();
  EXPECT_EQ(ChooseVoice(presets, "marimba").Note(), "voice 13 Marimba");
  EXPECT_EQ(ChooseVoice(presets, "1").Note(),
            "voice 1 Acoustic Grand Piano (the SoundFont's \"Piano 1\")");
  EXPECT_EQ(ChooseVoice(presets, "string ensemble").Note(),
            "\"string ensemble\" fits 2 voices; playing 49 String Ensemble 1 (the SoundFont's "
            "\"Strings CLP\"); for another give its number: 50 String Ensemble 2");
  EXPECT_EQ(ChooseVoice(presets, "detuned ep").Note(), "voice 8:5 Detuned EP 1");
  const std::string many = ChooseVoice(presets, "e").Note();
  EXPECT_NE(many.find("orbit-music --voices lists them all"), std::string::npos) << many;
}

TEST(ChooseVoice, RefusesWhatFitsNothingNamingTheSelector) {
  const std::vector<GmPreset> presets = Presets();
  for (const std::string selector : {"0", "129", "1000", "-5", "+3", "", "  ", "zither", "60"}) {
    const std::string error =
        ErrorText<std::invalid_argument>([&] { ChooseVoice(presets, selector); });
    EXPECT_NE(error.find("\"" + selector + "\""), std::string::npos) << error;
  }
  EXPECT_NE(
      ErrorText<std::invalid_argument>([&] { ChooseVoice(presets, "60"); }).find("Muted Trumpet"),
      std::string::npos);
}

TEST(DefaultSoundfont, FollowsDebiansConfiguredDefaultBeforeFallingBack) {
  const struct {
    std::vector<std::string> present;
    const char* chosen;
  } kCases[] = {
      {{"sf2/TimGM6mb.sf2", "sf2/default-GM.sf2"}, "sf2/default-GM.sf2"},
      // Debian keeps the .sf3 default among the .sf3 files (MuseScore's
      // SoundFonts provide only that one).
      {{"sf2/TimGM6mb.sf2", "sf3/default-GM.sf3"}, "sf3/default-GM.sf3"},
      {{"sf3/default-GM.sf3", "sf2/default-GM.sf2"}, "sf2/default-GM.sf2"},
      {{"sf2/default-GM.sf3", "sf2/TimGM6mb.sf2"}, "sf2/TimGM6mb.sf2"},  // not where Debian puts it
      {{"sf2/FluidR3_GM.sf2", "sf2/TimGM6mb.sf2"}, "sf2/TimGM6mb.sf2"},
      {{"sf2/FluidR3_GM.sf2"}, "sf2/FluidR3_GM.sf2"},
      {{"sf2/other.sf2"}, "sf2/default-GM.sf2"},  // none: where one belongs
      {{}, "sf2/default-GM.sf2"},
  };
  for (const auto& c : kCases) {
    testing::TempFolder dir;
    for (const std::string& name : c.present) dir.Write(name, "RIFF");
    EXPECT_EQ(DefaultSoundfontPath(dir.path().string()), (dir.path() / c.chosen).string());
  }
  // A symlink, as the alternatives system makes it, counts; a dangling one not.
  testing::TempFolder dir;
  dir.Write("sf2/TimGM6mb.sf2", "RIFF");
  std::filesystem::create_directories(dir.path() / "sf3");
  std::filesystem::create_symlink(dir.path() / "sf2/TimGM6mb.sf2",
                                  dir.path() / "sf2/default-GM.sf2");
  std::filesystem::create_symlink(dir.path() / "sf3/gone.sf3", dir.path() / "sf3/default-GM.sf3");
  EXPECT_EQ(DefaultSoundfontPath(dir.path().string()),
            (dir.path() / "sf2/default-GM.sf2").string());
  std::filesystem::remove(dir.path() / "sf2/default-GM.sf2");
  EXPECT_EQ(DefaultSoundfontPath(dir.path().string()), (dir.path() / "sf2/TimGM6mb.sf2").string());
}

// The file a journal names for the default SoundFont: the one that played,
// through the alternatives' chain of links.
TEST(DefaultSoundfont, IsKeptAsTheFileItStandsFor) {
  namespace fs = std::filesystem;
  testing::TempFolder dir;
  const fs::path real = fs::canonical(dir.path());
  dir.Write("sf2/TimGM6mb.sf2", "RIFF");
  fs::create_directories(dir.path() / "etc");
  // default-GM.sf2 -> etc/default-GM.sf2 -> sf2/TimGM6mb.sf2, as Debian lays them out.
  fs::create_symlink(dir.path() / "sf2/TimGM6mb.sf2", dir.path() / "etc/default-GM.sf2");
  fs::create_symlink(dir.path() / "etc/default-GM.sf2", dir.path() / "sf2/default-GM.sf2");
  fs::create_symlink("TimGM6mb.sf2", dir.path() / "sf2/relative.sf2");
  fs::create_symlink(dir.path() / "sf2/gone.sf2", dir.path() / "sf2/dangling.sf2");
  const struct {
    const char* path;  // in the folder
    std::string file;  // "" for the path itself
  } kCases[] = {
      {"sf2/default-GM.sf2", (real / "sf2/TimGM6mb.sf2").string()},
      {"sf2/relative.sf2", (real / "sf2/TimGM6mb.sf2").string()},
      {"sf2/TimGM6mb.sf2", (real / "sf2/TimGM6mb.sf2").string()},
      {"sf2/dangling.sf2", ""},  // says it cannot be read, by the name that was looked for
      {"sf2/none.sf2", ""},
      {"sf2", ""},  // a folder is no SoundFont
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string path = (dir.path() / c.path).string();
    EXPECT_EQ(SoundfontFile(path), c.file.empty() ? path : c.file);
  }
}

TEST(DefaultSoundfont, OneMessageForASoundfontThatCannotBeRead) {
  testing::TempFolder dir;
  const std::string missing = (dir.path() / "none.sf2").string();
  EXPECT_FALSE(SoundfontProblem(dir.Write("here.sf2", "RIFF"), true));
  EXPECT_EQ(SoundfontProblem(missing, true),
            "cannot read the SoundFont \"" + missing + "\": No such file or directory");
  const std::optional<std::string> default_missing = SoundfontProblem(missing, false);
  ASSERT_TRUE(default_missing);
  EXPECT_EQ(
      default_missing->rfind("cannot read the SoundFont \"" + missing + "\": No such file", 0), 0u);
  EXPECT_NE(default_missing->find("timgm6mb-soundfont"), std::string::npos);
  EXPECT_NE(default_missing->find("--soundfont"), std::string::npos);
  EXPECT_NE(SoundfontProblem(dir.path().string(), true)->find("Is a directory"), std::string::npos);
}

}  // namespace
}  // namespace orbit
