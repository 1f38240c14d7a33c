/*
 * Checks how command-line words become mode flags and drive sets, by running the argument loop
 * against a platform with a few mapped drives. A table of command lines covers prefix matching,
 * repeated options and the length limit, with results compared as short strings of flag and drive
 * letters. Further tests cover the skipped entry 0, the turning of slashes into backslashes and
 * the folding copy into the argument buffer.
 */
#include "cli/arguments.h"

#include <gtest/gtest.h>

#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

// The letters come out in the fixed order R, I, W, L, so "/license" before "/warranty" still gives
// "WL".
std::string Flags(const RunState& state) {
  return std::string(state.rescan ? "R" : "") + (state.include ? "I" : "") +
         (state.warranty ? "W" : "") + (state.license ? "L" : "");
}

class ArgumentsTest : public PlatformFixture {
 protected:
  // The "CDFZ" expected of "/rescan:all" rests on F and Z from here and on C and D from the base
  // fixture.
  ArgumentsTest() {
    for (const char* d : {"a", "f", "z"}) tree_.MakeDirs(d);
    drives_ += ";A=" + tree_.Path("a") + ";F=" + tree_.Path("f") +
               ";Z=" + tree_.Path("z");
  }
};

TEST_F(ArgumentsTest, OptionsSetFlagsAndDriveSets) {
  // The option's 8 characters and 248 more make 256, one over the limit, so no flag is set; the
  // case with 247 makes 255 and still matches.
  const std::string too_long = "/license" + std::string(248, 'x');
  struct {
    std::vector<std::string> args;  // after the program's own name
    const char* working;            // whose drive is current
    const char* flags;
    // Letters stand in drive order, not as typed: "/rescan:zc" gives "CZ". They enter whether or
    // not such a drive exists, so "/rescan:al", too short for "/rescan:all", gives "AL".
    const char* rescan;
    const char* include;
  } cases[] = {
      {{"/rescan"}, "d", "R", "D", ""},
      {{"/RESCAN:ALL"}, "d", "R", "CDFZ", ""},
      {{"/rescan:all"}, "a", "R", "CDFZ", ""},  // A and B never
      {{"/rescanfoo"}, "d", "R", "D", ""},
      {{"/rescan:al"}, "d", "R", "AL", ""},
      {{"/rescan:"}, "d", "R", "", ""},
      {{"/rescan:zc"}, "d", "R", "CZ", ""},
      {{"/rescan:c:d"}, "d", "R", "CD", ""},
      {{"/rescan:c9\\\xc3\xa9q"}, "d", "R", "CQ", ""},
      {{"/rescan:c", "/rescan"}, "d", "R", "D", ""},
      {{"/rescan", "/rescan:c"}, "d", "R", "C", ""},
      {{"/Include:cd"}, "d", "I", "", "CD"},
      {{"/include:dcd"}, "d", "I", "", "CD"},
      {{"/include:ab", "/include:c"}, "d", "I", "", "C"},
      {{"/include:"}, "d", "I", "", ""},
      {{"/include"}, "d", "", "", ""},
      {{"/warrantyx"}, "d", "W", "", ""},
      {{"/licensed"}, "d", "L", "", ""},
      {{"frag", "/LICENSE"}, "d", "L", "", ""},
      {{"/license", "/warranty"}, "d", "WL", "", ""},
      {{"/rescan", "/include:cd"}, "d", "RI", "D", "CD"},
      {{""}, "d", "", "", ""},
      {{too_long}, "d", "", "", ""},
      {{"/license" + std::string(247, 'x')}, "d", "L", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The scan sets flags but does not clear them, so a case must start from a state with none
    // set.
    RunState& state = Start(c.working);
    std::vector<const char*> argv = {"jev.exe"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    ScanArguments(&state, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(Flags(state), c.flags);
    EXPECT_EQ(DriveLetters(state.rescan_set), c.rescan);
    EXPECT_EQ(DriveLetters(state.search_path), c.include);
  }
}

TEST_F(ArgumentsTest, TheProgramsOwnNameIsNeverAnOption) {
  RunState& state = Start("d");
  const char* argv[] = {"/LICENSE/bin/jev.exe", "/Rescan:X/jev.exe", "docs"};
  ScanArguments(&state, 1, argv);
  EXPECT_EQ(Flags(state), "");
  // The state is reused: "R" without "L" shows that entry 1 was folded and matched while entry 0
  // was passed over again.
  ScanArguments(&state, 3, argv);
  EXPECT_EQ(Flags(state), "R");
}

TEST(ArgumentVectorTest, ASlashIsTheSeparatorButWhereAnOptionBegins) {
  ArgumentVector arguments({"/usr/bin/jev.exe", "beta/src", "/rescan:c/d",
                            "a//b/", "/", "", "-x/y"});
  ASSERT_EQ(arguments.argc(), 7);
  // Copied into strings so that the comparison is by content; argv() itself gives only pointers
  // into the strings that the vector owns.
  std::vector<std::string> taken(arguments.argv(),
                                 arguments.argv() + arguments.argc());
  EXPECT_EQ(taken, (std::vector<std::string>{"/usr/bin/jev.exe", "beta\\src",
                                             "/rescan:c/d", "a\\\\b\\", "/",
                                             "", "-x\\y"}));
}

TEST_F(ArgumentsTest, CopyArgumentFoldsAndRefusesMoreThan255Characters) {
  RunState& state = Start();
  EXPECT_TRUE(CopyArgument(&state, "\\Apps\\CAF\xc3\x89"));
  // Only the ASCII letters change; the two bytes of the accented capital stay as they were.
  EXPECT_STREQ(state.argument, "\\apps\\caf\xc3\x89");
  std::string longest(255, 'A');
  EXPECT_TRUE(CopyArgument(&state, longest.c_str()));
  EXPECT_EQ(std::string(state.argument), std::string(255, 'a'));
  EXPECT_FALSE(CopyArgument(&state, (longest + "A").c_str()));
  // A refused argument leaves the buffer empty, so the 255 letters of the call before cannot be
  // matched by mistake.
  EXPECT_STREQ(state.argument, "");
}

}  // namespace
}  // namespace vud
