// The requested outputs of one run: each written on its own at the end, the
// journal among them, and the command that renders a session's journal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/music_player.h"
#include "os/messages.h"
#include "output/run_outputs.h"
#include "platform/headless/headless_platform.h"
#include "session/key_script.h"
#include "tests/support/temp_folder.h"

namespace orbit {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempFolder;

const VoiceSource kSquareTone = [] { return nullptr; };

TEST(RunOutputs, AFileThatCannotBeWrittenCostsNoOtherOne) {
  TempFolder folder;
  fs::create_directory(folder.path() / "gone");
  RunOutputPaths paths;
  paths.screenshot = folder.File("gone/last.png");
  paths.text = folder.File("last.txt");
  paths.record = folder.File("run.wav");
  paths.notes = folder.File("run.csv");
  paths.midi = folder.File("run.mid");
  paths.journal = folder.File("run.keys");
  RunOutputs outputs(paths, kSquareTone);

  HeadlessPlatform headless(ParseKeyScript("M +2"), 0);
  JournalingPlatform* journal = outputs.StartJournal(headless, headless);
  ASSERT_NE(journal, nullptr);
  Console console(*journal);
  MusicPlayer player(*journal);
  outputs.Listen(player, console.screen(), *journal, nullptr);
  for (int poll = 0; poll < 3; ++poll) journal->PollKey(false);
  player.PlayMusic("T120 L8 N30 N34 N37");
  outputs.NoteStopped();

  // Checked before the run; gone by its end.
  fs::remove(folder.path() / "gone");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(outputs.WriteAll(console.screen()));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("gone/last.png"), std::string::npos) << said;

  for (const char* name : {"last.txt", "run.wav", "run.csv", "run.mid", "run.keys"}) {
    EXPECT_FALSE(ReadFile(folder.File(name)).empty()) << name;
  }
  EXPECT_EQ(ReadFile(folder.File("run.keys")), "M +2 Stop\n");
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{"last.txt", "run.csv", "run.keys", "run.mid", "run.wav"}));
}

