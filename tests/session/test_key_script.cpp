// The text of key scripts: every token, where a bad one stands, comments in
// files, and the token written for each key reading back as that key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "console/key_codes.h"
#include "session/key_script.h"

namespace orbit {
namespace {

using Kind = ScriptStep::Kind;

ScriptStep KeyStep(std::string key) {
  return {Kind::kKey, std::move(key)};
}
ScriptStep Pause(uint32_t count) {
  return {Kind::kPause, "", count};
}
ScriptStep Clock(int64_t micros) {
  return {Kind::kClock, "", 0, micros};
}
ScriptStep ClockShift(int64_t hundredths) {
  return {Kind::kClockShift, "", 0, hundredths};
}
ScriptStep Shown(uint32_t ms, bool in_wait = false) {
  return {in_wait ? Kind::kShownInWait : Kind::kShown, "", ms};
}
ScriptStep Dry(uint64_t units) {
  ScriptStep step{Kind::kDry, ""};
  step.units = units;
  return step;
}
ScriptStep Silence(uint64_t samples) {
  ScriptStep step{Kind::kSilence, ""};
  step.samples = samples;
  return step;
}
ScriptStep Stop(uint32_t wait) {
  return {Kind::kStop, "", wait};
}

constexpr int64_t kHour = 3600LL * 1000000;

TEST(KeyScript, EveryKindOfToken) {
  const struct {
    const char* token;
    ScriptStep step;
  } cases[] = {
      {"M", KeyStep("M")},
      {"@", KeyStep("@")},  // a symmetry key, not a clock
      {"+", KeyStep("+")},
      {"#", KeyStep("#")},  // only a file has comments
      {"Hash", KeyStep("#")},
      {"Space", KeyStep(" ")},
      {"Esc", KeyStep("\x1b")},
      {"F2", KeyStep(keys::Extended(keys::kF2))},
      {"PgDn", KeyStep(keys::Extended(keys::kPgDn))},
      {"Code:7", KeyStep("\x07")},
      {"Code:255", KeyStep("\xff")},
      {"Scan:59", KeyStep(keys::Extended(keys::kF1))},
      {"Scan:0", KeyStep(std::string(2, '\0'))},
      {"+0", Pause(0)},
      {"+2000", Pause(2000)},
      {"+4294967295", Pause(4294967295u)},
      {"@10:00:14.437501", Clock(10 * kHour + 14 * 1000000 + 437501)},
      {"@00:00:00", Clock(0)},
      {"@23:59:59.999999", Clock(24 * kHour - 1)},
      {"@12:00:00.5", Clock(12 * kHour + 500000)},
      {"@12:00:00.01", Clock(12 * kHour + 10000)},
      {"@+1", ClockShift(1)},
      {"@-50", ClockShift(-50)},
      {"@+0", ClockShift(0)},
      {"@+4320000", ClockShift(4320000)},  // half a day: every hundredth is in reach
      {"Stop", Stop(0)},
      {"Stop:1", Stop(1)},
      {"Stop:38", Stop(38)},
      {">", KeyStep(">")},  // keys, as every printable character alone
      {"~", KeyStep("~")},
      {">0", Shown(0)},
      {">17", Shown(17)},
      {"~110", Shown(110, true)},
      {">4294967295", Shown(4294967295u)},
      {"Dry:0", Dry(0)},
      {"Dry:1274", Dry(1274)},
      {"Silence:0", Silence(0)},
      {"Silence:30500", Silence(30500)},
      {"Silence:18446744073709551615", Silence(UINT64_MAX)},
  };
  for (const auto& c : cases) {
    const std::vector<ScriptStep> steps = ParseKeyScript(c.token);
    ASSERT_EQ(steps.size(), 1u) << c.token;
    EXPECT_EQ(steps[0], c.step) << c.token;
  }
}

TEST(KeyScript, MalformedTokensAreRefused) {
  for (const char* token : {"Fnord",
                            "space",
                            "+x",
                            "+-1",
                            "+4294967296",
                            "++1",
                            "@@",
                            "@1:00:00",
                            "@24:00:00",
                            "@12:60:00",
                            "@12:00:60",
                            "@12:00",
                            "@12:00:00.",
                            "@12:00:00.1234567",
                            "@12:00:00x",
                            "@12:00:00.12a",
                            "@ 12:00:00",
                            "@-1:00:00",
                            "@+",
                            "@-",
                            "@++1",
                            "@+-1",
                            "@+1.5",
                            "@+4320001",
                            ">-1",
                            ">x",
                            "~+1",
                            ">4294967296",
                            "Dry:",
                            "Dry:x",
                            "dry",
                            "Dry:-1",
                            "Dry:18446744073709551616",
                            "Stop:0",
                            "Stop:",
                            "Stop:x",
                            "stop",
                            "Code:0",
                            "Code:256",
                            "Scan:256",
                            "Code:",
                            "MM",
                            "\x7f",
                            "\x01",
                            "\xc3\xa9"}) {
    EXPECT_THROW(ParseKeyScript(token), KeyScriptError) << token;
  }
}

TEST(KeyScript, ABadTokenIsNamedWhereItStands) {
  const struct {
    const char* script;
    KeyScriptSource source;
    const char* token;
    int line, column;
  } cases[] = {
      {"M Fnord", KeyScriptSource::kCommandLine, "Fnord", 1, 3},
      {"  \t+x", KeyScriptSource::kCommandLine, "+x", 1, 4},
      {"M\nF2 +1\n  Bad", KeyScriptSource::kCommandLine, "Bad", 3, 3},
      // Columns count characters, not bytes.
      {"\xc3\xa9", KeyScriptSource::kCommandLine, "\xc3\xa9", 1, 1},
      {"# \xc3\xa9\xc3\xa9 comment\n\xc3\xa9", KeyScriptSource::kFile, "\xc3\xa9", 2, 1},
      {"Space # Fnord\n  M @25:00:00", KeyScriptSource::kFile, "@25:00:00", 2, 5},
      {"M\r\nx\r\nStop:0\r\n", KeyScriptSource::kFile, "Stop:0", 3, 1},
      // On the command line "\r" is a byte of the token.
      {"M\r\n", KeyScriptSource::kCommandLine, "M\r", 1, 1},
  };
  for (const auto& c : cases) {
    try {
      ParseKeyScript(c.script, c.source);
      ADD_FAILURE() << c.script << " was accepted";
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(error.token, c.token) << c.script;
      EXPECT_EQ(error.line, c.line) << c.script;
      EXPECT_EQ(error.column, c.column) << c.script;
    }
  }
}

TEST(KeyScript, AFileHasCommentsAndBlankLines) {
  const std::string file =
      "# a session\n"
      "\n"
      "@12:00:00.000000 F3   # map 3\r\n"
      "\t+20 Hash #trailing, no blank needed\n"
      "   #\n"
      "@ M Stop:2";
  const std::vector<ScriptStep> expected = {Clock(12 * kHour),
                                            KeyStep(keys::Extended(keys::kF3)),
                                            Pause(20),
                                            KeyStep("#"),
                                            KeyStep("@"),
                                            KeyStep("M"),
                                            Stop(2)};
  EXPECT_EQ(ParseKeyScript(file, KeyScriptSource::kFile), expected);
  // The same text on the command line: "#" is the key there.
  EXPECT_THROW(ParseKeyScript(file), KeyScriptError);
  EXPECT_EQ(ParseKeyScript("# +1"), (std::vector<ScriptStep>{KeyStep("#"), Pause(1)}));
}

TEST(KeyScript, EveryKeyHasATokenThatReadsBackAsIt) {
  std::vector<std::string> every_key;
  for (int code = 1; code < 256; ++code) every_key.emplace_back(1, static_cast<char>(code));
  for (int scan = 0; scan < 256; ++scan) every_key.push_back(keys::Extended(scan));
  for (const std::string& key : every_key) {
    const std::string token = KeyToken(key);
    for (const KeyScriptSource source : {KeyScriptSource::kCommandLine, KeyScriptSource::kFile}) {
      const std::vector<ScriptStep> steps = ParseKeyScript(token, source);
      ASSERT_EQ(steps.size(), 1u) << token;
      EXPECT_EQ(steps[0], KeyStep(key)) << token;
    }
  }
  EXPECT_EQ(KeyToken("m"), "m");
  EXPECT_EQ(KeyToken("#"), "Hash");
  EXPECT_EQ(KeyToken(" "), "Space");
  EXPECT_EQ(KeyToken("\r"), "Enter");
  EXPECT_EQ(KeyToken(keys::Extended(keys::kHome)), "Home");
  EXPECT_EQ(KeyToken("\x07"), "Code:7");
}

TEST(KeyScript, ClockAndTimeTokensAreWrittenAsTheyAreRead) {
  const struct {
    int64_t micros;
    const char* token;
  } cases[] = {
      {0, "@00:00:00.000000"},
      {10 * kHour + 14 * 1000000 + 437501, "@10:00:14.437501"},
      {24 * kHour - 1, "@23:59:59.999999"},
      {24 * kHour + 5, "@00:00:00.000005"},  // past midnight: the next day
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClockToken(c.micros), c.token);
    EXPECT_EQ(ParseKeyScript(c.token), std::vector<ScriptStep>{Clock(c.micros % (24 * kHour))});
  }
  EXPECT_EQ(ShownToken(17, false), ">17");
  EXPECT_EQ(ShownToken(0, true), "~0");
  EXPECT_EQ(DryToken(98), "Dry:98");
  EXPECT_EQ(SilenceToken(30500), "Silence:30500");
  for (const char* token : {">17", "~0", "Dry:98", "Silence:30500"}) {
    EXPECT_TRUE(ParseKeyScript(token).at(0).IsTime()) << token;
  }
  for (const int64_t hundredths : {1, -1, 37, -4320000, 4320000}) {
    const std::string token = ClockShiftToken(hundredths);
    EXPECT_EQ(token, (hundredths < 0 ? "@-" : "@+") + std::to_string(std::abs(hundredths)));
    EXPECT_EQ(ParseKeyScript(token), std::vector<ScriptStep>{ClockShift(hundredths)});
  }
}

// The options of a run at the head of a journal: read back as written, the
// value's blanks, controls and "%" escaped, and nothing of an old script
// changes (a command-line script has no options: "--voice" is no key there).
TEST(KeyScriptOptions, AJournalsHeadReadsBackAsWritten) {
  const struct {
    const char* name;
    std::optional<std::string> value;
    const char* token;
  } kCases[] = {
      {"--voice", "marimba", "--voice=marimba"},
      {"--voice", "acoustic grand piano", "--voice=acoustic%20grand%20piano"},
      {"--soundfont", "/home/me/My Fonts/100%.sf2", "--soundfont=/home/me/My%20Fonts/100%25.sf2"},
      {"--soundfont", "tab\there#and\nline", "--soundfont=tab%09here#and%0Aline"},
      {"--soundfont", "Klänge.sf2", "--soundfont=Klänge.sf2"},  // UTF-8 stays as it is
      {"--voice", "", "--voice="},
      {"--fullscreen", std::nullopt, "--fullscreen"},  // a flag
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(OptionToken(c.name, c.value), c.token) << c.token;
    std::vector<ScriptOption> options;
    const std::vector<ScriptStep> steps = ParseKeyScript(
        std::string(c.token) + "\n# a comment\nM +20\n", KeyScriptSource::kFile, &options);
    ASSERT_EQ(options.size(), 1u) << c.token;
    EXPECT_EQ(options[0].name, c.name);
    EXPECT_EQ(options[0].value, c.value) << c.token;
    EXPECT_EQ(steps, (std::vector<ScriptStep>{KeyStep("M"), Pause(20)}));
  }
  // Several, on one line or many, each where it stands; passed over without a list.
  std::vector<ScriptOption> options;
  ParseKeyScript("--voice=13 --soundfont=a.sf2\n  --voice=x\nM", KeyScriptSource::kFile, &options);
  EXPECT_EQ(options,
            (std::vector<ScriptOption>{
                {"--voice", "13", 1, 1}, {"--soundfont", "a.sf2", 1, 12}, {"--voice", "x", 2, 3}}));
  EXPECT_EQ(ParseKeyScript("--voice=13 M", KeyScriptSource::kFile),
            (std::vector<ScriptStep>{KeyStep("M")}));
}

TEST(KeyScriptOptions, AnOptionAfterAKeyOrMalformedIsRefusedWhereItStands) {
  const struct {
    const char* script;
    KeyScriptSource source;
    int line;
    int column;
    const char* problem;
  } kCases[] = {
      {"M\n--voice=marimba", KeyScriptSource::kFile, 2, 1,
       "an option after the first key (options go at the head)"},
      {"--voice=a%2", KeyScriptSource::kFile, 1, 1, "bad option"},
      {"--voice=a%zz", KeyScriptSource::kFile, 1, 1, "bad option"},
      {"--Voice=a", KeyScriptSource::kFile, 1, 1, "bad key"},  // no option: no lowercase letter
      {"--vo_ice=a", KeyScriptSource::kFile, 1, 1, "bad option"},
      {"M --voice=marimba", KeyScriptSource::kCommandLine, 1, 3, "bad key"},
  };
  for (const auto& c : kCases) {
    std::vector<ScriptOption> options;
    try {
      ParseKeyScript(c.script, c.source, &options);
      ADD_FAILURE() << c.script << " was taken";
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(error.line, c.line) << c.script;
      EXPECT_EQ(error.column, c.column) << c.script;
      EXPECT_EQ(error.problem, c.problem) << c.script;
    }
  }
}

// A script read a piece at a time gives the steps of the whole text, however
// the pieces cut it: inside a token, a comment, a UTF-8 character, "\r\n".
TEST(KeyScriptParser, PiecesOfAnySizeGiveTheStepsOfTheWholeText) {
  const std::string file =
      "# a session \xc3\xa9\n\nF3 M +300 Right # the next scale\r\n  +200 Hash "
      "@12:00:00.123456 Stop:3\tCode:7 Scan:59\n+4294967295 Stop";
  const std::vector<ScriptStep> whole = ParseKeyScript(file, KeyScriptSource::kFile);
  ASSERT_EQ(whole.size(), 12u);
  for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}}) {
    KeyScriptParser parser(KeyScriptSource::kFile);
    std::vector<ScriptStep> steps;
    for (size_t at = 0; at < file.size(); at += piece) {
      parser.Feed(std::string_view(file).substr(at, piece), steps);
    }
    parser.Finish(steps);
    EXPECT_EQ(steps, whole) << "pieces of " << piece;
  }
}

