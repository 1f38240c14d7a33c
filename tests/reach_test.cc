// Where the `vud` command of a real bash may lead: through directories that
// may be passed but not read, as cd goes, and never out of a drive, whatever
// an index or a script holds. The programs are copies in the tree, so that
// another user can run them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Drives C and D are directories of the tree, I holds the programs and, as
// their install directory, the hand-off script; all three belong to the
// other user, so that they can run them too.
class ReachTest : public ::testing::Test {
 protected:
  ReachTest() {
    for (const char* d : {"c", "d", "bin"}) {
      tree_.MakeDirs(d);
      if (RunningAsRoot()) {
        EXPECT_EQ(chown(tree_.Path(d).c_str(), 65534, 65534), 0);
      }
    }
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree_.Path("bin") / fs::path(program).filename());
    drives_ = "C=" + tree_.Path("c") + ";D=" + tree_.Path("d") +
              ";I=" + tree_.Path("bin");
  }

  void WriteIndex(const std::string& drive,
                  const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    tree_.WriteFile(drive + "/vud.dat", bytes);
    fs::permissions(tree_.Path(drive + "/vud.dat"), fs::perms::all);
  }

  // Runs the commands in bash after setting up `vud`, in a directory of the
  // tree.
  ProcessResult Bash(const std::string& commands, const std::string& working,
                     bool as_other_user = false) {
    Command command;
    command.argv = {"/bin/bash", "--norc", "--noprofile", "-c",
                    "eval \"$('" + tree_.Path("bin/vud-handoff") +
                        "' init bash)\"\n" + commands};
    command.working_directory = tree_.Path(working);
    command.environment = {"VUD_DRIVES=" + drives_, "PATH=/usr/bin:/bin",
                           "HOME=" + tree_.Path("c")};
    command.as_other_user = as_other_user;
    return RunProcess(command);
  }

  TempTree tree_;
  std::string drives_;
};

// A directory that its user may pass but not read (mode 0711) is entered
// and left as cd enters and leaves it; one they may not pass (0700) is not.
TEST_F(ReachTest, PassThroughDirectoriesWorkWhereCdWorks) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  tree_.MakeDirs("c/pass/inner");
  tree_.MakeDirs("c/closed/inside");
  fs::permissions(tree_.Path("c/pass"), fs::perms(0711));
  fs::permissions(tree_.Path("c/closed"), fs::perms(0700));
  WriteIndex("c", {"\\", "\\pass", "\\pass\\inner", "\\closed",
                   "\\closed\\inside"});
  const std::string c = tree_.Path("c");
  ProcessResult down = Bash(
      "vud inner; echo \"$? $PWD\"\n"
      "vud closed 2>/dev/null; echo \"$? $PWD\"\n"
      "cd ../../closed 2>/dev/null; echo \"$? $PWD\"\n",
      "c", true);
  EXPECT_EQ(Lines(down.out),
            (std::vector<std::string>{"0 " + c + "/pass/inner",
                                      "3 " + c + "/pass/inner",
                                      "1 " + c + "/pass/inner"}))
      << down.err;
  ProcessResult up = Bash(
      "vud ..; echo \"$? $PWD\"\n"
      "cd ./inner && vud ...; echo \"$? $PWD\"\n",
      "c/pass/inner", true);
  EXPECT_EQ(Lines(up.out),
            (std::vector<std::string>{"0 " + c + "/pass", "0 " + c}))
      << up.err;
}

TEST_F(ReachTest, RescanListsAPassThroughDirectoryButNothingBelowIt) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  for (const char* d : {"d/pass/inner", "d/closed/inside", "d/open/sub"})
    tree_.MakeDirs(d);
  fs::permissions(tree_.Path("d/pass"), fs::perms(0711));
  fs::permissions(tree_.Path("d/closed"), fs::perms(0700));
  ProcessResult run = Bash("vud /rescan:d >/dev/null; echo $?\n", "c", true);
  EXPECT_EQ(run.out, "0\n") << run.err;
  std::vector<std::string> lines = Lines(tree_.ReadFile("d/vud.dat"));
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"\\", "\\open", "\\open\\sub", "\\pass"}));
  EXPECT_EQ(lines.size(), 4u);
}

