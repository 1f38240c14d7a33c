// The real jev.exe, run as a process over drives in a temporary tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tree_command.h"

namespace vud {
namespace {

// The whole file after a reset: the header line alone, ended by CR LF. Tests compare the full
// contents, so one leftover target line is enough to fail them.
const char kHeaderOnly[] = "/* Hoz.CMD */\r\n";
// A script that still holds a target, a drive line and a cd line. Tests put it in place
// beforehand, so that a script that was reset and one that was left alone can be told apart.
const char kOldTarget[] = "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\old\"\"\"\r\n";

const char kUsageLines[] =
    "\n\n\n\n\n\n\n\nVUD version 1.1 usage:\n\n"
    "  VUD directory-substring         - seek out and travel to this directory\n"
    "  VUD /rescan[:disk[s] | ALL]     - rescan specified drive[s]\n"
    "  VUD /rescan                     - will rescan currently logged drive\n"
    "  VUD /rescan:CDEF                  -- will rescan drives CDEF\n"
    "      /rescan:ALL                   -- will rescan all fixed disks\n"
    "  VUD /include:CDEFG              - use disk[s] CDEFG for search path\n"
    "  VUD /warranty                   - display warranty information\n"
    "  VUD /license                    - display license information\n";

// After the nine lines: an empty line and the rights, two lines and an empty
// line, one line and an empty line, two lines and two empty lines.
const std::regex kMakersNotice(
    "\n[^\n]+\n[^\n]+\n[^\n]+\n\n[^\n]+\n\n[^\n]+\n[^\n]+\n\n\n");

bool IsUsage(const std::string& out) {
  // sizeof counts the literal's closing NUL, hence the minus one.
  const size_t nine = sizeof kUsageLines - 1;
  // The prefix check has to come first: output shorter than the nine lines compares unequal, and
  // && then skips substr, which would throw for a start past the end.
  return out.compare(0, nine, kUsageLines) == 0 &&
         std::regex_match(out.substr(nine), kMakersNotice);
}

bool IsWarranty(const std::string& out) {
  // regex_match takes the whole output: one empty line, then exactly nine non-empty lines, each
  // ended by a newline. A tenth line, or a missing last newline, fails.
  return std::regex_match(out, std::regex("\n([^\n]+\n){9}")) &&
         out.find("as is") != std::string::npos &&
         out.find("merchantability") != std::string::npos;
}

bool IsLicense(const std::string& out) {
  return out.find("MIT License") != std::string::npos &&
         out.find("Permission is hereby granted") != std::string::npos;
}

class JevTest : public ::testing::Test {
 protected:
  JevTest() {
    tree_.MakeDirs("c/work");
    tree_.MakeDirs("d");
    // The program's drive table in the form "C=<tree>/c;D=<tree>/d". Other letters, such as Q,
    // name no drive unless a test adds them.
    drives_ = "C=" + tree_.Path("c") + ";D=" + tree_.Path("d");
  }

  // Runs jev.exe in a directory of the tree with PATH entries of the tree.
  ProcessResult Jev(const std::vector<std::string>& args,
                    const std::string& working = "c/work",
                    const std::vector<std::string>& path = {},
                    bool as_other_user = false) {
    // drives_ is read at each call, so a test may append entries before it runs the program.
    return RunProcess(TreeCommand(tree_, JEV_EXE, args, drives_, working, path,
                                  as_other_user));
  }

