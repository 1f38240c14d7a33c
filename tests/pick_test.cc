// The picker `vud -i` in a real terminal: tmux runs bash and zsh with the
// set-up that vud-handoff prints, keys are sent to it and its screen read
// back; and its filter through the real program.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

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

  // The query narrows; a line whose directory is gone is never given; a
  // query that nothing holds is a miss, as a shortcut is one directory.
  fs::remove(tree_.Path("c/docs/src-notes"));
  run = Filter({"--filter", "c/al", "src"}, "c");
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{tree_.Path("c/src/Alpha")}));
  EXPECT_EQ(Filter({"--filter", "notes", "src"}).exit_status, 1);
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

// One terminal: a tmux server of its own, one pane of 100 by 30 running
// the shell.
class Tmux {
 public:
  Tmux(const std::string& tmux, const std::string& socket,
       std::vector<std::string> environment)
      : tmux_(tmux), socket_(socket), environment_(std::move(environment)) {}
  ~Tmux() { Run({"kill-server"}); }

  ProcessResult Run(std::vector<std::string> args) {
    Command command;
    command.argv = {tmux_, "-S", socket_, "-f", "/dev/null"};
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.environment = environment_;
    return RunProcess(command);
  }

  // Runs the program itself, never through the login shell of the
  // password file, which may well be nologin.
  bool Start(const std::vector<std::string>& program) {
    std::vector<std::string> args = {"new-session", "-d", "-x", "100", "-y", "30", "--"};
    args.insert(args.end(), program.begin(), program.end());
    return Run(args).exit_status == 0;
  }
  void Type(const std::string& text) { Run({"send-keys", "-l", "--", text}); }
  void Keys(const std::string& key) { Run({"send-keys", key}); }
  std::string Screen(bool attributes = false) {
    return attributes ? Run({"capture-pane", "-p", "-e"}).out
                      : Run({"capture-pane", "-p"}).out;
  }
  std::string Title() { return Run({"display-message", "-p", "#{pane_title}"}).out; }

  // The screen once it holds `text`, or what it held after ten seconds. The
  // commands typed are written so that their echo never holds what is
  // waited for ("stat""us=" prints "status=").
  std::string WaitFor(const std::string& text) {
    std::string screen;
    for (int i = 0; i < 500; ++i) {
      screen = Screen();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "never shown: " << text << "\n" << screen;
    return screen;
  }

 private:
  std::string tmux_, socket_;
  std::vector<std::string> environment_;
};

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
    for (const char* d : {"c/src/alpha", "c/src/beta", "c/docs/src-notes",
                          "c/work/Src", "c/solo-one", "c/red-two"})
      tree_.MakeDirs(d);
  }

  // The shell in a terminal, `vud` set up, in drive C's root: the shell
  // named by its path, in SHELL too.
  std::unique_ptr<Tmux> OpenShell() {
    const std::string rc = tree_.Path("rc");
    // zsh reads .zshrc in ZDOTDIR; bash is given the same file.
    tree_.WriteFile("rc/.zshrc",
                    "PS1='vud$ '\nPROMPT_EOL_MARK=''\neval \"$('" + tree_.Path("bin/vud-handoff") +
                        "' init " + GetParam().name + ")\"\ncd '" +
                        tree_.Path("c") + "'\n");
    std::vector<std::string> environment = Environment();
    environment.push_back("SHELL=" + shell_path_);
    environment.push_back("ZDOTDIR=" + rc);
    std::vector<std::string> program = {shell_path_, "-i"};
    if (std::string(GetParam().name) == "bash")
      program = {shell_path_, "--noprofile", "--rcfile", rc + "/.zshrc", "-i"};
    // A server of its own each time: one that is ending is never reused.
    static int servers = 0;
    auto tmux = std::make_unique<Tmux>(
        tmux_path_, tree_.Path("tmux" + std::to_string(++servers) + ".socket"),
        environment);
    EXPECT_TRUE(tmux->Start(program));
    tmux->WaitFor("vud$");
    return tmux;
  }

  std::string tmux_path_, shell_path_;
};

TEST_P(PickTerminalTest, OpenNarrowMoveAndChoose) {
  Rescan("c");
  std::vector<std::string> both;
  for (const std::string& path : InIndexOrder("src"))
    if (path.find('e') != std::string::npos) both.push_back(path);
  ASSERT_EQ(both.size(), 2u);  // /src/beta and /docs/src-notes
  auto tmux = OpenShell();
  tmux->Type("vud -i src; echo \"stat\"\"us=$?\"; pwd\n");
  std::string screen = tmux->WaitFor("5/5");
  EXPECT_NE(screen.find(tree_.Path("c/work/Src")), std::string::npos) << screen;
  tmux->Type("e");
  tmux->WaitFor("2/5");
  tmux->Keys("Down");
  tmux->Keys("Enter");
  screen = tmux->WaitFor("status=0\n" + tree_.Path("c") + both[1] + "\n");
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

// The index cut short or written anew, again and again, while the picker
// waits for a key with the lines that it offers at the index's far end:
// every key is still answered from the lines that it read, and it ends
// as asked. The picker is the same under every shell: bash runs it.
TEST_P(PickTerminalTest, AnIndexCutShortWhileThePickerWaitsKillsNothing) {
  if (std::string(GetParam().name) != "bash") GTEST_SKIP() << "bash runs it";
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
    tmux->Type(round % 2 == 0 ? "e" : "\b");  // narrows, and widens again
    if (HasFailure() || tmux->WaitFor(round % 2 == 0 ? "2/5" : "5/5").empty())
      FAIL() << "round " << round;
  }
  tmux->Keys("Escape");
  EXPECT_NE(tmux->WaitFor("status=").find("status=1"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shells, PickTerminalTest,
                         ::testing::Values(ShellKind{"bash"}, ShellKind{"zsh"}),
                         [](const ::testing::TestParamInfo<ShellKind>& shell) {
                           return std::string(shell.param.name);
                         });

}  // namespace
}  // namespace vud