// A working directory more than 4,095 bytes below its drive's root, which
// no index holds: a move up goes up from there, and a search finds no
// line of it, so neither ever leads to the root.
TEST_F(ReachTest, AWorkingDirectoryDeeperThanAnyPathMovesUpFromItself) {
  WriteIndex("c", {"\\", "\\elsewhere"});
  tree_.MakeDirs("c/elsewhere");
  const std::string name(250, 'n');
  std::string make, deep = tree_.Path("c");
  std::vector<std::string> levels;
  for (int level = 0; level < 17; ++level) {  // 17 * 251 bytes below C
    make += "mkdir " + name + " && cd " + name + " && ";
    deep += "/" + name;
    levels.push_back(deep);
  }
  ProcessResult run = Bash(
      make + "vud ...; echo \"$? $PWD\"; cd ./" + name + "/" + name +
          "; vud ..; echo \"$? $PWD\"; cd ./" + name +
          "; vud elsewhere; echo \"$? ${#PWD}\"\n",
      "c");
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                "0 " + levels[14], "0 " + levels[15], "",
                "Could not locate directory, sorry.",
                "1 " + std::to_string(levels[16].size())}))
      << run.err;
}

// Names in the program's form never hold a "/", and no move leads through
// a link: an index line or a script that tries either leads nowhere, and
// the shell stays where it was.
class HostileTest : public ReachTest {
 protected:
  HostileTest() {
    tree_.MakeDirs("c/sub/deeper");
    tree_.MakeDirs("d/inner");
    tree_.MakeDirs("outside/secret");
    fs::create_directory_symlink("/", tree_.Path("c/lnk"));
    fs::create_directory_symlink(tree_.Path("outside"), tree_.Path("d/lnkdir"));
  }
};

// Each index line becomes the target script of the run that finds it:
// "\\sub/../../.." the script whose cd line holds that path.
TEST_F(HostileTest, IndexLinesAndTheirScriptsNeverLeadOutOrThroughALink) {
  struct {
    const char* drive;
    const char* line;
    const char* fragment;
  } cases[] = {
      {"d", "\\./../../../../etc", "etc"},  {"d", "\\inner/../../c", "c"},
      {"c", "\\sub/../../..", "sub"},       {"d", "\\/etc", "etc"},
      {"c", "\\lnk", "lnk"},                {"c", "\\lnk/.", "lnk"},
      {"d", "\\lnkdir", "lnkdir"},          {"d", "\\lnkdir\\secret", "secret"},
      {"d", "\\lnkdir/secret", "secret"},   {"d", "\\inner\\..\\..", "inner"},
      {"d", "\\.\\inner", "inner"},       {"c", "\\sub\\\\deeper", "deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WriteIndex(c.drive, {"\\", c.line});
    ProcessResult run = Bash(std::string("vud '") + c.fragment +
                                 "' >/dev/null 2>&1; echo \"$? $PWD\"\n",
                             c.drive);
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_NE(lines[0].substr(0, 2), "0 ");
    EXPECT_EQ(lines[0].substr(lines[0].find(' ') + 1), tree_.Path(c.drive));
  }
}

// A jump runs the program's core in vud-handoff; a file that it could not
// write is named there too, with the reason.
TEST_F(ReachTest, AVudCallWhoseScriptCannotBeWrittenSaysWhy) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  tree_.WriteFile("bin/hoz.cmd", "/* Hoz.CMD */\r\n");
  ASSERT_EQ(chown(tree_.Path("bin/hoz.cmd").c_str(), 65534, 65534), 0);
  fs::permissions(tree_.Path("bin/hoz.cmd"), fs::perms(0444));
  ProcessResult run = Bash("vud /warranty >/dev/null; echo $?\n", "c", true);
  EXPECT_EQ(run.out, "2\n");
  EXPECT_EQ(run.err, "vud-handoff: cannot write " + tree_.Path("bin/hoz.cmd") +
                         ": Permission denied\n");
}

TEST_F(ReachTest, EachProgramPutsItsOwnNameOnItsWarnings) {
  const std::string warning =
      "VUD_DRIVES entry \"bogus\" skipped: not LETTER=/absolute/directory\n";
  for (const char* program : {"jev.exe", "vud-handoff"}) {
    Command command;
    command.argv = {tree_.Path("bin") + "/" + program};
    if (std::string(program) == "vud-handoff")
      command.argv.insert(command.argv.end(), {"go", "--"});
    command.argv.push_back("/warranty");
    command.working_directory = tree_.Path("c");
    command.environment = {"VUD_DRIVES=bogus;" + drives_,
                           "PATH=" + tree_.Path("bin")};
    ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              std::string(program) + ": " + warning);
    EXPECT_EQ(run.err.find(std::string(program) == "jev.exe" ? "vud-handoff"
                                                             : "jev.exe"),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace vud
