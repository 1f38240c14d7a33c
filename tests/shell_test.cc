// The `vud` command in real shells: bash, zsh and fish run as processes, with
// the set-up that vud-handoff prints, over drives in a temporary tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/init_scripts.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

// The name this process gives itself, as the host shows it to others.
std::string ProcessName() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

struct ShellKind {
  const char* name;
  std::vector<std::string> flags;  // no start-up files
  const char* status;              // the last command's status
};

void PrintTo(const ShellKind& shell, std::ostream* out) { *out << shell.name; }

const ShellKind kBash = {"bash", {"--norc", "--noprofile", "-c"}, "$?"};
const ShellKind kZsh = {"zsh", {"-f", "-c"}, "$?"};
const ShellKind kFish = {"fish", {"--no-config", "-c"}, "$status"};

// Replaces every "{status}" with the shell's way of saying it.
std::string ForShell(const ShellKind& shell, std::string commands) {
  for (size_t at; (at = commands.find("{status}")) != std::string::npos;)
    commands.replace(at, 8, shell.status);
  return commands;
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
    shell_path_ = FindProgram({GetParam().name});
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
    return RunProcess(ShellCommand(commands, working));
  }

  Command ShellCommand(const std::string& commands,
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
    return command;
  }

  bool IsFish() const { return std::string(GetParam().name) == "fish"; }

  // A loop of `count` rounds over `body` in the shell's own syntax.
  std::string Loop(int count, const std::string& body) const {
    std::string rounds = std::to_string(count);
    return IsFish() ? "for i in (seq " + rounds + "); " + body + "; end\n"
                    : "for i in $(seq " + rounds + "); do " + body + "; done\n";
  }

  // The directories below the tree's "c" whose index lines hold `part`, in
  // index order.
  std::vector<std::string> IndexOrder(const std::string& part,
                                      const std::vector<std::string>& dirs) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(tree_.ReadFile("c/vud.dat"))) {
      if (line.find(part) == std::string::npos) continue;
      for (const std::string& d : dirs) {
        std::string folded = d.substr(1);
        for (char& ch : folded)
          ch = ch == '/' ? '\\' : static_cast<char>(std::tolower(ch));
        if (line == folded + "\r") found.push_back(tree_.Path(d));
      }
    }
    return found;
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
  // The matches in index order, which is name order.
  std::vector<std::string> expected =
      IndexOrder("lib", {"c/One/Lib", "c/Two/Lib", "c/Three/Deep/Lib"});
  ASSERT_EQ(expected.size(), 3u);
  expected.push_back(expected[0]);
  ProcessResult run = Shell(Loop(4, "vud lib; pwd"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out), expected);
}