// A bad token of any length is quoted by its start, with its length; a file
// with a byte that no text holds is refused at that byte.
TEST(KeyScriptParser, ALongBadTokenIsQuotedShortAndANonTextByteByItsPlace) {
  const std::string huge(1 << 22, 'x');
  struct Case {
    std::string script;
    std::string token;
    uint64_t token_bytes;
    std::optional<unsigned char> not_text;
    int line, column;
  };
  const Case cases[] = {
      {"M " + huge + " M", "xxxxxxxxxxxxxxxxxxxxxxxx...", huge.size(), std::nullopt, 1, 3},
      {"M\n+" + std::string(70, '1'), "+11111111111111111111111...", 71, std::nullopt, 2, 1},
      // Cut between characters, never inside one.
      {std::string(23, 'a') + "\xc3\xa9" + std::string(50, 'b'), std::string(23, 'a') + "...", 75,
       std::nullopt, 1, 1},
      {std::string("M +1\n  F\0nord", 13), "", 0, 0x00, 2, 4},
      {"\x1b[31m", "", 0, 0x1b, 1, 1},
      {"M # a comment \x7f\n", "", 0, 0x7f, 1, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    try {
      ParseKeyScript(c.script, KeyScriptSource::kFile);
      ADD_FAILURE() << "accepted";
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(error.token, c.token);
      EXPECT_EQ(error.token_bytes, c.token_bytes);
      EXPECT_EQ(error.not_text_byte, c.not_text);
      EXPECT_EQ(error.line, c.line);
      EXPECT_EQ(error.column, c.column);
    }
  }
}

// The options at a journal's head come the same from a parser fed in pieces
// as from the whole text, also one that holds a path far longer than any key;
// an option longer than any path, or one after a key, is refused by its start.
TEST(KeyScriptParser, OptionsAtTheHeadSurvivePiecesAndLongPaths) {
  const std::string long_path = "/" + std::string(300, 'd') + "/Kl\xc3\xa4nge.sf2";
  const std::string file = "--voice=marimba --soundfont=" + long_path + "\n# c\n--a4=432 M +2\n";
  std::vector<ScriptOption> whole_options;
  const std::vector<ScriptStep> whole =
      ParseKeyScript(file, KeyScriptSource::kFile, &whole_options);
  ASSERT_EQ(whole_options.size(), 3u);
  EXPECT_EQ(whole_options[1].value, long_path);
  EXPECT_EQ(whole_options[2], (ScriptOption{"--a4", "432", 3, 1}));
  EXPECT_EQ(whole, (std::vector<ScriptStep>{KeyStep("M"), Pause(2)}));
  for (const size_t piece : {size_t{1}, size_t{5}, size_t{64}}) {
    std::vector<ScriptOption> options;
    KeyScriptParser parser(KeyScriptSource::kFile, &options);
    std::vector<ScriptStep> steps;
    for (size_t at = 0; at < file.size(); at += piece) {
      parser.Feed(std::string_view(file).substr(at, piece), steps);
    }
    parser.Finish(steps);
    EXPECT_EQ(options, whole_options) << "pieces of " << piece;
    EXPECT_EQ(steps, whole) << "pieces of " << piece;
  }
  const std::string huge = "--soundfont=" + std::string(KeyScriptParser::kMaxOptionTokenBytes, 'x');
  const struct {
    std::string script;
    const char* problem;
    uint64_t token_bytes;
  } kCases[] = {
      {huge + " M", "bad option", huge.size()},
      {"M --soundfont=" + long_path, "an option after the first key (options go at the head)",
       12 + long_path.size()},
  };
  for (const auto& c : kCases) {
    try {
      ParseKeyScript(c.script, KeyScriptSource::kFile);
      ADD_FAILURE() << c.problem << ": accepted";
    } catch (const KeyScriptError& error) {
      EXPECT_EQ(error.problem, c.problem);
      EXPECT_EQ(error.token_bytes, c.token_bytes) << c.problem;
      EXPECT_EQ(error.token, "--soundfont=" + c.script.substr(c.script.find('=') + 1, 12) + "...")
          << c.problem;
    }
  }
}

// A journal cut short by a crash ends inside a token, with no blank after
// it: what is only the start of a token is left out, and the script plays up
// to the token before. A token that cannot become one is still refused.
TEST(KeyScriptParser, AFileThatEndsInsideATokenPlaysUpToTheTokenBefore) {
  struct Case {
    const char* script;
    size_t steps;
    const char* cut;  // nullptr: refused
  };
  const Case cases[] = {
      {"M +12", 2, ""},
      {"M +12\n", 2, ""},
      {"M @12:00:0", 1, "@12:00:0"},
      {"M @2", 1, "@2"},
      {"M Spa", 1, "Spa"},
      {"M Stop:", 1, "Stop:"},
      {"M Sc", 1, "Sc"},
      {"M +", 2, ""},  // a key of its own
      {"M >31 Dry:", 2, "Dry:"},
      {"M >31 Dry:40", 3, ""},
      {"M Sil", 1, "Sil"},
      {"M Silence:", 1, "Silence:"},
      {"M ~", 2, ""},  // a key of its own
      {"M Dry:4x", 0, nullptr},
      {"M @25:00:00", 0, nullptr},
      {"M @12:61", 0, nullptr},
      {"M Fnord", 0, nullptr},
      {"M +1x", 0, nullptr},
      {"M Spa\n", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    KeyScriptParser parser(KeyScriptSource::kFile);
    std::vector<ScriptStep> steps;
    try {
      parser.Feed(c.script, steps);
      parser.Finish(steps);
      ASSERT_NE(c.cut, nullptr) << "accepted";
      EXPECT_EQ(steps.size(), c.steps);
      EXPECT_EQ(parser.cut_token(), c.cut);
    } catch (const KeyScriptError&) {
      EXPECT_EQ(c.cut, nullptr) << "refused";
    }
  }
  // On the command line every token is whole.
  EXPECT_THROW(ParseKeyScript("M Spa"), KeyScriptError);
}

}  // namespace
}  // namespace orbit
