// The progress line: its text, its in-place rewriting, and its silence off a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "output/progress_line.h"

namespace orbit {
namespace {

TEST(ProgressLine, FormatsDoneAndTimeLeft) {
  struct Case {
    double done;
    double elapsed_seconds;
    const char* text;
  };
  const Case cases[] = {
      {0.0, 5, "video: 0 % done"},  // nothing to estimate from yet
      {0.42, 9.4, "video: 42 % done, 0:13 left"},
      {0.5, 10, "video: 50 % done, 0:10 left"},
      {0.999, 1, "video: 99 % done, 0:01 left"},  // never rounded up to 100
      {0.25, 1200, "video: 25 % done, 1:00:00 left"},
      {0.1, 7, "video: 10 % done, 1:03 left"},
      {1.0, 30, "video: 100 % done, 0:00 left"},
      {1.7, 30, "video: 100 % done, 0:00 left"},
      {-0.2, 30, "video: 0 % done"},
      {std::nan(""), 30, "video: 0 % done"},
      {0.5, 0, "video: 50 % done"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatProgress(c.done, c.elapsed_seconds), c.text)
        << c.done << " " << c.elapsed_seconds;
  }
}

std::string Written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ProgressLine, RewritesTheLineInPlaceOnlyWhenItChangesAndClearsIt) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line(file, true);
    line.Update(0.1, 1);
    line.Update(0.1, 1);  // the same text: nothing written
    line.Update(0.25, 1200);
    line.Update(0.5, 5);  // shorter: blanks over the rest
    line.Clear();
    line.Clear();  // already clear
  }
  EXPECT_EQ(Written(file),
            "\rvideo: 10 % done, 0:09 left"
            "\rvideo: 25 % done, 1:00:00 left"
            "\rvideo: 50 % done, 0:05 left   "
            "\r                           \r");
  std::fclose(file);
}

TEST(ProgressLine, ShowsOnATerminalOnly) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    ProgressLine line(file);
    EXPECT_FALSE(line.shown());
    line.Update(0.5, 3);
  }
  EXPECT_EQ(Written(file), "");
  std::fclose(file);

  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* terminal = std::fopen(ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  EXPECT_TRUE(ProgressLine(terminal).shown());
  std::fclose(terminal);
  close(master);
}

}  // namespace
}  // namespace orbit