// Siblings whose names fold alike give equal index lines, which stand for
// them in name order: each is reached once in turn, and the cycle goes on.
TEST_P(ShellTest, SiblingsThatFoldAlikeAreEachVisitedOnceInTurn) {
  for (const char* d : {"c/b/foo", "c/a/Foo", "c/a/FOO", "c/x/Foo", "c/X/foo"})
    tree_.MakeDirs(d);
  Rescan();
  ProcessResult run = Shell(Loop(6, "vud foo; pwd"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{tree_.Path("c/a/FOO"), tree_.Path("c/a/Foo"),
                                      tree_.Path("c/b/foo"), tree_.Path("c/X/foo"),
                                      tree_.Path("c/x/Foo"), tree_.Path("c/a/FOO")}));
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

TEST_P(ShellTest, AHostPathIsACdThereUnlessAnOptionIsGiven) {
  for (const char* d : {"c/Work", "c/Music/Jazz", "c/~tilde"}) tree_.MakeDirs(d);
  tree_.WriteFile("c/notes.txt", "");
  Rescan();
  const std::string music = tree_.Path("c/Music");
  struct {
    std::string typed;
    const char* working;
    std::string status;
    std::string directory;
  } cases[] = {
      {music, "c/Work", "0", music},
      {music + "/", "c/Work", "0", music},
      {"../Music/Jazz/", "c/Work", "0", music + "/Jazz"},
      {"./Jazz", "c/Music", "0", music + "/Jazz"},
      {"'~tilde'", "c", "0", tree_.Path("c/~tilde")},
      // cd's answer: its status, and its message on standard error.
      {tree_.Path("c/notes.txt"), "c/Work", "1", tree_.Path("c/Work")},
      // Nothing of that name: a search, which no index line can satisfy.
      {tree_.Path("c/nothing"), "c/Work", "1", tree_.Path("c/Work")},
      {music + " /license", "c/Work", "0", tree_.Path("c/Work")},  // options win
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ProcessResult run =
        Shell("vud " + c.typed + " >/dev/null; echo {status}; pwd\n", c.working);
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{c.status, c.directory}));
    if (c.typed == tree_.Path("c/notes.txt")) {
      EXPECT_NE(run.err.find("notes.txt"), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

TEST_P(ShellTest, ATrailingSlashIsDroppedDashDashEndsOptionsAloneIsHelp) {
  for (const char* d : {"c/Music/Jazz", "c/-dash", "c/Work"}) tree_.MakeDirs(d);
  Rescan();
  ProcessResult run = Shell(
      "vud music/jazz/; echo {status}; pwd; vud -- -dash; echo {status}; pwd; "
      "vud | head -n 1; vud -- | head -n 1\n",
      "c/Work");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                "0", tree_.Path("c/Music/Jazz"), "0", tree_.Path("c/-dash"),
                "Usage: vud FRAGMENT | SHORTCUT | OPTION",
                "Usage: vud FRAGMENT | SHORTCUT | OPTION"}));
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

// An old target script is only replaced; a file that holds neither form is
// a file of the user's own, which no target is ever written over: the run
// says so, and the shell stays.
TEST_P(ShellTest, ALeftOverOrTamperedScriptNeverRedirects) {
  tree_.MakeDirs("c/Target");
  tree_.MakeDirs("c/Other");
  tree_.MakeDirs("c/Work");
  Rescan();
  const std::string marker = tree_.Path("c/ran");
  const std::string other = "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\other\"\"\"\r\n";
  const std::string left_over[] = {
      other,                                                     // an old target
      other + "\"touch " + marker + "\"\r\n",                    // an extra line
      "/* Hoz.CMD */\r\n\"C:\"\r\n\"touch " + marker + "\"\r\n",  // other REXX
      "/* Hoz.CMD */\r\n\"CD:\"\r\n\"cd \"\"\\other\"\"\"\r\n",   // two letters
  };
  for (const std::string& script : left_over) {
    SCOPED_TRACE(script);
    const bool ours = script == other;
    // The first "hoz.cmd" on the lookup order, and one beside jev.exe.
    tree_.WriteFile("c/Work/hoz.cmd", script);
    tree_.WriteFile(bin_ + "/hoz.cmd", script);
    ProcessResult run = Shell("vud target; echo {status}; pwd\n", "c/Work");
    EXPECT_EQ(run.err, ours ? ""
                            : "vud-handoff: cannot write " + Program("hoz.cmd") +
                                  ": it is no hand-off script, and it stays "
                                  "as it is\n");
    EXPECT_EQ(Lines(run.out),
              (std::vector<std::string>{ours ? "0" : "2",
                                        tree_.Path(ours ? "c/Target" : "c/Work")}));
    EXPECT_EQ(tree_.ReadFile("c/Work/hoz.cmd"), script);
    if (!ours) {
      EXPECT_EQ(tree_.ReadFile(bin_ + "/hoz.cmd"), script);
    }
    EXPECT_FALSE(tree_.Exists("c/ran"));
  }
}

TEST_P(ShellTest, AFileOfTheUsersNamedLikeTheScriptIsNeverChanged) {
  tree_.MakeDirs("c/Target");
  tree_.MakeDirs("c/Work");
  Rescan();
  const std::string mine = "my own notes\n";
  tree_.WriteFile("c/Work/hoz.cmd", mine);
  ProcessResult run = Shell(
      "vud nothing-like-it >/dev/null; vud /warranty >/dev/null; "
      "vud /rescan >/dev/null 2>&1; vud /include:c; vud; vud target; "
      "echo {status}; pwd\n",
      "c/Work");
  EXPECT_EQ(run.err, "");
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[lines.size() - 2], "0");
  EXPECT_EQ(lines.back(), tree_.Path("c/Target"));
  EXPECT_EQ(tree_.ReadFile("c/Work/hoz.cmd"), mine);
}

