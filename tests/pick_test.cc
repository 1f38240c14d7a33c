// The picker `vud -i` in a real terminal: tmux runs bash and zsh with the
// set-up that vud-handoff prints, keys are sent to it and its screen read
// back; and its filter through the real program.
//
// Every row shows its drive's directory, which lies in the test's
// temporary tree, whose name holds random letters: a query's letters in
// order may be met there too, so that more rows may match than a test
// makes for it. Counts are checked for runs of bytes, which no such name
// holds; for letters in order, what the rows made hold and in what order.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/split.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmux.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A tree with drive C (the home, where the shell starts) and the programs
// in a directory of their own.
class PickTest : public ::testing::Test {
 protected:
  PickTest() {
    tree_.MakeDirs("c");
    tree_.MakeDirs("bin");
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree_.Path("bin") / fs::path(program).filename());
    drives_ = "C=" + tree_.Path("c") + ";D=" + tree_.Path("d") + ";I=" + tree_.Path("bin");
  }

  std::vector<std::string> Environment() const {
    return {"VUD_DRIVES=" + drives_, "PATH=" + tree_.Path("bin") + ":/usr/bin:/bin",
            "HOME=" + tree_.Path("c"), "TERM=xterm-256color", "LANG=C.UTF-8"};
  }

  void Rescan(const std::string& letters) {
    Command command;
    command.argv = {tree_.Path("bin/jev.exe"), "/rescan:" + letters};
    command.working_directory = tree_.Path("c");
    command.environment = Environment();
    ASSERT_EQ(RunProcess(command).exit_status, 0);
  }

  ProcessResult Filter(const std::vector<std::string>& args,
                       const std::string& working = "c") {
    Command command;
    command.argv = {tree_.Path("bin/vud-handoff"), "pick"};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.working_directory = tree_.Path(working);
    command.environment = Environment();
    return RunProcess(command);
  }

  // The directories below the tree's "c" that `vud` visits in turn from
  // its root, for the index lines that hold `part`.
  std::vector<std::string> InIndexOrder(const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(tree_.ReadFile("c/vud.dat"))) {
      if (line.find(part) == std::string::npos || line == "\\\r") continue;
      std::string path = line.substr(0, line.size() - 1);
      for (char& ch : path) ch = ch == '\\' ? '/' : ch;
      found.push_back(path);
    }
    return found;
  }

  // The host path of a directory below "c" that InIndexOrder gives, its
  // names as the tests make them.
  std::string OnDisk(const std::string& path) const {
    return tree_.Path("c") + (path == "/src/alpha" && fs::exists(tree_.Path("c/src/Alpha"))
                                  ? "/src/Alpha"
                              : path == "/work/src" ? "/work/Src"
                                                    : path);
  }

  TempTree tree_;
  std::string drives_;
};

TEST_F(PickTest, TheFilterListsTheCurrentDriveInVisitOrderThenTheSearchPath) {
  for (const char* d : {"c/src", "c/src/Alpha", "c/docs/src-notes", "c/work/Src",
                        "d/lib/src", "d/other"})
    tree_.MakeDirs(d);
  Rescan("cd");
  ASSERT_EQ(RunProcess({{tree_.Path("bin/jev.exe"), "/include:cd"},
                        tree_.Path("c"), Environment(), "", false})
                .exit_status,
            0);
  // From c/src the visits go on after its line and wrap round to it.
  std::vector<std::string> order = InIndexOrder("src");
  ASSERT_EQ(order.size(), 4u);
  size_t here = 0;
  while (order[here] != "/src") ++here;
  std::vector<std::string> expected;
  for (size_t i = 1; i <= order.size(); ++i) {
    std::string path = order[(here + i) % order.size()];
    expected.push_back(tree_.Path("c") +
                       (path == "/src/alpha" ? "/src/Alpha"
                        : path == "/work/src" ? "/work/Src" : path));
  }
  expected.push_back(tree_.Path("d/lib/src"));
  ProcessResult run = Filter({"--filter", "", "SRC"}, "c/src");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), expected);

  // The query narrows; a line whose directory is gone is never given, and
  // the index is said to be older than the tree; a query that nothing
  // matches is a miss, as a shortcut is one directory.
  fs::remove(tree_.Path("c/docs/src-notes"));
  run = Filter({"--filter", "c/al", "src"}, "c");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{tree_.Path("c/src/Alpha")}));
  run = Filter({"--filter", "", "src"}, "c");
  EXPECT_EQ(Lines(run.out).size(), 4u);
  EXPECT_EQ(run.err, "vud-handoff: " + tree_.Path("c/docs/src-notes") +
                         " does not exist: the index of drive C: (" +
                         tree_.Path("c") + ") is older than the tree; `vud "
                         "/rescan` brings it up to date\n");
  EXPECT_EQ(Filter({"--filter", "'q_q_q", "src"}).exit_status, 1);
  EXPECT_EQ(Lines(Filter({"--filter", "", ".."}, "c/src/Alpha").out),
            (std::vector<std::string>{tree_.Path("c/src")}));
  run = Filter({"--filter"});
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.err.find("--filter needs the query"), std::string::npos);
}

