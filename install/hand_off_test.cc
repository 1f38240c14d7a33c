/*
 * Runs the hand-off functions against a directory tree and compares the bytes left on disk. The
 * cases cover the exact script text, the place chosen for it, and which existing "hoz.cmd" may be
 * replaced. Expected texts have "\r\n" although the builder produces "\n", because they are read
 * back as the file holds them.
 */
#include "install/hand_off.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

using HandOffTest = PlatformFixture;

// The last case shows the quoting: the path \say "hi" ends in five quotes, two for its own last
// quote doubled and three for the closing of the cd line.
TEST_F(HandOffTest, TargetScriptHoldsTheDriveAndThePathExactly) {
  struct {
    uint32_t drive;
    const char* path;
    const char* script;
  } cases[] = {
      {3, "\\work\\src", "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\work\\src\"\"\"\r\n"},
      {1, "\\", "/* Hoz.CMD */\r\n\"A:\"\r\n\"cd \"\"\\\"\"\"\r\n"},
      {26, "..\\..", "/* Hoz.CMD */\r\n\"Z:\"\r\n\"cd \"\"..\\..\"\"\"\r\n"},
      {4, "\\say \"hi\"",
       "/* Hoz.CMD */\r\n\"D:\"\r\n\"cd \"\"\\say \"\"hi\"\"\"\"\"\r\n"},
  };
  // The script is expected beside this file. From the second round on, each write replaces the
  // script of the round before.
  tree_.WriteFile("c/jev.exe", "");
  for (const auto& c : cases) {
    RunState& state = Start();
    EXPECT_EQ(WriteHandOff(&state, c.drive, c.path), WriteResult::kWritten);
    EXPECT_EQ(tree_.ReadFile("c/hoz.cmd"), c.script) << c.path;
  }
}

// Two programs are present at first, one in the current directory and one on the path, so the
// order of the lookup decides where the script goes.
TEST_F(HandOffTest, TargetScriptGoesBesideTheProgramCurrentDirectoryFirst) {
  tree_.WriteFile("c/here/jev.exe", "");
  tree_.WriteFile("d/Util/JEV.EXE", "");
  tree_.MakeDirs("c/plain");
  const char* target = "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\x\"\"\"\r\n";

  WriteHandOff(&Start("c/here", {"d/Util"}), 3, "\\x");
  EXPECT_EQ(tree_.ReadFile("c/here/hoz.cmd"), target);
  EXPECT_FALSE(tree_.Exists("d/Util/hoz.cmd"));

  // Found as D:\Util\JEV.EXE and located as d:\util\hoz.cmd, which still
  // names the directory whose real name has capital letters.
  WriteHandOff(&Start("c/plain", {"d/Util"}), 3, "\\x");
  // The second run starts where there is no program, so the path entry is used and the current
  // directory stays without a script.
  EXPECT_EQ(tree_.ReadFile("d/Util/hoz.cmd"), target);
  EXPECT_FALSE(tree_.Exists("c/plain/hoz.cmd"));
}

// No "jev.exe" exists here, so the lookup gives the bare name "hoz.cmd", which means the current
// directory.
TEST_F(HandOffTest, TargetScriptFallsBackToTheCurrentDirectory) {
  tree_.MakeDirs("c/plain");
  RunState& state = Start("c/plain");
  EXPECT_EQ(WriteHandOff(&state, 3, "\\"), WriteResult::kWritten);
  EXPECT_EQ(tree_.ReadFile("c/plain/hoz.cmd"),
            "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\\"\"\"\r\n");
}

TEST_F(HandOffTest, UnwritableScriptIsNotWritten) {
  // This makes both ways of writing fail, and both must report it through their result.
  tree_.MakeDirs("c/plain/hoz.cmd");  // a directory where the file would go
  RunState& state = Start("c/plain");
  EXPECT_EQ(WriteHandOff(&state, 3, "\\"), WriteResult::kNotWritten);
  EXPECT_EQ(WriteHeaderOnly(&state, "hoz.cmd"), WriteResult::kNotWritten);
}

const char kHeaderOnly[] = "/* Hoz.CMD */\r\n";
const char kOldTarget[] = "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\old\"\"\"\r\n";
// Lacks the header line, which is what marks it as the user's own file.
const char kForeign[] = "my own notes\n";

