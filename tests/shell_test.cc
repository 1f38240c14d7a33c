// The `vud` command in real shells: bash, zsh and fish run as processes, with
// the set-up that vud-handoff prints, over drives in a temporary tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

struct ShellKind {
  const char* name;
  std::vector<std::string> flags;  // no start-up files
  const char* status;              // the last command's status
};

void PrintTo(const ShellKind& shell, std::ostream* out) { *out << shell.name; }

const ShellKind kBash = {"bash", {"--norc", "--noprofile", "-c"}, "$?"};
const ShellKind kZsh = {"zsh", {"-f", "-c"}, "$?"};
const ShellKind kFish = {"fish", {"--no-config", "-c"}, "$status"};

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream list(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(list, dir, ':');) {
    fs::path candidate = fs::path(dir) / name;
    std::error_code error;
    if (!dir.empty() && fs::is_regular_file(candidate, error))
      return candidate.string();
  }
  return "";
}

// Replaces every "{status}" with the shell's way of saying it.
std::string ForShell(const ShellKind& shell, std::string commands) {
  for (size_t at; (at = commands.find("{status}")) != std::string::npos;)
    commands.replace(at, 8, shell.status);
  return commands;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The programs are copied into a directory whose name needs quoting (drive
// I), so that the set-up must quote their paths; drive C is the home.
class ShellTest : public ::testing::TestWithParam<ShellKind> {
 protected:
  ShellTest() : bin_("-b\\in 'q' \"d\" $x") {
    tree_.MakeDirs("c");
    tree_.MakeDirs(bin_);
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree_.Path(bin_) / fs::path(program).filename());
    drives_ = "C=" + tree_.Path("c") + ";I=" + tree_.Path(bin_);
  }

  void SetUp() override {
    shell_path_ = FindProgram(GetParam().name);
    if (shell_path_.empty())
      GTEST_SKIP() << GetParam().name << " is not installed";
  }

  std::string Program(const char* name) const {
    return tree_.Path(bin_) + "/" + name;
  }

  // Runs the commands in the shell after setting up `vud`, in a directory
  // below drive C.
  ProcessResult Shell(const std::string& commands,
                      const std::string& working = "c") {
    const ShellKind& shell = GetParam();
    std::string init = std::string(shell.name) == "fish"
                           ? "'" + Quoted(Program("vud-handoff"), true) +
                                 "' init fish | source\n"
                           : "eval \"$('" + Quoted(Program("vud-handoff"), false) +
                                 "' init " + shell.name + ")\"\n";
    Command command;
    command.argv = {shell_path_};
    command.argv.insert(command.argv.end(), shell.flags.begin(),
                        shell.flags.end());
    command.argv.push_back(init + ForShell(shell, commands));
    command.working_directory = tree_.Path(working);
    // CDPATH is set: the change of directory of `vud` must not consult it
    // (the tests' own relative cd commands begin with "./" for that reason).
    command.environment = {"VUD_DRIVES=" + drives_, "PATH=/usr/bin:/bin",
                           "HOME=" + tree_.Path("c"), "CDPATH=" + tree_.Path("c")};
    return RunProcess(command);
  }

  // The text of a single-quoted word: fish escapes quote and backslash.
  static std::string Quoted(const std::string& text, bool fish) {
    std::string quoted;
    for (char c : text) {
      if (c == '\'') quoted += fish ? "\\'" : "'\\''";
      else if (c == '\\' && fish) quoted += "\\\\";
      else quoted += c;
    }
    return quoted;
  }

  // Indexes drive C with the real jev.exe.
  void Rescan() {
    Command command;
    command.argv = {Program("jev.exe"), "/rescan:c"};
    command.working_directory = tree_.Path("c");
    command.environment = {"VUD_DRIVES=" + drives_, "PATH=" + tree_.Path(bin_)};
    ASSERT_EQ(RunProcess(command).exit_status, 0);
  }

  TempTree tree_;
  std::string bin_;
  std::string drives_;
  std::string shell_path_;
};

TEST_P(ShellTest, FragmentLandsInTheRealDirectoryThatTheIndexHoldsFolded) {
  tree_.MakeDirs("c/Projects/Alpha/Src");
  Rescan();
  ProcessResult run = Shell("vud ALPHA; echo {status}; pwd\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "0", tree_.Path("c/Projects/Alpha")}));
}

TEST_P(ShellTest, RepeatingAFragmentVisitsEveryMatchAndComesBack) {
  for (const char* d : {"c/One/Lib", "c/Two/Lib", "c/Three/Deep/Lib", "c/Other"})
    tree_.MakeDirs(d);
  Rescan();
  // The matches in index order, which is the order the host listed them.
  std::vector<std::string> expected;
  for (const std::string& line : Lines(tree_.ReadFile("c/vud.dat"))) {
    if (line.find("lib") == std::string::npos) continue;
    for (const char* d : {"c/One/Lib", "c/Two/Lib", "c/Three/Deep/Lib"}) {
      std::string folded = d + 1;
      for (char& ch : folded) ch = ch == '/' ? '\\' : static_cast<char>(std::tolower(ch));
      if (line == folded + "\r") expected.push_back(tree_.Path(d));
    }
  }
  ASSERT_EQ(expected.size(), 3u);
  expected.push_back(expected[0]);
  ProcessResult run = Shell(std::string(GetParam().name) == "fish"
                                ? "for i in 1 2 3 4; vud lib; pwd; end\n"
                                : "for i in 1 2 3 4; do vud lib; pwd; done\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out), expected);
}

TEST_P(ShellTest, ShortcutsGoUpAndToTheRoot) {
  tree_.MakeDirs("c/One/Two/Three");
  Rescan();
  ProcessResult run = Shell(
      "vud ..; pwd; cd ./Three; vud ...; pwd; cd ./Two/Three; vud \\\\; pwd; "
      "cd ./One/Two/Three; vud ........; pwd\n",  // seven levels stop at the root
      "c/One/Two/Three");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{tree_.Path("c/One/Two"), tree_.Path("c/One"),
                                      tree_.Path("c"), tree_.Path("c")}));
}

TEST_P(ShellTest, MissOrScriptWithoutTargetLeavesTheShellWhereItWas) {
  tree_.MakeDirs("c/Work");
  Rescan();
  ProcessResult run = Shell(
      "vud nothing-like-it; echo {status}; pwd; vud /warranty >/dev/null; "
      "echo {status}; pwd; vud /include:c; echo {status}; pwd\n",
      "c/Work");
  const std::string here = tree_.Path("c/Work");
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{"", "Could not locate directory, sorry.", "1",
                                      here, "0", here, "0", here}))
      << run.out;
}