// The equal lines of siblings that fold alike are each of them in turn.
TEST_F(PickTest, SiblingsThatFoldAlikeAreEachOfferedOnce) {
  for (const char* d : {"c/b/foo", "c/a/Foo", "c/a/FOO"}) tree_.MakeDirs(d);
  Rescan("c");
  ProcessResult run = Filter({"--filter", "", "foo"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{tree_.Path("c/a/FOO"), tree_.Path("c/a/Foo"),
                                      tree_.Path("c/b/foo")}));
}

// Directories whose rows a fuzzy "alib" ranks in this order, and one that
// it does not match at all.
const char* const kRanked[] = {"c/alib", "c/alpha/lib", "c/a-l-i-b", "c/xalxixbx"};

TEST_F(PickTest, TheFilterRanksWhatTheRowsShowByHowWellTheyMatch) {
  for (const char* d : kRanked) tree_.MakeDirs(d);
  tree_.MakeDirs("c/lob/alpha");
  Rescan("c");
  auto filtered = [&](const std::string& query) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(Filter({"--filter", query}).out))
      found.push_back(line.substr(tree_.root().size() + 1));
    return found;
  };
  // Letters in order, the best match first.
  const std::vector<std::string> ranked = filtered("alib");
  std::vector<std::string> made;
  for (const std::string& row : ranked)
    if (std::find(std::begin(kRanked), std::end(kRanked), row) != std::end(kRanked))
      made.push_back(row);
  EXPECT_EQ(made, (std::vector<std::string>{"c/alib", "c/alpha/lib", "c/a-l-i-b", "c/xalxixbx"}));
  EXPECT_EQ(filtered("ALIB"), ranked);
  // A run of bytes; one at the start and one at the end of the row.
  EXPECT_EQ(filtered("'alib"), (std::vector<std::string>{"c/alib"}));
  EXPECT_EQ(filtered("lib$"), (std::vector<std::string>{"c/alpha/lib", "c/alib"}));
  EXPECT_EQ(filtered("^" + tree_.Path("c/l")), (std::vector<std::string>{
                                                   "c/lob", "c/lob/alpha"}));
  // Every word, and what rows show: the drive's directory too.
  EXPECT_EQ(filtered("'lob 'alp"), (std::vector<std::string>{"c/lob/alpha"}));
  const std::vector<std::string> both = filtered("alp lb");
  for (const char* row : {"c/alpha/lib", "c/lob/alpha"})
    EXPECT_NE(std::find(both.begin(), both.end(), row), both.end()) << row;
  EXPECT_EQ(filtered("'" + tree_.Path("c/xa")), (std::vector<std::string>{"c/xalxixbx"}));
}

