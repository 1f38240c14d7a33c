/*
 * Checks hand-off scripts in three settings. Literal texts go through ParseHandOff alone, with a
 * table of accepted scripts and one of refused ones. FollowScript then applies scripts over a real
 * directory tree, with results compared as host paths, and one test feeds the output of
 * WriteHandOff back into the parser. The last test uses a fake host whose directory fails to open.
 */
#include "shell/runner.h"

#include <gtest/gtest.h>

#include "install/hand_off.h"
#include "tests/support/fake_host.h"
#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

const char kHeader[] = "/* Hoz.CMD */\n";

// The caller passes both lines with their quotes. A cd line that reads "cd ""\work\src""" in the
// script is one literal in which each doubled quote stands for a single one, so the command is cd
// "\work\src".
std::string Target(const std::string& drive_line, const std::string& cd_line) {
  return kHeader + drive_line + "\n" + cd_line + "\n";
}

// Drives count from A as 1, so C is 3 and Z is 26; 0 marks the script without a move. Two cases
// sit on a limit that the next test crosses: seven ".." against eight, and a name of 255 letters
// against 256.
TEST(ParseHandOffTest, AcceptsExactlyTheFormsThatJevWrites) {
  struct {
    std::string text;
    uint32_t drive;
    const char* path;
  } cases[] = {
      {kHeader, 0, ""},
      {Target("\"C:\"", "\"cd \"\"\\work\\src\"\"\""), 3, "\\work\\src"},
      {Target("\"Z:\"", "\"cd \"\"\\\"\"\""), 26, "\\"},
      {Target("\"A:\"", "\"cd \"\"..\"\"\""), 1, ".."},
      {Target("\"D:\"", "\"cd \"\"..\\..\\..\\..\\..\\..\\..\"\"\""), 4,
       "..\\..\\..\\..\\..\\..\\.."},
      {Target("\"C:\"", "\"cd \"\"\\say \"\"hi\"\"\"\"\""), 3, "\\say \"hi\""},
      {Target("\"C:\"", "\"cd \"\"\\ends \"\"\"\"\"\"\""), 3,
       "\\ends \"\""},
      {Target("\"C:\"", "\"cd \"\"\\a b\\$x;y\\-z\\caf\xc3\xa9\\.dot\"\"\""), 3,
       "\\a b\\$x;y\\-z\\caf\xc3\xa9\\.dot"},
      {Target("\"C:\"", "\"cd \"\"\\" + std::string(255, 'n') + "\"\"\""), 3,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    HandOffRequest request;
    std::string problem;
    ASSERT_TRUE(ParseHandOff(c.text, &request, &problem)) << problem;
    EXPECT_EQ(request.moves, c.drive != 0);
    EXPECT_EQ(request.drive, c.drive);
    if (c.path != nullptr) {
      EXPECT_EQ(request.path, c.path);
    }
  }
}

TEST(ParseHandOffTest, RefusesEverythingElse) {
  const std::string cd = "\"cd \"\"\\work\"\"\"";
  // The last two entries hold a NUL and need an explicit length, or the text would end there. The
  // 13 bytes are one quote, cd, a blank, two quotes, \a, the NUL, b and three quotes.
  const std::string refused[] = {
      "",
      "/* Hoz.CMD */",                         // no line end
      "/* hoz.cmd */\n",                       // another header
      "/* Hoz.CMD */ say 'hi'\n",              // more REXX on the header line
      "\n/* Hoz.CMD */\n",
      kHeader + std::string("\n"),
      kHeader + std::string("\"C:\"\n"),       // no cd line
      Target("\"C:\"", cd) + "\"del *\"\n",    // an extra line
      Target("\"C:\"", cd) + "\n",             // an extra empty line
      kHeader + std::string("\"C:\"\n\n") + cd + "\n",
      Target("\"CD:\"", cd),                   // a drive line with two letters
      Target("\"c:\"", cd),
      Target("C:", cd),
      Target("\"1:\"", cd),
      Target("\"C:\" ", cd),
      Target("say \"C:\"", cd),                // any other REXX
      Target("\"C:\"", "say \"hi\""),
      Target("\"C:\"", "\"cd \"\"\\work\"\"\"; \"rm -rf /\""),
      Target("\"C:\"", "\"cd \"\"\\a\"b\"\"\""),  // a lone quote ends the literal
      Target("\"C:\"", "\"cd \"\"\\work\"\""),
      Target("\"C:\"", "\"cd \"\"\\work\"\"\"\""),
      Target("\"C:\"", "\"cd \\work\""),
      Target("\"C:\"", "\"CD \"\"\\work\"\"\""),
      Target("\"C:\"", "\"cd \"\"\"\"\""),           // no path
      Target("\"C:\"", "\"cd \"\"work\"\"\""),       // relative
      Target("\"C:\"", "\"cd \"\"..\\work\"\"\""),
      Target("\"C:\"", "\"cd \"\"...\"\"\""),
      Target("\"C:\"", "\"cd \"\"..\\..\\..\\..\\..\\..\\..\\..\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\a\\..\\..\\b\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\a\\.\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\sub/../../..\"\"\""),  // a "/" is no separator
      Target("\"C:\"", "\"cd \"\"\\./../../../../etc\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\lnk/.\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\/etc\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\a\\\"\"\""),      // a trailing backslash
      Target("\"C:\"", "\"cd \"\"\\\\a\"\"\""),
      Target("\"C:\"", "\"cd \"\"d:\\a\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\a\rb\"\"\""),
      Target("\"C:\"", "\"cd \"\"\\" + std::string(256, 'n') + "\"\"\""),
      Target("\"C:\"", cd) + std::string("\0", 1),
      Target("\"C:\"", std::string("\"cd \"\"\\a\0b\"\"\"", 13)),
  };
  for (const std::string& text : refused) {
    HandOffRequest request;
    std::string problem;
    EXPECT_FALSE(ParseHandOff(text, &request, &problem)) << text;
    EXPECT_FALSE(problem.empty()) << text;
    // ApplyHandOff goes by this flag alone to decide whether to move, so ParseHandOff clears the
    // request when it turns down a path that the script parser took.
    EXPECT_FALSE(request.moves) << text;
  }
}

// The runner over a real tree: drives C and D.
class FollowScriptTest : public PlatformFixture {
 protected:
  FollowScriptTest() {
    tree_.MakeDirs("c/tools");
    // Scripts below write these names in lower case, so the result has to show the spelling on
    // disk.
    tree_.MakeDirs("c/Work/Src/Deep");
    tree_.MakeDirs("d/Data");
  }

  HandOffResult Run(const std::string& script, const std::string& working) {
    return FollowScript(Start(working).platform, script);
  }
};

// Moves up take three characters a level: "..\.." has 5, so GoUp runs at 0 and 3 and climbs twice.
// Five levels have 14 characters and allow five steps, but from Work/Src/Deep three reach the
// root, and the check before the fourth ends the loop without an error.
TEST_F(FollowScriptTest, PrintsTheHostDirectoryThatTheScriptMovesTo) {
  struct {
    const char* drive_line;
    const char* path;
    const char* working;
    const char* expected;  // below the tree
  } cases[] = {
      {"\"C:\"", "\\work\\src", "c", "c/Work/Src"},  // names looked up case-blind
      {"\"C:\"", "\\", "c/Work/Src", "c"},
      {"\"C:\"", "..", "c/Work/Src/Deep", "c/Work/Src"},
      {"\"C:\"", "..\\..", "c/Work/Src/Deep", "c/Work"},
      {"\"C:\"", "..\\..\\..\\..\\..", "c/Work/Src/Deep", "c"},  // stops at the root
      {"\"C:\"", "..", "c", "c"},
      {"\"D:\"", "\\data", "c/Work", "d/Data"},
      {"\"D:\"", "..", "c/Work", "d"},  // another drive starts at its root
      {"\"D:\"", "..", "d/Data", "d"},  // the working directory's drive there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " from " + c.working);
    HandOffResult result = Run(
        Target(c.drive_line, std::string("\"cd \"\"") + c.path + "\"\"\""),
        c.working);
    EXPECT_FALSE(result.refused) << result.message;
    EXPECT_EQ(result.directory, tree_.Path(c.expected));
  }
}

TEST_F(FollowScriptTest, FollowsWhatJevWrites) {
  tree_.WriteFile("c/tools/jev.exe", "");
  // None of these paths has to exist: the script is only parsed, never applied.
  for (const char* path : {"\\", "..\\..", "\\say \"hi\"\\\"\"", "\\a b\\$x;y"}) {
    RunState& state = Start("c", {"c/tools"});
    WriteHandOff(&state, 4, path);
    // The run keeps exactly what it wrote, as a text stream reads it back.
    std::string text = tree_.ReadFile("c/tools/hoz.cmd");
    // Each pass drops the carriage return and keeps the line feed, so the search can start over
    // and still ends.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
      text.erase(at, 1);
    EXPECT_EQ(state.written_target, text);
    HandOffRequest request;
    std::string problem;
    EXPECT_TRUE(ParseHandOff(text, &request, &problem)) << problem;
    EXPECT_EQ(request.drive, 4u);
    EXPECT_EQ(request.path, path);
  }
}

// An empty directory without a refusal means stay; a refusal leaves it empty too, so callers have
// to look at `refused` first.
TEST_F(FollowScriptTest, HeaderOnlyScriptMovesNowhere) {
  HandOffResult result = Run(kHeader, "c/Work");
  EXPECT_FALSE(result.refused) << result.message;
  EXPECT_EQ(result.directory, "");
}

TEST_F(FollowScriptTest, RefusesWhatItCannotApplyAndSaysWhyInHostPaths) {
  // E is in the drive table but its directory does not exist, which gives "not ready"; Q has no
  // entry and fails earlier, when the default disk is set. The last two scripts fail in the
  // parser, before any drive is selected.
  drives_ += ";E=" + tree_.Path("missing");
  struct {
    std::string script;
    std::string message;
    bool missing;
  } cases[] = {
      {Target("\"C:\"", "\"cd \"\"\\work\\gone\"\"\""),
       tree_.Path("c") + "/work/gone does not exist", true},
      {Target("\"Q:\"", "\"cd \"\"\\\"\"\""), "drive Q: is not in VUD_DRIVES",
       false},
      {Target("\"E:\"", "\"cd \"\"\\\"\"\""),
       "drive E: is not ready: " + tree_.Path("missing") + " is not a directory",
       false},
      {Target("\"CD:\"", "\"cd \"\"\\\"\"\""),
       "the hand-off script has no drive line of one capital letter: nothing "
       "was run",
       false},
      {std::string(2000, ' '), "the hand-off script is too long: nothing was run",
       false},
  };
  for (const auto& c : cases) {
    HandOffResult result = Run(c.script, "c/Work");
    EXPECT_TRUE(result.refused) << c.script;
    // The message for the missing target keeps the script's spelling, work, not the Work on disk.
    EXPECT_EQ(result.message, c.message);
    EXPECT_EQ(result.missing, c.missing) << c.message;
    EXPECT_EQ(result.directory, "");
  }
}

// A host that fails to open the target is no sign that the index is old.
TEST(FollowScriptOnAFailingHostTest, HostFailureIsNoMissingTarget) {
  FakeHost host;
  host.AddDirectory("/c/work")->open_failure = "Too many open files";
  host.SetEnvironment("VUD_DRIVES", "C=/c");
  host.set_working_directory("/c");
  std::vector<std::string> warnings;
  Platform platform(&host, ReadDriveTable(&host, &warnings));
  HandOffResult result = FollowScript(
      &platform, std::string(kHeader) + "\"C:\"\n\"cd \"\"\\work\"\"\"\n");
  EXPECT_TRUE(result.refused);
  // The open failure takes the branch for host failures, which returns before `missing` is set and
  // quotes the host's own reason.
  EXPECT_FALSE(result.missing);
  EXPECT_EQ(result.message, "/c/work cannot be entered: Too many open files");
}

}  // namespace
}  // namespace vud
