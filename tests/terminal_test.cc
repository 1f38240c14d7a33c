// The `vud` command in a real terminal: bash, zsh, fish and tcsh run by tmux
// with the set-up that vud-handoff prints, keys sent and the screen read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/init_scripts.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tmux.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

struct ShellKind {
  const char* name;
};
void PrintTo(const ShellKind& shell, std::ostream* out) { *out << shell.name; }

// Drive C is the home, where the shell starts; the programs have a
// directory of their own, drive I.
class TerminalTree : public ::testing::Test {
 protected:
  TerminalTree() {
    tree_.MakeDirs("c");
    tree_.MakeDirs("bin");
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree_.Path("bin") / fs::path(program).filename());
  }

  // Skips the test unless tmux and the shell are there.
  void FindShell(const char* name) {
    tmux_path_ = FindProgram({"tmux"});
    shell_path_ = FindProgram({name});
    if (tmux_path_.empty()) GTEST_SKIP() << "tmux is not installed";
    if (shell_path_.empty()) GTEST_SKIP() << name << " is not installed";
  }

  // A terminal of `columns` that runs the shell `program` names, with
  // `extra` in its environment, and shows the prompt. The shell is named by
  // its path, in SHELL too: never the login shell, which may be nologin.
  std::unique_ptr<Tmux> OpenTerminal(const std::vector<std::string>& program,
                                     int columns,
                                     std::vector<std::string> extra = {}) {
    std::vector<std::string> environment = Environment();
    environment.push_back("SHELL=" + program[0]);
    environment.insert(environment.end(), extra.begin(), extra.end());
    auto tmux = std::make_unique<Tmux>(tmux_path_, tree_.root(), environment);
    EXPECT_TRUE(tmux->Start(program, columns));
    tmux->WaitFor("vud$");
    return tmux;
  }

  std::vector<std::string> Environment() const {
    return {"VUD_DRIVES=C=" + tree_.Path("c") + ";I=" + tree_.Path("bin"),
            "PATH=/usr/bin:/bin", "HOME=" + tree_.Path("c"),
            "TERM=xterm-256color", "LANG=C.UTF-8"};
  }

  // Indexes drive C with the real jev.exe.
  void Rescan() {
    Command command;
    command.argv = {tree_.Path("bin/jev.exe"), "/rescan:c"};
    command.working_directory = tree_.Path("c");
    command.environment = Environment();
    ASSERT_EQ(RunProcess(command).exit_status, 0);
  }

  TempTree tree_;
  std::string tmux_path_, shell_path_;
};

class TerminalTest : public TerminalTree,
                     public ::testing::WithParamInterface<ShellKind> {
 protected:
  void SetUp() override { FindShell(GetParam().name); }

  std::string Name() const { return GetParam().name; }

  // The shell in a terminal of `columns`, `vud` set up, in drive C's root;
  // bash and zsh complete as they do for a user (zsh after compinit).
  std::unique_ptr<Tmux> OpenShell(int columns = 100) {
    const std::string handoff = QuoteForPosixShell(tree_.Path("bin/vud-handoff"));
    const std::string home = QuoteForPosixShell(tree_.Path("c"));
    tree_.WriteFile("rc/.zshrc", "autoload -Uz compinit; compinit -u\n"
                                 "PS1='vud$ '\nPROMPT_EOL_MARK=''\n"
                                 "eval \"$(" + handoff + " init zsh)\"\ncd " +
                                     home + "\n");
    tree_.WriteFile("rc/.bashrc", "PS1='vud$ '\neval \"$(" + handoff +
                                      " init bash)\"\ncd " + home + "\n");
    tree_.WriteFile("rc/fish/config.fish",
                    "function fish_prompt; echo 'vud$ '; end\n"
                    "function fish_greeting; end\n" +
                        QuoteForFish(tree_.Path("bin/vud-handoff")) +
                        " init fish | source\ncd " +
                        QuoteForFish(tree_.Path("c")) + "\n");
    const std::string rc = tree_.Path("rc");
    std::vector<std::string> program = {shell_path_, "-i"};
    std::vector<std::string> environment;
    if (Name() == "zsh")
      environment.push_back("ZDOTDIR=" + rc);
    else if (Name() == "fish")
      environment.push_back("XDG_CONFIG_HOME=" + rc);
    else
      program = {shell_path_, "--noprofile", "--rcfile", rc + "/.bashrc", "-i"};
    return OpenTerminal(program, columns, environment);
  }
};