TEST_F(PickTest, AllGoneIsSaidAsAJumpToOneOfThemSaysIt) {
  tree_.MakeDirs("c/gone-one");
  tree_.MakeDirs("c/gone-two");
  Rescan("c");
  fs::remove(tree_.Path("c/gone-one"));
  fs::remove(tree_.Path("c/gone-two"));
  auto go = [&](std::vector<std::string> args) {
    Command command;
    command.argv = {tree_.Path("bin/vud-handoff"), "go", "--"};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.working_directory = tree_.Path("c");
    command.environment = Environment();
    return RunProcess(command);
  };
  const ProcessResult jump = go({"gone"});
  const ProcessResult picked = go({"-i", "gone"});
  EXPECT_EQ(jump.exit_status, 3) << jump.err;
  EXPECT_NE(jump.err.find("is older than the tree"), std::string::npos) << jump.err;
  EXPECT_EQ(picked.exit_status, jump.exit_status);
  EXPECT_EQ(picked.err, jump.err);
  EXPECT_EQ(picked.out, jump.out);
  // The second there again: the picker goes there at once, and says what
  // the jump that passes over the first says.
  tree_.MakeDirs("c" + InIndexOrder("gone")[1]);
  const ProcessResult passed = go({"gone"});
  const ProcessResult one_left = go({"-i", "gone"});
  EXPECT_EQ(one_left.exit_status, 0);
  EXPECT_EQ(one_left.out, passed.out);
  EXPECT_EQ(one_left.err, passed.err);
}

// A shell in a terminal, `vud` set up, in drive C's root; the shell named
// by its path, in SHELL too, with `extra` in its environment.
std::unique_ptr<Tmux> OpenTerminal(TempTree* tree, const std::string& tmux_path,
                                   const std::string& shell_path,
                                   const std::string& shell,
                                   std::vector<std::string> environment,
                                   std::vector<std::string> extra) {
  const std::string rc = tree->Path("rc");
  // zsh reads .zshrc in ZDOTDIR; bash is given the same file.
  tree->WriteFile("rc/.zshrc",
                  "PS1='vud$ '\nPROMPT_EOL_MARK=''\neval \"$('" + tree->Path("bin/vud-handoff") +
                      "' init " + shell + ")\"\ncd '" + tree->Path("c") + "'\n");
  environment.push_back("SHELL=" + shell_path);
  environment.push_back("ZDOTDIR=" + rc);
  environment.insert(environment.end(), extra.begin(), extra.end());
  std::vector<std::string> program = {shell_path, "-i"};
  if (shell == "bash") program = {shell_path, "--noprofile", "--rcfile", rc + "/.zshrc", "-i"};
  auto tmux = std::make_unique<Tmux>(tmux_path, tree->root(), environment);
  EXPECT_TRUE(tmux->Start(program));
  tmux->WaitFor("vud$");
  return tmux;
}

// The tree of the terminal tests: five directories that "src" finds.
const char* const kSources[] = {"c/src/alpha", "c/src/beta", "c/docs/src-notes",
                                "c/work/Src",  "c/solo-one", "c/red-two"};

struct ShellKind {
  const char* name;
};
void PrintTo(const ShellKind& shell, std::ostream* out) { *out << shell.name; }