  TempTree tree_;
  std::string drives_;
};

TEST_F(JevTest, NoArgumentShowsTheUsageAndResetsTheScript) {
  // An empty file will do: the program under test is given as JEV_EXE, and this one only has to be
  // found by name, which makes c/tools the program's directory.
  tree_.WriteFile("c/tools/jev.exe", "");
  tree_.WriteFile("c/tools/hoz.cmd", kOldTarget);
  ProcessResult run = Jev({}, "c/work", {"c/tools"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(IsUsage(run.out)) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(tree_.ReadFile("c/tools/hoz.cmd"), kHeaderOnly);
}

// Rows with two options show that their order on the command line does not decide: "/license
// /warranty" shows the warranty, "/license /include:c" stores C, and "/include:cd /rescan:" leaves
// no vud.env. Options match by prefix and in either case, but "/include" without its colon is
// taken as a search.
TEST_F(JevTest, OneActionRunsTheFirstWhoseOptionWasGiven) {
  enum Screen { kNone, kWarranty, kLicense, kMissed };  // kMissed: searched
  struct {
    std::vector<std::string> args;
    Screen screen;
    const char* settings;     // vud.env afterwards, or "<missing>"
    int status;
    const char* said = "";    // on standard error, after "jev.exe: "
  } cases[] = {
      {{"/warranty"}, kWarranty, "<missing>", 0},
      {{"/WARRANTYX"}, kWarranty, "<missing>", 0},
      {{"/licensed"}, kLicense, "<missing>", 0},
      {{"/license", "/warranty"}, kWarranty, "<missing>", 0},
      {{"docs", "/License"}, kLicense, "<missing>", 0},
      {{"/include:dc"}, kNone, "VUD Search Path=CD\r\n", 0},
      {{"/Include:"}, kNone, "VUD Search Path=\r\n", 0},
      {{"/license", "/include:c"}, kNone, "VUD Search Path=C\r\n", 0},
      {{"/include:cd", "/rescan:"}, kNone, "<missing>", 0},
      {{"/rescan:q"}, kNone, "<missing>", 0,  // no drive Q: nothing but a word
       "Q: is no drive, so nothing was rescanned there: map Q to a directory "
       "in VUD_DRIVES (such as VUD_DRIVES='...;Q=/mnt/disk')"},
      {{"/include:cQ"}, kNone, "VUD Search Path=CQ\r\n", 0,  // stored as given
       "Q: is no drive, so a search finds nothing there: map Q to a "
       "directory in VUD_DRIVES (such as VUD_DRIVES='...;Q=/mnt/disk')"},
      {{"/include"}, kMissed, "<missing>", 1},
      {{""}, kMissed, "<missing>", 1},
      {{"docs", "/nothing"}, kMissed, "<missing>", 1},
  };
  tree_.WriteFile("c/tools/jev.exe", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // An earlier row's settings would otherwise last into a row that expects "<missing>". Removing
    // a file that is not there is no error.
    std::filesystem::remove(tree_.Path("c/tools/vud.env"));
    // Written anew for each row, since the run before left only the header and a reset that did
    // not happen would go unseen.
    tree_.WriteFile("c/tools/hoz.cmd", kOldTarget);
    ProcessResult run = Jev(c.args, "c/work", {"c/tools"});
    EXPECT_EQ(run.exit_status, c.status);
    // Comparing for equality checks both ways: the expected screen has to appear, and the other
    // one must not.
    EXPECT_EQ(IsWarranty(run.out), c.screen == kWarranty) << run.out;
    EXPECT_EQ(IsLicense(run.out), c.screen == kLicense) << run.out;
    if (c.screen == kNone) {
      EXPECT_EQ(run.out, "");
    }
    if (c.screen == kMissed) {  // drive C has no index, and no search path
      EXPECT_EQ(run.out,
                "\nThere is no data file available.  Please rescan the disk.\n"
                "\nCould not locate directory, sorry.\n");
    }
    EXPECT_EQ(tree_.ReadFile("c/tools/vud.env"), c.settings);
    EXPECT_EQ(tree_.ReadFile("c/tools/hoz.cmd"), kHeaderOnly);
    const std::string no_index = "drive C: (" + tree_.Path("c") +
                                 ") has no index yet: `vud /rescan` makes one";
    // The text for a missed search holds the temporary tree's path, known only at run time, so
    // those rows leave `said` empty and it is built here.
    const std::string said = c.screen == kMissed ? no_index : c.said;
    EXPECT_EQ(run.err, said.empty() ? "" : "jev.exe: " + said + "\n");
  }
}

TEST_F(JevTest, ResetRewritesTheFirstScriptOnTheLookupOrder) {
  tree_.WriteFile("c/tools/jev.exe", "");
  tree_.WriteFile("c/work/hoz.cmd", kOldTarget);  // here, not beside jev.exe
  tree_.WriteFile("c/later/hoz.cmd", kOldTarget);
  ProcessResult run = Jev({"/warranty"}, "c/work", {"c/later", "c/tools"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(tree_.ReadFile("c/work/hoz.cmd"), kHeaderOnly);
  EXPECT_EQ(tree_.ReadFile("c/later/hoz.cmd"), kOldTarget);
  EXPECT_FALSE(tree_.Exists("c/tools/hoz.cmd"));

  // Drive D's root holds no script, so PATH decides. c/later still has its old target, as checked
  // above, so the rewrite shows.
  Jev({"/warranty"}, "d", {"c/later", "c/tools"});  // found on PATH first
  EXPECT_EQ(tree_.ReadFile("c/later/hoz.cmd"), kHeaderOnly);
  EXPECT_FALSE(tree_.Exists("c/tools/hoz.cmd"));
}

TEST_F(JevTest, ResetCreatesTheScriptBesideTheProgramOrNowhere) {
  struct {
    const char* working;
    std::vector<std::string> path;
    const char* script;  // where the header-only script is created
  } cases[] = {
      {"c/Tools", {}, "c/Tools/hoz.cmd"},          // the program is here
      {"c/work", {"c/Tools"}, "c/Tools/hoz.cmd"},  // the program is on PATH
      {"c/work", {}, nullptr},                     // found nowhere
  };
  tree_.WriteFile("c/Tools/jev.exe", "");
  for (const auto& c : cases) {
    // Each row has to start without a script; the last would otherwise find the one that the row
    // before created.
    std::filesystem::remove(tree_.Path("c/Tools/hoz.cmd"));
    ProcessResult run = Jev({}, c.working, c.path);
    EXPECT_EQ(run.exit_status, 0) << c.working;
    if (c.script != nullptr) {
      EXPECT_EQ(tree_.ReadFile(c.script), kHeaderOnly);
    } else {
      EXPECT_FALSE(tree_.Exists("c/Tools/hoz.cmd"));
      EXPECT_FALSE(tree_.Exists("c/work/hoz.cmd"));
    }
    // The located path is folded ("c:\tools\hoz.cmd"); it still finds Tools.
    EXPECT_FALSE(tree_.Exists("c/tools"));
  }
}

TEST_F(JevTest, SettingsFollowTheProgramWhoseDirectoryHasCapitals) {
  tree_.WriteFile("d/Util/JEV.EXE", "");
  // The letters are stored in capitals, sorted and without repeats: "zcz" becomes "CZ".
  ProcessResult run = Jev({"/include:zcz"}, "c/work", {"d/Util"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(tree_.ReadFile("d/Util/vud.env"), "VUD Search Path=CZ\r\n");
  EXPECT_EQ(tree_.ReadFile("d/Util/hoz.cmd"), kHeaderOnly);
  EXPECT_FALSE(tree_.Exists("c/work/vud.env"));
}

TEST_F(JevTest, ScriptThatCannotBeWrittenGivesStatusTwo) {
  // Root may write to a file whatever its mode, so the run has to be made as another user, and
  // only root can switch to one.
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  tree_.WriteFile("c/ro/jev.exe", "");
  tree_.WriteFile("c/ro/hoz.cmd", kOldTarget);
  // This replaces the whole mode: the owner and others may read, and nobody has a write bit.
  std::filesystem::permissions(tree_.Path("c/ro/hoz.cmd"),
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::others_read);
  // The first element spells out its type because the list's element type is deduced from it; the
  // bare braces after it are then converted to that type.
  for (auto args : {std::vector<std::string>{}, {"/warranty"}, {"/include:c"}}) {
    ProcessResult run = Jev(args, "c/work", {"c/ro"}, true);
    EXPECT_EQ(run.exit_status, 2);
  }
  EXPECT_EQ(tree_.ReadFile("c/ro/hoz.cmd"), kOldTarget);
  // The failed "/include:c" run leaves no settings behind either.
  EXPECT_FALSE(tree_.Exists("c/ro/vud.env"));
  // Where nobody may write, finding no place for the script is no failure.
  EXPECT_EQ(Jev({}, "c/work", {}, true).exit_status, 0);
}

TEST_F(JevTest, BadDriveTableEntriesAreReportedOnStandardErrorOnly) {
  // One entry has no "=", the other maps E to a path that is not absolute. C and D before them
  // still work.
  drives_ += ";nonsense;E=relative";
  tree_.WriteFile("c/tools/jev.exe", "");
  ProcessResult run = Jev({}, "c/work", {"c/tools"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_TRUE(IsUsage(run.out));
  // Two newlines mean one line for each bad entry and nothing else on standard error.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << run.err;
  EXPECT_NE(run.err.find("nonsense"), std::string::npos);
}

}  // namespace
}  // namespace vud