TEST_P(ShellTest, TamperedScriptIsRefusedAndNothingRuns) {
  tree_.MakeDirs("c/Target");
  tree_.MakeDirs("c/Work");
  Rescan();
  const std::string marker = tree_.Path("c/ran");
  const std::string target = "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\target\"\"\"\r\n";
  const std::string tampered[] = {
      target + "\"touch " + marker + "\"\r\n",                   // an extra line
      "/* Hoz.CMD */\r\n\"C:\"\r\n\"touch " + marker + "\"\r\n",  // other REXX
      "/* Hoz.CMD */\r\n\"CD:\"\r\n\"cd \"\"\\target\"\"\"\r\n",  // two letters
  };
  for (const std::string& script : tampered) {
    SCOPED_TRACE(script);
    // The first "hoz.cmd" on the lookup order is the one in the current
    // directory, whatever jev.exe wrote beside itself.
    tree_.WriteFile("c/Work/hoz.cmd", script);
    ProcessResult run = Shell("vud target; echo {status}; pwd\n", "c/Work");
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{"3", tree_.Path("c/Work")}));
    EXPECT_NE(run.err.find("nothing was run"), std::string::npos) << run.err;
    EXPECT_FALSE(tree_.Exists("c/ran"));
  }
}

TEST_P(ShellTest, RemovedTargetLeavesTheShellWhereItWasWithAMessage) {
  tree_.MakeDirs("c/Gone/Sub");
  tree_.MakeDirs("c/Work");
  Rescan();
  fs::remove_all(tree_.Path("c/Gone"));
  ProcessResult run = Shell("vud gone; echo {status}; pwd\n", "c/Work");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"3", tree_.Path("c/Work")}));
  EXPECT_NE(run.err.find("C:\\gone does not exist"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\"jev.exe /rescan\""), std::string::npos) << run.err;
}

TEST_P(ShellTest, NamesThatNeedQuotingArriveIntact) {
  struct {
    const char* name;
    const char* fragment;  // as typed in every one of the shells
  } cases[] = {
      {"Blank Name", "'blank name'"},
      {"Quote's \"Q1\"", "q1"},
      {"Dollar $HOME;ls D2", "d2"},
      {"-lead", "-lead"},
      {"Star * B3", "b3"},
  };
  for (const auto& c : cases) tree_.MakeDirs(std::string("c/") + c.name);
  Rescan();
  for (const auto& c : cases) {
    ProcessResult run = Shell(std::string("vud ") + c.fragment + "; pwd\n");
    EXPECT_EQ(run.err, "") << c.name;
    EXPECT_EQ(Lines(run.out),
              std::vector<std::string>{tree_.Path(std::string("c/") + c.name)});
  }
}

TEST_P(ShellTest, CompletionOffersOptionsAndTheMatchingIndexPaths) {
  for (const char* d : {"c/Work/Src", "c/Home/Src Lib", "c/Other"})
    tree_.MakeDirs(d);
  Rescan();
  std::string name = GetParam().name;
  auto complete = [&](const std::string& word) {
    std::string commands;
    if (name == "bash")
      commands = "COMP_LINE='vud " + word + "'; COMP_POINT=${#COMP_LINE}; "
                 "_vud_complete; printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    else if (name == "zsh")  // the list that the widget hands to compadd
      commands = "typeset -A compstate; "
                 "compadd() { while [[ $1 != -- ]]; do shift; done; shift; "
                 "(( $# )) && print -rl -- \"$@\"; }; "
                 "PREFIX='" + word + "'; _vud\n";
    else
      commands = "complete -C'vud " + word + "'\n";
    std::vector<std::string> lines = Lines(Shell(commands).out);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  using Words = std::vector<std::string>;
  // bash keeps the word as typed among several paths: it is one more reply.
  Words paths = {"\\home\\src lib", "\\work\\src"};
  Words escaped = {"\\\\home\\\\src\\ lib", "\\\\work\\\\src", "src"};
  EXPECT_EQ(complete("src"), name == "bash" ? escaped : paths);
  EXPECT_EQ(complete("/re"), (Words{"/rescan", "/rescan:all"}));
  EXPECT_EQ(complete("oth"), name == "bash" ? Words{"\\\\other"} : Words{"\\other"});
}

TEST(HandOffCommandLineTest, UnknownShellsAndArgumentsAreUsageErrors) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"init", "tcsh"}, {"init"}, {"run"},
        {"complete", "a", "b"}}) {
    Command command;
    command.argv = {VUD_HANDOFF};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exit_status, 2) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellTest,
                         ::testing::Values(kBash, kZsh, kFish),
                         [](const auto& shell) { return std::string(shell.param.name); });

}  // namespace
}  // namespace vud