TEST(RunOutputs, NamesTheRenderCommandOfAWrittenJournalAfterIt) {
  TempFolder folder;
  const std::string dir = folder.path().string() + "/";
  struct Case {
    std::string program;
    std::string journal;  // in the folder
    std::string command;  // what follows "  " on the second line; @ stands for the folder
  };
  const std::vector<Case> cases = {
      {"orbit-music", "session.keys",
       "orbit-music --headless --keys-file @session.keys --record @session.wav --midi "
       "@session.mid --video @session.mp4 --screenshot @session.png"},
      // A journal named like an output keeps its name whole, so that no render overwrites it.
      {"orbit-music", "take.mid",
       "orbit-music --headless --keys-file @take.mid --record @take.mid.wav --midi "
       "@take.mid.mid --video @take.mid.mp4 --screenshot @take.mid.png"},
      // Words a shell would split or expand are quoted.
      {"/opt/my apps/orbit-music", "it's mine.keys",
       "'/opt/my apps/orbit-music' --headless --keys-file '@it'\\''s mine.keys' --record "
       "'@it'\\''s mine.wav' --midi '@it'\\''s mine.mid' --video '@it'\\''s mine.mp4' "
       "--screenshot '@it'\\''s mine.png'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journal);
    RunOutputPaths paths;
    paths.journal = dir + c.journal;
    RunOutputs outputs(paths, kSquareTone);
    HeadlessPlatform headless({}, 0);
    Console console(*outputs.StartJournal(headless, headless));

    ::testing::internal::CaptureStderr();
    outputs.TellRenderCommand(c.program.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "before the journal is written";

    ASSERT_TRUE(outputs.WriteAll(console.screen()));
    ::testing::internal::CaptureStderr();
    outputs.TellRenderCommand(c.program.c_str());
    std::string command = c.command;
    for (size_t at = command.find('@'); at != std::string::npos; at = command.find('@', at)) {
      command.replace(at, 1, dir);
      at += dir.size();
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "orbit-music: the session's journal is in " + dir + c.journal +
                  "; to render it:\n  " + command + "\n");
  }
}

// The working folder for one scope, given back after it.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : before_(fs::current_path()) {
    fs::current_path(folder);
  }
  ~WorkingFolder() { fs::current_path(before_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path before_;
};

// The render command of a journal written as name (a path relative to
// where, the session's working folder) by a program started as program.
std::string RenderCommand(const fs::path& where, const std::string& program,
                          const std::string& name) {
  WorkingFolder session(where);
  RunOutputPaths paths;
  paths.journal = name;
  RunOutputs outputs(paths, kSquareTone);
  HeadlessPlatform headless({}, 0);
  Console console(*outputs.StartJournal(headless, headless));
  EXPECT_TRUE(outputs.WriteAll(console.screen()));
  ::testing::internal::CaptureStderr();
  outputs.TellRenderCommand(program.c_str());
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string head = "; to render it:\n  ";
  const size_t at = said.find(head);
  if (at == std::string::npos || said.back() != '\n') return "(no command in: " + said + ")";
  return said.substr(at + head.size(), said.size() - at - head.size() - 1);
}

// The arguments that sh, in folder, gives the program when it runs command.
std::vector<std::string> ArgumentsFromShell(const fs::path& folder, const std::string& command,
                                            const fs::path& arguments_file) {
  fs::remove(arguments_file);
  std::string quoted;
  for (const char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const std::string run = "cd '" + folder.string() + "' && /bin/sh -c '" + quoted + "'";
  EXPECT_EQ(std::system(run.c_str()), 0) << command;
  std::vector<std::string> arguments;
  const std::string bytes = ReadFile(arguments_file.string());
  for (size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
       start = end + 1) {
    arguments.push_back(bytes.substr(start, end - start));
  }
  return arguments;
}

// A session started in one folder with names relative to it, the command
// pasted in another: the program that ran, the journal and outputs beside it,
// whatever their names hold.
TEST(RunOutputs, TheRenderCommandNamesTheSameFilesFromAnyFolder) {
  TempFolder folder;
  const fs::path session = folder.path() / "my sessions";
  const fs::path elsewhere = folder.path() / "elsewhere";
  fs::create_directories(session / "bin");
  fs::create_directories(elsewhere);
  // Stands in for the program: keeps its arguments, one per NUL.
  const fs::path arguments_file = folder.path() / "arguments";
  const fs::path program = session / "bin" / "orbit music's";
  testing::WriteText(program, "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done >'" +
                                  arguments_file.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);

  const std::vector<std::string> stems = {
      "take",
      "it's a \"take\" $HOME `date` !1",
      "-take",
      "caf\xc3\xa9 \xe9\x9f\xb3\xe6\xa5\xbd",
      "tab\tand red\x1b[31m",
      "line\nbreak",
  };
  for (const std::string& stem : stems) {
    SCOPED_TRACE(stem);
    // "./-take.keys" as a person types a name with a leading dash.
    const std::string command =
        RenderCommand(session, "./bin/orbit music's", "./" + stem + ".keys");
    EXPECT_EQ(Printable(command), command) << "the command shows the terminal a control byte";
    const std::string base = (session / stem).string();
    const std::vector<std::string> expected = {
        "--headless",  "--keys-file", base + ".keys", "--record",     base + ".wav", "--midi",
        base + ".mid", "--video",     base + ".mp4",  "--screenshot", base + ".png"};
    EXPECT_EQ(ArgumentsFromShell(elsewhere, command, arguments_file), expected) << command;
    EXPECT_TRUE(fs::is_regular_file(base + ".keys")) << "no journal where the command names it";
  }
}

TEST(RunOutputs, TellsNoRenderCommandForAJournalThatIsNoFile) {
  RunOutputPaths paths;
  paths.journal = "/dev/null";
  RunOutputs outputs(paths, kSquareTone);
  HeadlessPlatform headless({}, 0);
  Console console(*outputs.StartJournal(headless, headless));
  ASSERT_TRUE(outputs.WriteAll(console.screen()));
  ::testing::internal::CaptureStderr();
  outputs.TellRenderCommand("orbit-music");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace orbit
