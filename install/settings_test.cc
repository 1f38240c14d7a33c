/*
 * Writes the settings file and reads it back in a tree where the program lies in c/tools, reached
 * through the path. The tests cover the exact line, lenient reading, the difference between a
 * missing and an unreadable file, and the hand-off script that a write resets as its second step.
 */
#include "install/settings.h"

#include <gtest/gtest.h>

#include "install/hand_off.h"
#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

class SettingsTest : public PlatformFixture {
 protected:
  // Puts the program in place before each test, so both the settings file and the script belong in
  // c/tools unless a test starts without that path entry.
  SettingsTest() { tree_.WriteFile("c/tools/jev.exe", ""); }
};

// The flags are set in the order given, but the writer walks them from A to Z, so "EDC" is stored
// as "CDE". The empty set still writes the key.
TEST_F(SettingsTest, WritesTheKeyAndTheLettersInDriveOrder) {
  for (const char* letters : {"EDC", "ZA", ""}) {
    RunState& state = Start("c", {"c/tools"});
    for (const char* l = letters; *l != '\0'; ++l)
      state.search_path[*l - 'A'] = true;
    // Placed anew in each round, because the write before has already reduced it to its header.
    tree_.WriteFile("c/tools/hoz.cmd",  // an old target script
                    "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\old\"\"\"\r\n");
    EXPECT_EQ(WriteSearchPath(&state), WriteResult::kWritten);
    std::string sorted(letters);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tree_.ReadFile("c/tools/vud.env"),
              "VUD Search Path=" + sorted + "\r\n");
    EXPECT_EQ(tree_.ReadFile("c/tools/hoz.cmd"), "/* Hoz.CMD */\r\n");

    // A new run from another directory must reach the same file, since the program is still found
    // through the path.
    Start("d", {"c/tools"});  // a later run, elsewhere
    EXPECT_EQ(DriveLetters(ReadSearchPath(platform_.get()).drives), sorted);
  }
}

TEST_F(SettingsTest, ReadsOnlyCapitalLettersAfterTheKeyOfTheFirstLine) {
  // In the long case the key's 16 characters and 237 dots make 253, so A is the 254th and last
  // character read, and B is cut off.
  struct {
    std::string file;
    const char* drives;
  } cases[] = {
      {"VUD Search Path=CDE\r\n", "CDE"},
      {"VUD Search Path=cde\r\n", ""},
      {"VUD Search Path=C D,E\r\n", "CDE"},
      {"VUD Search Path=CC\n", "C"},
      {"Anything at all:XY\r\n", "XY"},  // the key is skipped, not compared
      {"VUD Search Path=C\r\nVUD Search Path=D\r\n", "C"},
      {"VUD Search Path=\r\n", ""},
      {"VUD Search", ""},
      {"", ""},
      {"VUD Search Path=" + std::string(237, '.') + "AB\r\n", "A"},  // 254 read
  };
  for (const auto& c : cases) {
    tree_.WriteFile("c/tools/vud.env", c.file);
    RunState& state = Start("c", {"c/tools"});
    EXPECT_EQ(DriveLetters(ReadSearchPath(state.platform).drives), c.drives) << c.file;
  }
}

// No file and an empty search path give the same drives; only the result tells them apart, and no
// problem is reported.
TEST_F(SettingsTest, MissingFileGivesTheEmptySet) {
  RunState& state = Start("c", {"c/tools"});
  const StoredSearchPath stored = ReadSearchPath(state.platform);
  EXPECT_EQ(stored.result, ReadResult::kMissing);
  EXPECT_EQ(DriveLetters(stored.drives), "");
  EXPECT_TRUE(stored.problem.empty());
}

TEST_F(SettingsTest, AFileThatCannotBeReadGivesTheEmptySetAndSaysWhy) {
  tree_.MakeDirs("c/tools/vud.env");  // no file: a directory of that name
  RunState& state = Start("c", {"c/tools"});
  const StoredSearchPath stored = ReadSearchPath(state.platform);
  EXPECT_EQ(stored.result, ReadResult::kFailed);
  EXPECT_EQ(DriveLetters(stored.drives), "");
  // Finding the text at position 0 tests the beginning only, as the reason after the path comes
  // from the host.
  EXPECT_EQ(stored.problem.rfind("cannot read " + tree_.Path("c/tools/vud.env"), 0), 0u)
      << stored.problem;
}

TEST_F(SettingsTest, WithoutTheProgramAnywhereBothUseTheCurrentDirectory) {
  tree_.MakeDirs("d/work");
  // Started without a path entry, so the program in c/tools is not found.
  RunState& state = Start("d/work");
  state.search_path[2] = true;
  WriteSearchPath(&state);
  EXPECT_EQ(tree_.ReadFile("d/work/vud.env"), "VUD Search Path=C\r\n");
  EXPECT_EQ(tree_.ReadFile("d/work/hoz.cmd"), "/* Hoz.CMD */\r\n");
  EXPECT_EQ(DriveLetters(ReadSearchPath(state.platform).drives), "C");
}

TEST_F(SettingsTest, ScriptStepPassesOverAFileOfTheUsersForTheOneBesideTheProgram) {
  tree_.MakeDirs("c/work");
  tree_.WriteFile("c/work/hoz.cmd", "my own notes\n");
  RunState& state = Start("c/work", {"c/tools"});
  state.search_path[3] = true;
  // Passing over the user's file counts as success, because the script could be written beside the
  // program.
  EXPECT_EQ(WriteSearchPath(&state), WriteResult::kWritten);
  EXPECT_EQ(tree_.ReadFile("c/work/hoz.cmd"), "my own notes\n");
  EXPECT_EQ(tree_.ReadFile("c/tools/hoz.cmd"), "/* Hoz.CMD */\r\n");
}

}  // namespace
}  // namespace vud
