// The SoundFont seen as a smaller file: FluidSynth, given the view written
// out as a file of its own, finds the same preset names and plays a preset's
// notes to the same samples as from the whole file; preset data that is not
// well formed makes no view.
#include <fluidsynth.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "sound/soundfont_view.h"
#include "tests/support/temp_folder.h"
#include "tests/support/voice_test_support.h"

namespace orbit {
namespace {

using TempDir = testing::TempFolder;

std::string ViewBytes(const SoundfontView& view) {
  std::string bytes(view.size(), '\0');
  EXPECT_TRUE(view.Read(0, bytes.data(), bytes.size()));
  return bytes;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A synthesiser as the voice sets one up (no reverb, chorus or threads),
// with one SoundFont loaded the ordinary way.
class Synth {
 public:
  explicit Synth(const std::string& path) {
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    fluid_settings_setnum(settings_, "synth.sample-rate", 48000.0);
    synth_ = new_fluid_synth(settings_);
    id_ = fluid_synth_sfload(synth_, path.c_str(), 1);
  }
  ~Synth() {
    delete_fluid_synth(synth_);
    delete_fluid_settings(settings_);
  }
  Synth(const Synth&) = delete;
  Synth& operator=(const Synth&) = delete;

  bool loaded() const { return id_ != FLUID_FAILED; }

  std::vector<std::tuple<int, int, std::string>> Presets() {
    std::vector<std::tuple<int, int, std::string>> presets;
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(synth_, id_);
    fluid_sfont_iteration_start(sfont);
    while (fluid_preset_t* preset = fluid_sfont_iteration_next(sfont)) {
      presets.emplace_back(fluid_preset_get_banknum(preset), fluid_preset_get_num(preset),
                           fluid_preset_get_name(preset));
    }
    return presets;
  }

  // A few notes over the keyboard, held and released, on bank:program.
  std::vector<float> Play(int bank, int program) {
    EXPECT_EQ(fluid_synth_program_select(synth_, 0, id_, static_cast<unsigned>(bank),
                                         static_cast<unsigned>(program)),
              FLUID_OK);
    std::vector<float> left(4096);
    std::vector<float> right(4096);
    std::vector<float> heard;
    for (const int key : {24, 48, 60, 61, 72, 96}) {
      fluid_synth_noteon(synth_, 0, key, 100);
      for (int block = 0; block < 6; ++block) {
        if (block == 3) fluid_synth_noteoff(synth_, 0, key);
        fluid_synth_write_float(synth_, 4096, left.data(), 0, 1, right.data(), 0, 1);
        heard.insert(heard.end(), left.begin(), left.end());
        heard.insert(heard.end(), right.begin(), right.end());
      }
    }
    return heard;
  }

 private:
  fluid_settings_t* settings_ = new_fluid_settings();
  fluid_synth_t* synth_ = nullptr;
  int id_ = FLUID_FAILED;
};

TEST(SoundfontView, TheNamesViewHoldsEveryPresetOfTheFile) {
  TempDir dir;
  const std::optional<SoundfontView> view = SoundfontView::Open(kTestSoundfont, -1);
  ASSERT_TRUE(view);
  const std::string bytes = ViewBytes(*view);
  EXPECT_LT(bytes.size(), FileBytes(kTestSoundfont).size());
  Synth names(dir.Write("names.sf2", bytes));
  Synth whole(kTestSoundfont);
  ASSERT_TRUE(names.loaded());
  ASSERT_TRUE(whole.loaded());
  const auto presets = whole.Presets();
  EXPECT_GE(presets.size(), 128u);
  EXPECT_EQ(names.Presets(), presets);
}

TEST(SoundfontView, APresetsViewPlaysItsNotesAsTheWholeFileDoes) {
  TempDir dir;
  // Struck, plucked, blown, sustained, a sound effect, and a drum kit.
  struct Case {
    int bank;
    int program;
  };
  for (const Case c : {Case{0, 0}, Case{0, 12}, Case{0, 24}, Case{0, 48}, Case{0, 73}, Case{0, 89},
                       Case{0, 101}, Case{0, 127}, Case{128, 0}}) {
    SCOPED_TRACE(std::to_string(c.bank) + ":" + std::to_string(c.program));
    const std::vector<int> records =
        SoundfontView::PresetRecords(kTestSoundfont, c.bank, c.program);
    ASSERT_EQ(records.size(), 1u);
    const std::optional<SoundfontView> view = SoundfontView::Open(kTestSoundfont, records[0]);
    ASSERT_TRUE(view);
    // Each on a fresh synthesiser: FluidSynth's voices keep something of
    // the notes they played.
    Synth whole(kTestSoundfont);
    Synth one(dir.Write("one.sf2", ViewBytes(*view)));
    ASSERT_TRUE(whole.loaded());
    ASSERT_TRUE(one.loaded());
    ASSERT_EQ(one.Presets().size(), 1u);
    EXPECT_EQ(std::get<0>(one.Presets()[0]), c.bank);
    EXPECT_EQ(std::get<1>(one.Presets()[0]), c.program);
    const std::vector<float> expected = whole.Play(c.bank, c.program);
    const std::vector<float> heard = one.Play(c.bank, c.program);
    ASSERT_EQ(heard.size(), expected.size());
    EXPECT_EQ(std::memcmp(heard.data(), expected.data(), heard.size() * sizeof(float)), 0);
    float loudest = 0;
    for (const float sample : heard) loudest = std::max(loudest, std::abs(sample));
    EXPECT_GT(loudest, 0.01f);  // the notes sound at all
  }
}

TEST(SoundfontView, ReadingPastTheEndFails) {
  const std::optional<SoundfontView> view = SoundfontView::Open(kTestSoundfont, -1);
  ASSERT_TRUE(view);
  char byte = 0;
  EXPECT_TRUE(view->Read(view->size() - 1, &byte, 1));
  EXPECT_FALSE(view->Read(view->size(), &byte, 1));
  EXPECT_FALSE(view->Read(view->size() - 1, &byte, 2));
}

TEST(SoundfontView, PresetDataThatIsNotWellFormedMakesNoView) {
  TempDir dir;
  const std::string file = FileBytes(kTestSoundfont);
  const size_t pdta = file.find("LIST", file.find("sdta"));
  ASSERT_NE(pdta, std::string::npos);
  const size_t phdr = file.find("phdr", pdta);
  const size_t pbag = file.find("pbag", pdta);
  const size_t pgen = file.find("pgen", pdta);
  ASSERT_NE(pgen, std::string::npos);
  const int marimba = SoundfontView::PresetRecords(kTestSoundfont, 0, 12).at(0);
  struct Case {
    const char* what;
    size_t at;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a chunk of the preset data missing", pbag, "pxag"},
      {"a preset header's zones past the bags", phdr + 8 + 38 * (marimba + 1) + 24, "\xff\xff"},
      {"a chunk of part of a record", phdr + 4, "\x25\x00\x00\x00"},
      {"a preset zone's instrument past the instruments", 0, ""},
      {"the file's length wrong", 4, "\xff\xff\xff\x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = file;
    if (c.bytes.empty()) {
      // Every instrument generator of the file names one too many.
      const uint32_t count = static_cast<unsigned char>(file[pgen + 4]) |
                             static_cast<unsigned char>(file[pgen + 5]) << 8 |
                             static_cast<unsigned char>(file[pgen + 6]) << 16;
      for (size_t g = pgen + 8; g < pgen + 8 + count; g += 4) {
        if (damaged[g] == 41 && damaged[g + 1] == 0) damaged[g + 2] = damaged[g + 3] = '\xff';
      }
    } else {
      damaged.replace(c.at, c.bytes.size(), c.bytes);
    }
    const std::string path = dir.Write("damaged.sf2", damaged);
    EXPECT_FALSE(SoundfontView::Open(path, marimba));
  }
}

}  // namespace
}  // namespace orbit