class PickTerminalTest : public PickTest,
                         public ::testing::WithParamInterface<ShellKind> {
 protected:
  void SetUp() override {
    tmux_path_ = FindProgram({"tmux"});
    shell_path_ = FindProgram({GetParam().name});
    if (tmux_path_.empty()) GTEST_SKIP() << "tmux is not installed";
    if (shell_path_.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    for (const char* d : kSources) tree_.MakeDirs(d);
  }

  std::unique_ptr<Tmux> OpenShell(std::vector<std::string> extra = {}) {
    return OpenTerminal(&tree_, tmux_path_, shell_path_, GetParam().name,
                        Environment(), std::move(extra));
  }

  std::string tmux_path_, shell_path_;
};

TEST_P(PickTerminalTest, OpenNarrowMoveAndChoose) {
  Rescan("c");
  const std::vector<std::string> order = InIndexOrder("src");
  ASSERT_EQ(order.size(), 5u);
  auto tmux = OpenShell();
  tmux->Type("vud -i src; echo \"stat\"\"us=$?\"; pwd\n");
  std::string screen = tmux->WaitFor("5/5");
  EXPECT_NE(screen.find(tree_.Path("c/work/Src")), std::string::npos) << screen;
  tmux->Type("'bet");
  tmux->WaitFor("1/5");
  for (int i = 0; i < 4; ++i) tmux->Keys("BSpace");
  tmux->WaitForPrompt("> ", "5/5");
  tmux->Keys("Down");
  tmux->Keys("Enter");
  screen = tmux->WaitFor("status=0\n" + OnDisk(order[1]) + "\n");
  EXPECT_EQ(screen.find("/5"), std::string::npos) << "not erased:\n" << screen;
}

TEST_P(PickTerminalTest, EscLeavesTheShellAndTheTerminalAsTheyWere) {
  Rescan("c");
  auto tmux = OpenShell();
  tmux->Type("stty -a > before; vud -i src; echo \"stat\"\"us=$?\"; pwd; "
             "stty -a > after; cmp before after && echo sa\"\"me\n");
  tmux->WaitFor("5/5");
  tmux->Keys("Escape");
  std::string screen = tmux->WaitFor("\nsame\n");
  EXPECT_NE(screen.find("status=1\n" + tree_.Path("c") + "\nsame\n"),
            std::string::npos)
      << screen;
  for (const char* key : {"C-c", "C-g"}) {
    tmux->Type("clear; vud -i src; echo \"stat\"\"us=$?\"\n");
    tmux->WaitFor("5/5");
    tmux->Keys(key);
    EXPECT_NE(tmux->WaitFor("status=").find("status=1"), std::string::npos);
  }
}

// The pid of the picker: the one child of the pane's shell; 0 when there
// is none.
int PickerPid(Tmux* tmux) {
  const std::vector<std::string> shell =
      Lines(tmux->Run({"display-message", "-p", "#{pane_pid}"}).out);
  if (shell.empty()) return 0;
  std::string children =
      ReadWhole("/proc/" + shell[0] + "/task/" + shell[0] + "/children");
  return std::atoi(children.c_str());
}

TEST_P(PickTerminalTest, AResizeRedrawsAndSigtermPutsTheTerminalBack) {
  Rescan("c");
  auto tmux = OpenShell();
  // The settings without the size, which changes.
  tmux->Type("stty -g > before; vud -i src; echo \"stat\"\"us=$?\"; "
             "stty -g > after; cmp before after && echo sa\"\"me\n");
  tmux->WaitFor("5/5");
  tmux->Run({"resize-window", "-x", "60"});
  std::string screen = tmux->WaitFor(std::string(54, ' ') + "5/5");
  EXPECT_NE(screen.find("> " + std::string(54, ' ') + "5/5\n"), std::string::npos) << screen;
  const int pid = PickerPid(tmux.get());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  screen = tmux->WaitFor("\nsame\n");
  EXPECT_NE(screen.find("status=143\nsame\n"), std::string::npos) << screen;
}

TEST_P(PickTerminalTest, AFatalSignalPutsTheTerminalBackToo) {
  Rescan("c");
  auto tmux = OpenShell();
  tmux->Type("ulimit -c 0; stty -g > before; vud -i src; echo \"stat\"\"us=$?\"; "
             "stty -g > after; cmp before after && echo sa\"\"me\n");
  tmux->WaitFor("5/5");
  const int pid = PickerPid(tmux.get());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGBUS), 0);
  const std::string screen = tmux->WaitFor("\nsame\n");
  EXPECT_NE(screen.find("status=135\nsame\n"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("5/5"), std::string::npos) << "not erased:\n" << screen;
}

TEST_P(PickTerminalTest, OneMatchGoesAtOnceAndAStaleLineIsNotOffered) {
  Rescan("c");
  fs::remove(tree_.Path("c/src/alpha"));
  auto tmux = OpenShell();
  tmux->Type("vud -i SOLO; echo \"stat\"\"us=$?\"; pwd\n");
  std::string screen =
      tmux->WaitFor("status=0\n" + tree_.Path("c/solo-one") + "\n");
  EXPECT_EQ(screen.find("1/1"), std::string::npos) << screen;

  tmux->Type("clear; vud -i src; echo \"stat\"\"us=$?\"\n");
  screen = tmux->WaitFor("4/4");  // five lines, and src/alpha is gone
  EXPECT_EQ(screen.find("alpha"), std::string::npos) << screen;
  EXPECT_NE(screen.find(tree_.Path("c/src/beta")), std::string::npos) << screen;
  tmux->Keys("Escape");
  tmux->WaitFor("status=1");
}