TEST_P(TerminalTest, TheRescanFitsANarrowTerminalAndDrivesNothing) {
  // A name that would turn the terminal red, in paths longer than a line.
  const std::string red = "c/esc\x1b[31mred/" + std::string(70, 'x');
  tree_.MakeDirs(red + "/deeper");
  auto tmux = OpenShell(50);
  const std::string jev = QuoteForPosixShell(tree_.Path("bin/jev.exe"));
  for (const std::string& rescan : {std::string("vud /rescan"), jev + " /rescan"}) {
    SCOPED_TRACE(rescan);
    tmux->Type("clear; " + rescan + "; echo fin\"\"ished\n");
    const std::string screen = tmux->WaitFor("\nfinished\n");
    // Each progress line was wiped where it stood: none is left behind.
    EXPECT_EQ(screen.find("C:\\"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("xxxxxxxx"), std::string::npos) << screen;
    EXPECT_NE(screen.find("\nScan complete.\n"), std::string::npos) << screen;
    EXPECT_EQ(tmux->Screen(true).find("\x1b[31m"), std::string::npos);
  }
  // The index holds the name as it is.
  EXPECT_NE(tree_.ReadFile("c/vud.dat").find("\\esc\x1b[31mred\\"),
            std::string::npos);
}

TEST_P(TerminalTest, TabCompletesTheDirectoryAsNamedOnDiskAndEnterGoesThere) {
  for (const char* d : {"c/My Documents/Tax Returns", "c/Work/Src", "c/Old Src"})
    tree_.MakeDirs(d);
  Rescan();
  const std::string taxes = tree_.Path("c/My Documents/Tax Returns");
  auto tmux = OpenShell();
  for (const char* typed : {"vud tax", "vud -i TAX"}) {
    SCOPED_TRACE(typed);
    tmux->Type(std::string("clear; cd ~/Work; ") + typed);
    tmux->Keys("Tab");
    tmux->WaitFor("Tax\\ Returns");  // the host path, quoted for the shell
    tmux->Keys("Enter");
    tmux->Type("pwd\n");
    tmux->WaitFor("\n" + taxes + "\n");
  }
  // Several are listed as they are named, and the word stays as typed.
  tmux->Type("clear\n");
  tmux->WaitFor("vud$");
  tmux->Type("vud src");
  tmux->Keys("Tab");
  if (Name() == "bash") tmux->Keys("Tab");
  const std::string screen = tmux->WaitFor(tree_.Path("c/Work/Src"));
  // fish lists the names as they are, the others quoted as they insert them.
  EXPECT_NE(screen.find(Name() == "fish" ? "/Old Src" : "/Old\\ Src"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("vud$ vud src\n"), std::string::npos) << screen;
}

// History is expanded on the line typed, and only there: a "!" that the
// user escaped reaches the directory's name as typed.
TEST_F(TerminalTree, TcshExpandsHistoryOnceInWhatIsTyped) {
  FindShell("tcsh");
  for (const char* d : {"c/x!!", "c/bang!x", "c/Work"}) tree_.MakeDirs(d);
  Rescan();
  tree_.WriteFile("c/.tcshrc",
                  "set prompt = 'vud$ '\neval \"`" +
                      QuoteForTcsh(tree_.Path("bin/vud-handoff")) +
                      " init tcsh`\"\n");
  auto tmux = OpenTerminal({shell_path_, "-i"}, 100);
  tmux->Type("cd ~/Work; vud 'x\\!\\!'; echo \"$cwd\"; cd ~/Work; "
             "vud 'bang\\!x'; echo \"$cwd\"; echo do\"\"ne\n");
  const std::string screen = tmux->WaitFor("\ndone\n");
  EXPECT_NE(screen.find("\n" + tree_.Path("c/x!!") + "\n" +
                        tree_.Path("c/bang!x") + "\ndone\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find("Event not found"), std::string::npos) << screen;
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalTest,
                         ::testing::Values(ShellKind{"bash"}, ShellKind{"zsh"},
                                           ShellKind{"fish"}),
                         [](const ::testing::TestParamInfo<ShellKind>& shell) {
                           return std::string(shell.param.name);
                         });

}  // namespace
}  // namespace vud