// Each row sets up the two places and states what both hold afterwards. A foreign file in the
// current directory is passed over for the place beside the program, even if no script is there
// yet. If the foreign file is itself beside the program, nothing is written, and with no program
// at all there is no place to write to.
TEST_F(HandOffTest, ResetRewritesOnlyScriptsThatTheProgramWrites) {
  struct {
    const char* in_work;    // "hoz.cmd" in the current directory, or null
    const char* in_tools;   // beside jev.exe, or null
    bool program_on_path;
    WriteResult result;
    const char* work_after;
    const char* tools_after;
  } cases[] = {
      {kOldTarget, nullptr, true, WriteResult::kWritten, kHeaderOnly, "<missing>"},
      {"/* Hoz.CMD */\n", nullptr, true, WriteResult::kWritten, kHeaderOnly, "<missing>"},
      {"", nullptr, true, WriteResult::kWritten, kHeaderOnly, "<missing>"},
      {nullptr, "", true, WriteResult::kWritten, "<missing>", kHeaderOnly},
      {kForeign, nullptr, true, WriteResult::kWritten, kForeign, kHeaderOnly},
      {kForeign, kOldTarget, true, WriteResult::kWritten, kForeign, kHeaderOnly},
      {nullptr, kForeign, true, WriteResult::kNotWritten, "<missing>", kForeign},
      {kForeign, nullptr, false, WriteResult::kNoPlace, kForeign, "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in_work ? c.in_work : "-") + " | " +
                 (c.in_tools ? c.in_tools : "-"));
    // All rows share one tree, so the files of the row before must go first, the program too,
    // since the last row needs it absent. Removing a file that does not exist is no error.
    for (const char* file : {"c/work/hoz.cmd", "c/tools/hoz.cmd", "c/tools/jev.exe"})
      std::filesystem::remove(tree_.Path(file));
    tree_.MakeDirs("c/work");
    tree_.MakeDirs("c/tools");
    if (c.in_work != nullptr) tree_.WriteFile("c/work/hoz.cmd", c.in_work);
    if (c.in_tools != nullptr) tree_.WriteFile("c/tools/hoz.cmd", c.in_tools);
    if (c.program_on_path) tree_.WriteFile("c/tools/jev.exe", "");
    EXPECT_EQ(ResetHandOff(&Start("c/work", {"c/tools"})), c.result);
    EXPECT_EQ(tree_.ReadFile("c/work/hoz.cmd"), c.work_after);
    EXPECT_EQ(tree_.ReadFile("c/tools/hoz.cmd"), c.tools_after);
  }
}

// A script that was not forced to disk may be found empty after a crash of
// the machine: it holds nothing to keep, and the next target replaces it.
TEST_F(HandOffTest, EmptyScriptIsReplacedLikeOneOfOurs) {
  // The first round has the program in c/tools; the second has none, which forces the fallback to
  // the current directory.
  for (const char* where : {"c/tools", "c/work"}) {
    SCOPED_TRACE(where);
    // Without this, the second round would still find the program that the first one put in
    // c/tools.
    std::filesystem::remove_all(tree_.Path("c"));
    tree_.MakeDirs("c/work");
    tree_.MakeDirs("c/tools");
    if (std::string(where) == "c/tools") tree_.WriteFile("c/tools/jev.exe", "");
    tree_.WriteFile(std::string(where) + "/hoz.cmd", "");
    RunState& state = Start("c/work", {"c/tools"});
    EXPECT_EQ(WriteHandOff(&state, 3, "\\x"), WriteResult::kWritten);
    EXPECT_EQ(tree_.ReadFile(std::string(where) + "/hoz.cmd"),
              "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\x\"\"\"\r\n");
  }
}

TEST_F(HandOffTest, TargetWithNowhereElseToGoNeverOverwritesTheUsersFile) {
  tree_.MakeDirs("c/work");
  tree_.WriteFile("c/work/hoz.cmd", kForeign);
  RunState& state = Start("c/work");
  EXPECT_EQ(WriteHandOff(&state, 3, "\\x"), WriteResult::kNotWritten);
  // A runner in the same process follows this field, so a target that never reached the disk must
  // not appear in it.
  EXPECT_EQ(state.written_target, "");
  EXPECT_EQ(tree_.ReadFile("c/work/hoz.cmd"), kForeign);
}

}  // namespace
}  // namespace vud