TEST_P(PickTerminalTest, ANameHoldingEscapeSequencesDrivesNothing) {
  // A title, a red background and a cursor move, in one directory's name.
  tree_.MakeDirs("c/src/x\x1b]2;owned\x07\x1b[41mred\x1b[2J\x1b[H");
  Rescan("c");
  auto tmux = OpenShell();
  const std::string title = tmux->Title();
  tmux->Type("vud -i red; echo \"stat\"\"us=$?\"; echo pl\"\"ain\n");
  std::string screen = tmux->WaitFor("/2");
  EXPECT_NE(screen.find("x\\x1b]2;owned\\x07\\x1b[41mred\\x1b[2J\\x1b[H"),
            std::string::npos)
      << screen;
  EXPECT_EQ(tmux->Screen(true).find("\x1b[41m"), std::string::npos);
  tmux->Keys("Escape");
  screen = tmux->WaitFor("plain");
  EXPECT_EQ(tmux->Title(), title);
  const std::string shown = tmux->Screen(true);
  EXPECT_EQ(shown.find("\x1b[41m"), std::string::npos) << shown;
  EXPECT_NE(shown.find("status=1\nplain"), std::string::npos) << shown;
}

// The picker's keys and rows in one shell, bash: what the shell does is
// the same for all of them.
class PickInTerminalTest : public PickTest {
 protected:
  void SetUp() override {
    tmux_path_ = FindProgram({"tmux"});
    bash_path_ = FindProgram({"bash"});
    if (tmux_path_.empty() || bash_path_.empty())
      GTEST_SKIP() << "tmux or bash is not installed";
  }

  std::unique_ptr<Tmux> OpenShell(std::vector<std::string> extra = {}) {
    return OpenTerminal(&tree_, tmux_path_, bash_path_, "bash", Environment(),
                        std::move(extra));
  }

  std::string tmux_path_, bash_path_;
};

// The index cut short or written anew, again and again, while the picker
// waits for a key with the lines that it offers at the index's far end:
// every key is still answered from the lines that it read, and it ends
// as asked.
TEST_F(PickInTerminalTest, AnIndexCutShortWhileThePickerWaitsKillsNothing) {
  for (const char* d : kSources) tree_.MakeDirs(d);
  Rescan("c");
  const std::string lines = tree_.ReadFile("c/vud.dat");
  std::string index = "\\\r\n";
  while (index.size() < 512 * 1024) index += "\\pad\\" + std::string(100, 'p') + "\r\n";
  index += lines.substr(3);
  tree_.WriteFile("c/vud.dat", index);
  auto tmux = OpenShell();
  tmux->Type("vud -i src; echo \"stat\"\"us=$?\"\n");
  tmux->WaitFor("5/5");
  for (int round = 0; round < 300; ++round) {
    if (round % 2 == 0) {
      ASSERT_EQ(truncate(tree_.Path("c/vud.dat").c_str(), round % 4 == 0 ? 0 : 4096), 0);
    } else {
      tree_.WriteFile("c/vud.dat", "\\\r\n\\other\r\n");
    }
    tmux->Type(round % 2 == 0 ? "'bet" : "\b\b\b\b");  // narrows, and widens again
    if (HasFailure() || tmux->WaitFor(round % 2 == 0 ? "1/5" : "5/5").empty())
      FAIL() << "round " << round;
  }
  tmux->Keys("Escape");
  EXPECT_NE(tmux->WaitFor("status=").find("status=1"), std::string::npos);
}