TEST_P(ShellTest, ShellsCallingAtOnceEachLandInTheirOwnTarget) {
  tree_.MakeDirs("c/Projects/Alpha");
  tree_.MakeDirs("c/Docs");
  Rescan();
  const int rounds = std::string(GetParam().name) == "bash" ? 200 : 50;
  struct Caller {
    const char* fragment;
    std::string target;
    ProcessResult run;
  } callers[] = {{"alpha", tree_.Path("c/Projects/Alpha"), {}},
                 {"docs", tree_.Path("c/Docs"), {}}};
  std::vector<std::thread> threads;
  for (Caller& caller : callers) {
    Command command = ShellCommand(
        Loop(rounds, std::string("builtin cd ~; vud ") + caller.fragment +
                         "; or echo refused; pwd"));
    if (!IsFish()) {
      std::string& script = command.argv.back();
      script.replace(script.find("; or echo"), 9, " || echo");
    }
    threads.emplace_back([&caller, command] { caller.run = RunProcess(command); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Caller& caller : callers) {
    EXPECT_EQ(caller.run.err, "") << caller.fragment;
    std::vector<std::string> lines = Lines(caller.run.out);
    EXPECT_EQ(lines.size(), static_cast<size_t>(rounds)) << caller.fragment;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), caller.target), rounds)
        << caller.fragment;
  }
}

TEST_P(ShellTest, AStaleLineIsPassedOverForTheNextMatchThatIsThere) {
  const std::vector<std::string> dirs = {"c/A/Music", "c/B/Music", "c/C/Music",
                                         "c/D/Music"};
  for (const std::string& d : dirs) tree_.MakeDirs(d);
  Rescan();
  std::vector<std::string> order = IndexOrder("music", dirs);
  ASSERT_EQ(order.size(), 4u);
  // Every other match is gone from the tree, but not from the index.
  std::vector<std::string> there;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i % 2 == 0) there.push_back(order[i]);
    else fs::remove_all(order[i]);
  }
  ProcessResult run = Shell(Loop(4, "vud music; pwd"));
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{there[0], there[1], there[0], there[1]}));
  // Each pass over a gone directory says so once, with the way out.
  std::vector<std::string> said = Lines(run.err);
  EXPECT_FALSE(said.empty());
  for (const std::string& line : said) {
    EXPECT_NE(line.find("does not exist: the index of drive C: (" +
                        tree_.Path("c") + ") is older than the tree; "
                        "`vud /rescan` brings it up to date"),
              std::string::npos)
        << line;
  }
}

