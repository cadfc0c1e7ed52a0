// File names made usable from any folder: absolute against the working
// folder, symlinks and ".." left as they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/file_names.h"

namespace orbit {
namespace {

TEST(AbsoluteName, IsAbsoluteWithoutDotPartsAndKeepsWhatASymlinkNeeds) {
  const std::string here = std::filesystem::current_path().string();
  struct Case {
    std::string path;
    std::string name;  // "@" stands for the working folder
  };
  const std::vector<Case> cases = {
      {"j.keys", "@/j.keys"},
      {"./takes/./j.keys", "@/takes/j.keys"},
      {"takes/../j.keys", "@/takes/../j.keys"},  // "takes" may be a symlink
      {"/srv/music/j.keys", "/srv/music/j.keys"},
      {"/srv/./music//j.keys", "/srv/music/j.keys"},
      {"-x.keys", "@/-x.keys"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string name = c.name;
    if (!name.empty() && name[0] == '@') name = here + name.substr(1);
    EXPECT_EQ(AbsoluteName(c.path), name);
  }
}

TEST(ProgramNameFromAnywhere, MakesAPathAbsoluteAndLeavesANameForThePath) {
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(ProgramNameFromAnywhere("orbit-music"), "orbit-music");
  EXPECT_EQ(ProgramNameFromAnywhere("./orbit-music"), here + "/orbit-music");
  EXPECT_EQ(ProgramNameFromAnywhere("build/release/orbit-music"),
            here + "/build/release/orbit-music");
  EXPECT_EQ(ProgramNameFromAnywhere("/usr/bin/orbit-music"), "/usr/bin/orbit-music");
}

}  // namespace
}  // namespace orbit
