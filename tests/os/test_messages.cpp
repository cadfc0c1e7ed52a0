// What the program says and the words it offers to paste: a message never
// sends the terminal a control byte, and a shell word, run by a real shell,
// gives back the very bytes it was made of.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "os/messages.h"

namespace orbit {
namespace {

TEST(Printable, ShowsTextAndUtf8AndEscapesEverythingElse) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"plain words.keys", "plain words.keys"},
      {"caf\xc3\xa9 \xe9\x9f\xb3 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe9\x9f\xb3 \xf0\x9f\x8e\xb5"},
      {"red\x1b[31m", "red\\x1b[31m"},
      {"tab\there\nand\x7f", "tab\\x09here\\x0aand\\x7f"},
      {"c1 \xc2\x9b", "c1 \\xc2\\x9b"},              // a C1 control, though UTF-8
      {"cut \xe9\x9f", "cut \\xe9\\x9f"},            // a character cut short
      {"latin-1 \xe9t\xe9", "latin-1 \\xe9t\\xe9"},  // not UTF-8
      {"past \xf5\x80\x80\x80", "past \\xf5\\x80\\x80\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Printable(c.text), c.shown);
  }
}

// What shell, given "printf %s WORD", prints: the word as the shell made it.
std::string RunByShell(const std::string& shell, const std::string& word) {
  const std::string script = "printf %s " + word;
  std::string command = shell + " -c '";
  for (const char c : script) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
  command += "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "(no shell)";
  std::string out;
  char buffer[256];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  const int status = ::pclose(pipe);
  if (status != 0) out += "(status " + std::to_string(status) + ")";
  return out;
}

TEST(ShellWord, MakesTheSameBytesAgainInEveryShellAndShowsNoControlByte) {
  const std::vector<std::string> texts = {
      "/home/me/session.keys",
      "",
      "my takes/first take.keys",
      "it's \"quoted\" $HOME `date` \\ * ? [a] ~ & ; | < > ( ) { } # =",
      "-starts-with-a-dash",
      "~/not/home",
      "caf\xc3\xa9 \xe9\x9f\xb3\xe6\xa5\xbd.keys",
      "bang! and 100% sure",
      "tab\there",
      "red\x1b[31m and it's !%\\ too",
      "line\nbreak",
      "ends in line breaks\n\n",
      "\n",
      "latin-1 \xe9t\xe9 0\x01"
      "7",  // an octal escape followed by a digit
      "c1 \xc2\x9b",
  };
  std::vector<std::string> shells = {"/bin/sh"};
  for (const char* other : {"/bin/bash", "/bin/dash", "/usr/bin/zsh"}) {
    if (::access(other, X_OK) == 0) shells.push_back(other);
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(Printable(text));
    const std::string word = ShellWord(text);
    // Only a line break that ends a name stays as it is: no escape sequence.
    std::string shown = word;
    std::erase(shown, '\n');
    EXPECT_EQ(Printable(shown), shown) << "the word shows the terminal a control byte";
    EXPECT_EQ(word.find('\n') == std::string::npos, text.empty() || text.back() != '\n') << word;
    for (const std::string& shell : shells) {
      EXPECT_EQ(RunByShell(shell, word), text) << shell << " made it from " << word;
    }
  }
}

TEST(ShellWord, LeavesAPlainWordBare) {
  for (const char* plain : {"orbit-music", "/usr/bin/orbit-music", "a_b-c.d:e,f+g@h%i"}) {
    EXPECT_EQ(ShellWord(plain), plain);
  }
  EXPECT_EQ(ShellWord("my take.keys"), "'my take.keys'");
  EXPECT_EQ(ShellWord("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace orbit