TEST_F(PickInTerminalTest, EveryKeyDoesWhatFzfUsersExpect) {
  for (int i = 1; i <= 15; ++i) tree_.MakeDirs("c/item-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  Rescan("c");
  const std::vector<std::string> order = InIndexOrder("item");
  ASSERT_EQ(order.size(), 15u);
  auto tmux = OpenShell();
  tmux->Type("vud -i item; echo \"stat\"\"us=$?\"; pwd\n");
  tmux->WaitFor("15/15");
  auto selected = [&](size_t i) { tmux->WaitFor("> " + tree_.Path("c") + order[i] + "\n"); };
  selected(0);
  // Down and up the list; a page down and up, the list holds twelve rows.
  const struct {
    const char* key;
    size_t now;
  } moves[] = {{"Down", 1}, {"C-n", 2}, {"C-j", 3}, {"Tab", 4}, {"Up", 3},
               {"C-p", 2},  {"C-k", 1}, {"BTab", 0}, {"NPage", 12}, {"PPage", 0}};
  for (const auto& move : moves) {
    tmux->Keys(move.key);
    selected(move.now);
  }
  // The query line: typed at the cursor, which Home, End, Ctrl-A, Ctrl-E
  // and the arrows move; runs of bytes that no drive's directory holds.
  tmux->Type("m-1");
  tmux->Keys("Home");
  tmux->Type("'");
  tmux->WaitForPrompt("> 'm-1", "6/15");  // item-10 to item-15
  tmux->Keys("End");
  tmux->Type("0");
  tmux->WaitForPrompt("> 'm-10", "1/15");
  tmux->Keys("C-a");
  tmux->Keys("Right");
  tmux->Keys("Right");
  tmux->Keys("C-d");  // the letter at the cursor, when there is a query
  tmux->WaitForPrompt("> 'm10", "0/15");
  tmux->Keys("C-e");
  tmux->Keys("BSpace");
  tmux->Keys("BSpace");
  tmux->Type("-0");
  tmux->WaitForPrompt("> 'm-0", "9/15");
  tmux->Keys("C-w");
  tmux->WaitForPrompt("> ", "15/15");
  tmux->Type("'tem- 'm-02");
  tmux->WaitForPrompt("> 'tem- 'm-02", "1/15");
  tmux->Keys("C-w");
  tmux->WaitForPrompt("> 'tem-", "15/15");
  tmux->Keys("Left");
  tmux->Keys("Left");
  tmux->Keys("C-u");  // what is before the cursor
  tmux->WaitForPrompt("> -", "15/15");
  tmux->Keys("End");
  tmux->Keys("C-u");
  tmux->WaitForPrompt("> ", "15/15");
  tmux->Keys("C-d");  // on the empty query: leaves
  tmux->WaitFor("status=1\n" + tree_.Path("c") + "\n");
  // Enter and Ctrl-M choose.
  for (const char* key : {"Enter", "C-m"}) {
    tmux->Type("clear; vud -i item; echo \"stat\"\"us=$?\"; pwd\n");
    tmux->WaitFor("15/15");
    tmux->Keys("Down");
    selected(1);
    tmux->Keys(key);
    tmux->WaitFor("status=0\n" + tree_.Path("c") + order[1] + "\n");
    tmux->Type("cd '" + tree_.Path("c") + "'\n");
  }
}

// Where each row of `rows` is on the screen, in turn; npos for one not shown.
std::vector<size_t> PlacesOf(const std::string& screen, const std::vector<std::string>& rows) {
  std::vector<size_t> places;
  for (const std::string& row : rows) places.push_back(screen.find(row + "\n"));
  return places;
}

TEST_F(PickInTerminalTest, RowsMatchAsTheyShowBestFirstAndKeepTheirMatchInView) {
  for (const char* d : kRanked) tree_.MakeDirs(d);
  tree_.MakeDirs("c/lob/alpha");
  const std::string deep = "c/" + std::string(40, 'a') + "/deep/" + std::string(40, 'b') + "-end";
  tree_.MakeDirs(deep);
  Rescan("c");
  const std::string all = std::to_string(Lines(tree_.ReadFile("c/vud.dat")).size());
  auto tmux = OpenShell();
  tmux->Type("stty -g > before; vud -i; echo \"stat\"\"us=$?\"; "
             "stty -g > after; cmp before after && echo sa\"\"me\n");
  tmux->WaitFor(all + "/" + all);
  // A fuzzy word, the best match first.
  tmux->Type("alib");
  std::string screen = tmux->WaitForPrompt("> alib", "/");
  std::vector<std::string> ranked;
  for (const char* d : kRanked) ranked.push_back(tree_.Path(d));
  std::vector<size_t> places = PlacesOf(screen, ranked);
  EXPECT_TRUE(std::is_sorted(places.begin(), places.end()) &&
              places.back() != std::string::npos)
      << screen;
  // A run of bytes; two words.
  tmux->Keys("C-u");
  tmux->Type("'alib");
  screen = tmux->WaitForPrompt("> 'alib", "1/" + all);
  EXPECT_NE(screen.find("> " + tree_.Path("c/alib") + "\n"), std::string::npos) << screen;
  tmux->Keys("C-u");
  tmux->Type("alp lb");
  screen = tmux->WaitForPrompt("> alp lb", "/");
  EXPECT_NE(screen.find(tree_.Path("c/lob/alpha") + "\n"), std::string::npos) << screen;
  EXPECT_NE(screen.find(tree_.Path("c/alpha/lib") + "\n"), std::string::npos) << screen;
  // The drive's directory is part of what rows show.
  tmux->Keys("C-u");
  tmux->Type("'" + tree_.Path("c/xa"));
  tmux->WaitForPrompt("> '" + tree_.Path("c/xa"), "1/" + all);
  // A row too long for the terminal keeps its match and its end.
  tmux->Keys("C-u");
  tmux->Run({"resize-window", "-x", "60"});
  tmux->Type("'deep");
  screen = tmux->WaitForPrompt("> 'deep", "2/" + all);  // and the one above
  std::string row;
  for (const std::string& line : Lines(screen))
    if (line.find("-end") != std::string::npos) row = line;
  EXPECT_NE(row.find("/deep/"), std::string::npos) << screen;
  EXPECT_NE(row.find("\xe2\x80\xa6"), std::string::npos) << screen;
  EXPECT_EQ(row.substr(row.size() - 4), "-end") << screen;
  EXPECT_LE(row.size(), 60u + 2 * 3) << screen;  // at most two "…", of three bytes
  tmux->Keys("Escape");
  screen = tmux->WaitFor("\nsame\n");
  EXPECT_NE(screen.find("status=1\nsame\n"), std::string::npos) << screen;
}

// The attribute parameters that the screen's text is drawn with.
std::vector<int> Attributes(const std::string& drawn) {
  std::vector<int> found;
  for (size_t at = 0; (at = drawn.find("\x1b[", at)) != std::string::npos;) {
    size_t end = drawn.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || drawn[end] != 'm') {
      ++at;
      continue;
    }
    for (const std::string& number : Split(drawn.substr(at + 2, end - at - 2), ';'))
      if (!number.empty()) found.push_back(std::atoi(number.c_str()));
    at = end;
  }
  return found;
}