TEST_P(ShellTest, MessagesOnStandardErrorSayWhatToDo) {
  auto no_drive = [](char letter, const std::string& meaning) {
    const std::string l(1, letter);
    return "vud-handoff: " + l + ": is no drive, so " + meaning + ": map " + l +
           " to a directory in VUD_DRIVES (such as VUD_DRIVES='...;" + l +
           "=/mnt/disk')\n";
  };
  struct {
    const char* typed;
    const char* out;
    int status;
    std::string err;
  } cases[] = {
      {"x",
       "\nThere is no data file available.  Please rescan the disk.\n"
       "\nCould not locate directory, sorry.\n",
       1,
       "vud-handoff: drive C: (" + tree_.Path("c") +
           ") has no index yet: `vud /rescan` makes one\n"},
      {"/rescan:q", "", 0, no_drive('Q', "nothing was rescanned there")},
      {"/include:QZ", "", 0,
       no_drive('Q', "a search finds nothing there") +
           no_drive('Z', "a search finds nothing there")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ProcessResult run = Shell(std::string("vud ") + c.typed + "\n");
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// The message names the path of the gone target, control characters
// escaped: a name could otherwise retitle and recolour the terminal.
TEST_P(ShellTest, RemovedTargetWithNoOtherMatchLeavesTheShellWithAMessage) {
  struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Gone", "gone"},
      {"Gone\x1b]2;title\x07\x1b[31mRed", "gone\\x1b]2;title\\x07\\x1b[31mred"},
  };
  tree_.MakeDirs("c/Work");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    tree_.MakeDirs("c/" + c.name + "/Sub");
    Rescan();
    fs::remove_all(tree_.Path("c/" + c.name));
    ProcessResult run = Shell("vud gone; echo {status}; pwd\n", "c/Work");
    EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"3", tree_.Path("c/Work")}));
    EXPECT_EQ(run.err, "vud-handoff: " + tree_.Path("c") + "/" + c.shown +
                           " does not exist: the index of drive C: (" +
                           tree_.Path("c") +
                           ") is older than the tree; `vud /rescan` brings it "
                           "up to date\n");
  }
}

// The rescan named is the one typed where the shell is, whichever drive
// the gone target lies on.
TEST_P(ShellTest, AGoneTargetOnAnotherDriveNamesTheRescanOfThatDrive) {
  tree_.MakeDirs("c/Work");
  tree_.MakeDirs("d/Gone");
  drives_ += ";D=" + tree_.Path("d");
  for (const char* argument : {"/rescan:cd", "/include:cd"}) {
    Command command;
    command.argv = {Program("jev.exe"), argument};
    command.working_directory = tree_.Path("c");
    command.environment = {"VUD_DRIVES=" + drives_, "PATH=" + tree_.Path(bin_)};
    ASSERT_EQ(RunProcess(command).exit_status, 0) << argument;
  }
  fs::remove_all(tree_.Path("d/Gone"));
  ProcessResult run = Shell("vud gone; echo {status}; pwd\n", "c/Work");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"3", tree_.Path("c/Work")}));
  EXPECT_EQ(run.err, "vud-handoff: " + tree_.Path("d/gone") +
                         " does not exist: the index of drive D: (" +
                         tree_.Path("d") +
                         ") is older than the tree; `vud /rescan:d` brings it "
                         "up to date\n");
}

TEST_P(ShellTest, ProgramsOnNoDriveSaySoAndStillMoveTheShell) {
  tree_.MakeDirs("c/Target");
  tree_.MakeDirs("c/Work");
  Rescan();
  drives_ = "C=" + tree_.Path("c");  // the programs' directory is on no drive
  ProcessResult run = Shell("vud target; echo {status}; pwd\n", "c/Work");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"0", tree_.Path("c/Target")}));
  EXPECT_EQ(run.err, "vud-handoff: the directory of jev.exe, " + tree_.Path(bin_) +
                         ", lies on no drive, so the hand-off script goes to the "
                         "current directory: map a drive that holds it in "
                         "VUD_DRIVES (such as D=" + tree_.Path(bin_) + ")\n");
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

// bash takes the directory back through a pipe that it keeps: a line left
// in it by a run that was cut short, or a pipe that the user closed, never
// moves the shell anywhere else, and a subshell goes where it is sent too.
// Only bash takes the directory back so.
class BashTest : public ShellTest {};

