// PrintScreen's files: their names, and the pictures folder with the
// fallback folder behind it.
#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sdl/screenshot_files.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteText;

// 22 December 2026, 17:05:09 local time.
std::time_t LocalTime() {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 22;
  local.tm_hour = 17;
  local.tm_min = 5;
  local.tm_sec = 9;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(FreeScreenshotPath, NamesTheLocalTimeAndNeverATakenName) {
  TempFolder dir;
  const fs::path first = dir.path() / "orbit-music-20261222-170509.png";
  EXPECT_EQ(FreeScreenshotPath(dir.path(), LocalTime()), first);
  WriteText(first, "taken");
  EXPECT_EQ(FreeScreenshotPath(dir.path(), LocalTime()),
            dir.path() / "orbit-music-20261222-170509-2.png");
  WriteText(dir.path() / "orbit-music-20261222-170509-2.png", "taken");
  EXPECT_EQ(FreeScreenshotPath(dir.path(), LocalTime()),
            dir.path() / "orbit-music-20261222-170509-3.png");
}

// Saves with a writer that behaves as the PNG writer does: it writes the
// file, or throws naming it when the folder will not take it.
class SaveScreenshotTest : public ::testing::Test {
 protected:
  std::optional<fs::path> Save(const std::optional<fs::path>& folder, const fs::path& fallback,
                               const std::string& content = "png") {
    return SaveScreenshot(
        folder, fallback, LocalTime(),
        [&](const fs::path& path) {
          attempts_.push_back(path);
          if (!fs::is_directory(path.parent_path())) {
            throw std::runtime_error("cannot write \"" + path.string() + "\"");
          }
          WriteText(path, content);
        },
        [&](const std::string& note) { notes_.push_back(note); });
  }

  TempFolder scratch_;
  // The folders by their real paths, as the notes name them.
  fs::path root_ = fs::canonical(scratch_.path());
  fs::path pictures_ = root_ / "Pictures";
  fs::path here_ = root_ / "here";
  std::vector<fs::path> attempts_;
  std::vector<std::string> notes_;

  void SetUp() override {
    fs::create_directories(pictures_);
    fs::create_directories(here_);
  }
};

TEST_F(SaveScreenshotTest, GoesToThePicturesFolderAndSaysWhere) {
  const std::optional<fs::path> saved = Save(pictures_, here_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->parent_path(), pictures_);
  EXPECT_EQ(ReadFile(*saved), "png");
  EXPECT_TRUE(fs::is_empty(here_));
  EXPECT_EQ(notes_, std::vector<std::string>{"screen saved as " + saved->string()});
}

TEST_F(SaveScreenshotTest, FallsBackWithAWarningWhenThePicturesFolderFails) {
  for (const fs::path& bad : {root_ / "missing", root_ / "a-file"}) {
    SCOPED_TRACE(bad.string());
    WriteText(root_ / "a-file", "not a folder");
    notes_.clear();
    const std::optional<fs::path> saved = Save(bad, here_);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->parent_path(), here_);
    EXPECT_EQ(ReadFile(*saved), "png");
    ASSERT_EQ(notes_.size(), 2u);
    EXPECT_NE(notes_[0].find("cannot save the screen in " + bad.string()), std::string::npos)
        << notes_[0];
    EXPECT_NE(notes_[0].find("saving it in " + here_.string() + " instead"), std::string::npos)
        << notes_[0];
    EXPECT_EQ(notes_[1], "screen saved as " + saved->string());
    fs::remove(*saved);
  }
}

TEST_F(SaveScreenshotTest, WithoutAPicturesFolderGoesStraightToTheFallback) {
  const std::optional<fs::path> saved = Save(std::nullopt, here_);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->parent_path(), here_);
  EXPECT_EQ(attempts_.size(), 1u);
  EXPECT_EQ(notes_, std::vector<std::string>{"screen saved as " + saved->string()});
}

// After a symlinked folder, ".." leads from the link's target: the notes
// name the folders and the file where they really are, not where the
// letters of the path would put them (a decoy folder stands there).
TEST_F(SaveScreenshotTest, NamesTheRealPlaceOfAFolderReachedThroughASymlink) {
  const fs::path target = root_ / "deep" / "inner";
  const fs::path real_pictures = root_ / "deep" / "pics";
  fs::create_directories(target);
  fs::create_directories(real_pictures);
  fs::create_directories(root_ / "pics");  // where "link/../pics" reads as
  fs::create_directory_symlink(target, root_ / "link");

  const std::optional<fs::path> saved = Save(root_ / "link" / ".." / "pics", here_);
  ASSERT_TRUE(saved);
  const fs::path real_file = real_pictures / saved->filename();
  EXPECT_EQ(ReadFile(real_file), "png");
  EXPECT_TRUE(fs::is_empty(root_ / "pics"));
  EXPECT_EQ(notes_, std::vector<std::string>{"screen saved as " + real_file.string()});

  // A folder that is not there, reached the same way, in the warning; and
  // the fallback, given as a symlink, by its target.
  fs::create_directory_symlink(here_, root_ / "here-link");
  notes_.clear();
  const std::optional<fs::path> fallen_back =
      Save(root_ / "link" / ".." / "missing", root_ / "here-link");
  ASSERT_TRUE(fallen_back);
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_NE(
      notes_[0].find("cannot save the screen in " + (root_ / "deep" / "missing").string() + " ("),
      std::string::npos)
      << notes_[0];
  EXPECT_NE(notes_[0].find("saving it in " + here_.string() + " instead"), std::string::npos)
      << notes_[0];
  EXPECT_EQ(notes_[1], "screen saved as " + (here_ / fallen_back->filename()).string());
}

TEST_F(SaveScreenshotTest, TwoSavesInOneSecondKeepBoth) {
  const std::optional<fs::path> first = Save(pictures_, here_, "first");
  const std::optional<fs::path> second = Save(pictures_, here_, "second");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(ReadFile(*first), "first");
  EXPECT_EQ(ReadFile(*second), "second");
}

TEST_F(SaveScreenshotTest, WhenNoFolderTakesItNothingIsSavedAndTheReasonShown) {
  const fs::path missing = root_ / "missing";
  EXPECT_FALSE(Save(missing, missing / "either"));
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[1].rfind("the screen was not saved: cannot write \"" + missing.string(), 0), 0u)
      << notes_[1];
}

TEST_F(SaveScreenshotTest, AFailingFolderIsNotTriedTwiceUnderTwoNames) {
  // The writer refuses everything, as on a full disk.
  notes_.clear();
  const std::optional<fs::path> saved = SaveScreenshot(
      pictures_, pictures_ / ".", LocalTime(),
      [&](const fs::path& path) {
        attempts_.push_back(path);
        throw std::runtime_error("disk full");
      },
      [&](const std::string& note) { notes_.push_back(note); });
  EXPECT_FALSE(saved);
  EXPECT_EQ(attempts_.size(), 1u);
  EXPECT_EQ(notes_, std::vector<std::string>{"the screen was not saved: disk full"});
}

}  // namespace
}  // namespace orbit