TEST_F(PickInTerminalTest, WithoutColourMatchesAreBoldAndUnderlined) {
  tree_.MakeDirs("c/item-01");
  tree_.MakeDirs("c/item-02");
  Rescan("c");
  for (bool colour : {true, false}) {
    auto tmux = OpenShell(colour ? std::vector<std::string>{}
                                 : std::vector<std::string>{"NO_COLOR=1"});
    tmux->Type("vud -i item; echo \"stat\"\"us=$?\"\n");
    tmux->WaitFor("2/2");
    tmux->Type("'tem-0");
    tmux->WaitForPrompt("> 'tem-0", "2/2");
    const std::vector<int> drawn = Attributes(tmux->Screen(true));
    auto has = [&](int a) { return std::find(drawn.begin(), drawn.end(), a) != drawn.end(); };
    const bool any_colour = std::any_of(drawn.begin(), drawn.end(), [](int a) {
      return (a >= 30 && a <= 37) || (a >= 40 && a <= 47) || a == 38 || a == 48 ||
             (a >= 90 && a <= 97) || (a >= 100 && a <= 107);
    });
    EXPECT_TRUE(has(1)) << colour;
    EXPECT_EQ(any_colour, colour);
    EXPECT_EQ(has(4), !colour);
    tmux->Keys("Escape");
    tmux->WaitFor("status=1");
  }
}

INSTANTIATE_TEST_SUITE_P(Shells, PickTerminalTest,
                         ::testing::Values(ShellKind{"bash"}, ShellKind{"zsh"}),
                         [](const ::testing::TestParamInfo<ShellKind>& shell) {
                           return std::string(shell.param.name);
                         });

}  // namespace
}  // namespace vud