TEST_P(BashTest, BashsPipeHandsBackEachRunsOwnDirectory) {
  for (const char* d : {"c/Projects/Alpha", "c/Docs", "c/Trailing blank "})
    tree_.MakeDirs(d);
  Rescan();
  ProcessResult run = Shell(
      "vud alpha; pwd\n"
      "echo /tmp >&\"$_vud_pipe_fd\"; printf /etc >&\"$_vud_pipe_fd\"\n"
      "builtin cd ~; vud docs; pwd\n"
      "exec {_vud_pipe_fd}>&-\n"
      "builtin cd ~; vud alpha; pwd\n"
      "builtin cd ~; vud nothing-like-it; echo \"$?\"; pwd\n"
      "builtin cd ~; (vud docs; pwd); pwd\n"
      "vud 'blank '; echo \"[$PWD]\"\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{
                tree_.Path("c/Projects/Alpha"), tree_.Path("c/Docs"),
                tree_.Path("c/Projects/Alpha"), "",
                "Could not locate directory, sorry.", "1", tree_.Path("c"),
                tree_.Path("c/Docs"), tree_.Path("c"),
                "[" + tree_.Path("c/Trailing blank ") + "]"}));
}

TEST_P(ShellTest, CompletionOffersOptionsAndTheDirectoriesThatAFragmentReaches) {
  for (const char* d : {"c/Work/Src", "c/Home/Src Lib", "c/Other"})
    tree_.MakeDirs(d);
  Rescan();
  std::string name = GetParam().name;
  // `typed` follows "vud " on the line; zsh is handed the word being
  // completed, without an opening quote, as its completion system hands it,
  // after the word before it, if any.
  auto complete = [&](const std::string& typed, const std::string& zsh_word,
                      const std::string& zsh_before = "") {
    const int zsh_current = zsh_before.empty() ? 2 : 3;
    std::string commands;
    if (name == "bash")
      commands = "COMP_LINE=" + QuoteForPosixShell("vud " + typed) +
                 "; COMP_POINT=${#COMP_LINE}; "
                 "_vud_complete; (( ${#COMPREPLY[@]} )) && printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    else if (name == "zsh")  // the list that the widget hands to compadd
      commands = "typeset -A compstate; words=(vud " +
                 (zsh_before.empty() ? "" : QuoteForPosixShell(zsh_before) + " ") +
                 QuoteForPosixShell(zsh_word) + "); "
                 "compadd() { while [[ $1 != -- ]]; do shift; done; shift; "
                 "(( $# )) && print -rl -- \"$@\"; }; "
                 "CURRENT=" + std::to_string(zsh_current) +
                 "; PREFIX=" + QuoteForPosixShell(zsh_word) + "; _vud\n";
    else
      commands = "complete -C" + QuoteForFish("vud " + typed) + "\n";
    std::vector<std::string> lines = Lines(Shell(commands).out);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  using Words = std::vector<std::string>;
  const std::string lib = tree_.Path("c/Home/Src Lib");
  const std::string src = tree_.Path("c/Work/Src");
  const std::string other = tree_.Path("c/Other");
  // The host directories, quoted for the shell; bash keeps the word as
  // typed among several: it is one more reply.
  Words paths = {lib, src};
  Words quoted = {tree_.Path("c/Home/Src\\ Lib"), src, "src"};
  std::sort(quoted.begin(), quoted.end());
  EXPECT_EQ(complete("src", "src"), name == "bash" ? quoted : paths);
  EXPECT_EQ(complete("-i src", "src", "-i"), name == "bash" ? quoted : paths);
  EXPECT_EQ(complete("/re", "/re"), (Words{"/rescan", "/rescan:all"}));
  EXPECT_EQ(complete("--h", "--h"), Words{"--help"});
  EXPECT_EQ(complete("oth", "oth"), Words{other});
  // In an open quote bash gives the path as it stands inside that quote.
  EXPECT_EQ(complete("'src l", "src l"), Words{lib});
  if (name == "bash") {
    EXPECT_EQ(complete("\"src l", ""), Words{lib});
    EXPECT_EQ(complete("'src", ""), (Words{lib, src, "src"}));
  }
  // A fragment with "/" between the names, as a search takes it.
  EXPECT_EQ(complete("home/s", "home/s"),
            Words{name == "bash" ? tree_.Path("c/Home/Src\\ Lib") : lib});
  // A second argument gets nothing, not even the files here.
  EXPECT_EQ(complete("src ", "", "src"), Words{});
}

TEST(HandOffCommandLineTest, UnknownShellsAndArgumentsAreUsageErrors) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"init", "nushell"}, {"init"}, {"run"},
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

// The README, the manual page and vud-handoff --help give the same line for
// each shell, and the same word on the shells that have none.
TEST(HandOffCommandLineTest, ThePosixShellsAreKnownByTheirNames) {
  auto init = [](const char* shell) {
    Command command;
    command.argv = {VUD_HANDOFF, "init", shell};
    return RunProcess(command);
  };
  const ProcessResult posix = init("posix");
  ASSERT_EQ(posix.exit_status, 0);
  for (const char* shell : {"sh", "dash", "ksh", "ksh93", "mksh", "yash"}) {
    ProcessResult run = init(shell);
    EXPECT_EQ(run.exit_status, 0) << shell;
    EXPECT_EQ(run.out, posix.out) << shell;
  }
}

// vud-handoff --help gives the set-up lines for the path it was run by:
// the README's for the place of make install, and one that a shell runs
// for any other.
TEST(HandOffCommandLineTest, TheHelpNamesThePathItWasRunBy) {
  TempTree tree;
  for (const char* bin : {"home/.local/bin", "usr local/bin"}) {
    tree.MakeDirs(bin);
    fs::copy_file(VUD_HANDOFF, tree.Path(bin) + "/vud-handoff");
  }
  auto help = [&](const std::string& program) {
    Command command;
    command.argv = {program, "--help"};
    command.environment = {"HOME=" + tree.Path("home")};
    return RunProcess(command).out;
  };
  const std::string usual = help(tree.Path("home/.local/bin/vud-handoff"));
  const std::string other_place = tree.Path("usr local/bin/vud-handoff");
  const std::string other = help(other_place);
  for (const StartUpLine& line : StartUpLines()) {
    EXPECT_NE(usual.find("    " + std::string(line.line) + "\n"), std::string::npos)
        << line.line;
    EXPECT_EQ(other.find(line.line), std::string::npos) << line.line;
  }
  // The bash line of the other place sets `vud` up in bash.
  const std::string bash_line = StartUpLineFor(StartUpLines()[0], other_place, "");
  EXPECT_NE(other.find("    " + bash_line + "\n"), std::string::npos) << other;
  Command bash;
  bash.argv = {FindProgram({"bash"}), "--norc", "--noprofile", "-c",
               bash_line + "\nvud --version"};
  EXPECT_EQ(RunProcess(bash).out, "VUD version 1.1\n");
}

TEST(HandOffCommandLineTest, TheHelpTheReadmeAndTheManualPageAgree) {
  Command command;
  command.argv = {VUD_HANDOFF, "--help"};
  ProcessResult help = RunProcess(command);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  auto read = [](const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  std::string readme = read(SOURCE_DIR "/README.md");
  std::string manual = read(SOURCE_DIR "/shell/vud.1");
  for (const auto& [escape, text] : std::vector<std::pair<std::string, std::string>>{
           {"\\-", "-"}, {"\\(dq", "\""}, {"\\(ga", "`"}, {"\\(aq", "'"},
           {"\\e", "\\"}})
    for (size_t at; (at = manual.find(escape)) != std::string::npos;)
      manual.replace(at, escape.size(), text);
  ASSERT_FALSE(StartUpLines().empty());
  for (const StartUpLine& line : StartUpLines()) {
    for (const std::string* text : {&readme, &manual})
      EXPECT_NE(text->find(std::string(line.line) + "\n"), std::string::npos)
          << line.line;
    EXPECT_NE(help.out.find(StartUpLineFor(line, VUD_HANDOFF, "") + "\n"),
              std::string::npos)
        << line.line;
    EXPECT_NE(help.out.find(std::string(line.shells) + ", in " + line.file + ":"),
              std::string::npos) << line.shells;
  }
  const std::string none_here = "PowerShell and nushell have no set-up: neither "
                                "is in the Debian archive.";
  EXPECT_NE(help.out.find(none_here), std::string::npos);
  EXPECT_NE(readme.find(none_here), std::string::npos);
  std::string manual_words = manual;
  for (size_t at; (at = manual_words.find('\n')) != std::string::npos;)
    manual_words[at] = ' ';
  EXPECT_NE(manual_words.find(none_here), std::string::npos);
}

// The set-up that --help shows and the lines of the refresh name host
// paths that anyone may have chosen; their control characters are shown
// escaped, as in every message.
TEST(HandOffCommandLineTest, TheHelpAndTheRefreshShowNamesEscaped) {
  TempTree tree;
  const std::string drive = "c\x1b[31mred", drive_shown = "c\\x1b[31mred";
  const std::string state = "s\x1b]2;title\x07", state_shown = "s\\x1b]2;title\\x07";
  tree.MakeDirs(drive + "/Target");
  tree.MakeDirs(state);
  tree.MakeDirs("bin");
  for (const char* program : {JEV_EXE, VUD_HANDOFF})
    fs::copy_file(program, tree.Path("bin") / fs::path(program).filename());
  auto run = [&](std::vector<std::string> args) {
    Command command;
    command.argv = {tree.Path("bin/vud-handoff")};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.working_directory = tree.Path(drive);
    command.environment = {"VUD_DRIVES=C=" + tree.Path(drive) + ";I=" + tree.Path("bin"),
                           "PATH=/usr/bin:/bin", "XDG_STATE_HOME=" + tree.Path(state)};
    return RunProcess(command);
  };
  ASSERT_EQ(run({"go", "--", "/rescan"}).exit_status, 0);
  ProcessResult help = run({"go", "--", "--help"});
  EXPECT_EQ(help.exit_status, 0);
  for (const std::string& part :
       {"  State directory: " + tree.Path(state_shown) + "/vud (",
        "    C: " + tree.Path(drive_shown) + "   (the current drive)\n",
        "       in " + tree.Path(drive_shown) + "/vud.dat\n"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\nin\n" << help.out;
  EXPECT_EQ(help.out.find('\x1b'), std::string::npos) << help.out;
  ProcessResult refresh = run({"refresh"});
  EXPECT_EQ(refresh.exit_status, 0) << refresh.err;
  EXPECT_EQ(refresh.out, "Rescanned C: " + tree.Path(drive_shown) + "\n");
}

// The user's lock of the hand-off, held here as another vud call of theirs
// would hold it: a search waits a few seconds for it, then says who holds
// it; a rescan goes ahead.
TEST(HandOffLockTest, EveryRunButARescanWaitsForTheLockAFewSecondsAtMost) {
  TempTree tree;
  tree.MakeDirs("c/Target");
  tree.MakeDirs("bin");
  tree.MakeDirs("home");
  for (const char* program : {JEV_EXE, VUD_HANDOFF})
    fs::copy_file(program, tree.Path("bin") / fs::path(program).filename());
  auto go = [&](const std::string& argument) {
    Command command;
    command.argv = {"/usr/bin/timeout", "20", tree.Path("bin/vud-handoff"),
                    "go", "--", argument};
    command.working_directory = tree.Path("c");
    command.environment = {"VUD_DRIVES=C=" + tree.Path("c") + ";I=" + tree.Path("bin"),
                           "PATH=/usr/bin:/bin", "HOME=" + tree.Path("home")};
    return RunProcess(command);
  };
  ASSERT_EQ(go("/rescan").exit_status, 0);
  TestHost host;
  host.SetEnvironment("HOME", tree.Path("home"));
  HostError error;
  std::unique_ptr<HostDir> state = host.OpenStateDirectory(true, &error);
  ASSERT_NE(state, nullptr) << error.reason;
  std::unique_ptr<HostLock> lock =
      host.LockFile(state.get(), "hand-off.lock", 0, &error);
  ASSERT_NE(lock, nullptr) << error.reason;
  EXPECT_EQ(go("/rescan").exit_status, 0);
  const auto start = std::chrono::steady_clock::now();
  ProcessResult waited = go("target");
  const auto seconds = std::chrono::duration<double>(
                           std::chrono::steady_clock::now() - start)
                           .count();
  EXPECT_EQ(waited.exit_status, 2);
  EXPECT_EQ(waited.out, "");
  EXPECT_EQ(waited.err, "vud-handoff: cannot lock " +
                            tree.Path("home/.local/state/vud/hand-off.lock") +
                            ": process " + std::to_string(getpid()) + " (" +
                            ProcessName() +
                            ") has held it for 3 seconds; no hand-off is "
                            "safe from other shells\n");
  EXPECT_GE(seconds, 2.9);
  EXPECT_LT(seconds, 15);
  lock.reset();
  ProcessResult run = go("target");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, tree.Path("c/Target") + "\n");
}

// Without XDG_STATE_HOME and HOME (a service, or a shell started with an
// empty environment), the state directory, which holds the lock of every
// jump, is below the home that the user's password entry names; only a
// user with no home at all is told so. A private mount namespace shows the
// jump a password file of the test's own, and the jump runs as its users.
TEST(HandOffLockTest, WithoutHomeTheStateDirectoryIsBelowThePasswordEntrysHome) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to show a password file";
  Command probe;
  probe.argv = {"/usr/bin/unshare", "--mount", "--", "/bin/true"};
  if (RunProcess(probe).exit_status != 0)
    GTEST_SKIP() << "no mount namespace can be made here";
  TempTree tree;
  tree.MakeDirs("c/Target");
  tree.WriteFile("c/vud.dat", "\\\r\n\\target\r\n");  // as a rescan writes it
  tree.MakeDirs("ann");
  tree.WriteFile("passwd", "ann:x:4000123:4000123::" + tree.Path("ann") +
                               ":/bin/sh\nbob:x:4000125:4000125:::/bin/sh\n");
  const std::string lost = "vud-handoff: cannot lock the state directory: "
                           "there is no home directory (HOME is not set, and ";
  struct {
    int user;
    std::string err;  // "" for a jump that lands
  } cases[] = {
      {4000123, ""},
      {4000124, lost + "user 4000124 has no password entry); no hand-off is "
                       "safe from other shells\n"},
      {4000125, lost + "the password entry of user 4000125 names none); no "
                       "hand-off is safe from other shells\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    fs::remove_all(tree.Path("bin"));
    tree.MakeDirs("bin");
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree.Path("bin") / fs::path(program).filename());
    for (const char* own : {"bin", "ann"})
      ASSERT_EQ(chown(tree.Path(own).c_str(), c.user, c.user), 0);
    Command command;
    command.argv = {"/usr/bin/unshare", "--mount", "--", "/bin/sh", "-c",
                    "mount --bind \"$0\" /etc/passwd && exec /usr/bin/setpriv "
                    "--reuid=\"$1\" --regid=\"$1\" --clear-groups -- \"$2\" go "
                    "-- target",
                    tree.Path("passwd"), std::to_string(c.user),
                    tree.Path("bin/vud-handoff")};
    command.working_directory = tree.Path("c");
    command.environment = {"VUD_DRIVES=C=" + tree.Path("c") + ";I=" + tree.Path("bin"),
                           "PATH=/usr/bin:/bin"};
    ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.exit_status, c.err.empty() ? 0 : 2);
    EXPECT_EQ(run.out, c.err.empty() ? tree.Path("c/Target") + "\n" : "");
  }
  const std::string state = tree.Path("ann/.local/state/vud");
  EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_regular_file(state + "/hand-off.lock"));
}

// Each suite over the shells it tests, so that a test is skipped only where
// its shell is not installed.
INSTANTIATE_TEST_SUITE_P(Shells, ShellTest,
                         ::testing::Values(kBash, kZsh, kFish),
                         [](const auto& shell) { return std::string(shell.param.name); });
INSTANTIATE_TEST_SUITE_P(Shells, BashTest, ::testing::Values(kBash),
                         [](const auto& shell) { return std::string(shell.param.name); });

}  // namespace
}  // namespace vud
