// `vud` in each of the ten shells, set up by its README line, over a real
// tree and the real programs. elvish sets `vud` up only in its interactive
// REPL, so it runs on a terminal of its own (script(1)).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/screens.h"
#include "shell/init_scripts.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

enum class Kind { kPosix, kFish, kTcsh, kElvish, kXonsh };

struct Dialect {
  const char* name;
  std::vector<std::string> programs;  // the names it is installed as
  Kind kind;
  const char* init;                   // the name vud-handoff init takes
  std::vector<std::string> flags;     // no start-up files, then the script
  bool keeps_previous = true;         // it has a cd -
};

void PrintTo(const Dialect& dialect, std::ostream* out) { *out << dialect.name; }

const Dialect kDialects[] = {
    {"bash", {"bash"}, Kind::kPosix, "bash", {"--norc", "--noprofile", "-c"}},
    {"zsh", {"zsh"}, Kind::kPosix, "zsh", {"-f", "-c"}},
    {"fish", {"fish"}, Kind::kFish, "fish", {"--no-config", "-c"}},
    {"dash", {"dash"}, Kind::kPosix, "posix", {"-c"}},
    {"ksh93", {"ksh93", "ksh"}, Kind::kPosix, "posix", {"-c"}},
    {"mksh", {"mksh"}, Kind::kPosix, "posix", {"-c"}},
    {"yash", {"yash"}, Kind::kPosix, "posix", {"-c"}},
    {"tcsh", {"tcsh"}, Kind::kTcsh, "tcsh", {"-f", "-c"}},
    {"elvish", {"elvish"}, Kind::kElvish, "elvish", {}, false},
    {"xonsh", {"xonsh"}, Kind::kXonsh, "xonsh", {"--no-rc", "-c"}},
};

// A Python text literal, for xonsh.
std::string PythonText(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "'";
}

// One word of the shell's language that stands for `text`, as a user types it.
std::string Typed(Kind kind, const std::string& text) {
  switch (kind) {
    case Kind::kPosix: return QuoteForPosixShell(text);
    case Kind::kFish: return QuoteForFish(text);
    case Kind::kTcsh: return QuoteForTcsh(text);
    case Kind::kElvish: return QuoteForElvish(text);
    case Kind::kXonsh: return "@(" + PythonText(text) + ")";
  }
  return text;
}

// What one call of `vud` printed, the status it gave and where the shell
// was afterwards.
struct Step {
  std::vector<std::string> output;
  std::string status;
  std::string directory;
};

// The programs in a directory whose name needs quoting in every shell
// (drive I), the home directory outside drive C, and drive C with a
// project tree, a name that holds both quotes, "$(...)", a leading "-" and
// two blanks, and a working directory.
class EveryShellTest : public ::testing::TestWithParam<Dialect> {
 protected:
  static constexpr const char* kOddName = "-Q's \"Q1\" $(echo hi)  two";

  EveryShellTest() : bin_("-b\\in 'q' \"d\" $x !y") {
    for (const char* d : {"c/Projects/Beta/Src", "c/Work", "home", "state"})
      tree_.MakeDirs(d);
    tree_.MakeDirs(std::string("c/") + kOddName);
    tree_.MakeDirs(bin_);
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree_.Path(bin_) / fs::path(program).filename());
    // tcsh cannot name a program whose path holds a double quote or a "$"
    // in the double-quoted substitution of its README line; a link with a
    // plain name stands in, and the set-up names the program itself.
    fs::create_symlink(Program("vud-handoff"), tree_.Path("vud-handoff"));
    drives_ = "C=" + tree_.Path("c") + ";I=" + tree_.Path(bin_);
  }

  void SetUp() override {
    shell_ = FindProgram(GetParam().programs);
    if (shell_.empty()) GTEST_SKIP() << GetParam().name << " is not installed";
    if (GetParam().kind == Kind::kElvish) {
      script_ = FindProgram({"script"});
      if (script_.empty()) GTEST_SKIP() << "script(1) is not installed";
    }
  }

  std::string Program(const char* name) const {
    return tree_.Path(bin_) + "/" + name;
  }

  Kind kind() const { return GetParam().kind; }

  // The README line of the shell, for the programs of this test.
  std::string InitLine() const {
    const std::string handoff = Program("vud-handoff");
    const std::string init = GetParam().init;
    switch (kind()) {
      case Kind::kPosix:
        return "eval \"$(" + QuoteForPosixShell(handoff) + " init " + init + ")\"";
      case Kind::kFish:
        return QuoteForFish(handoff) + " init fish | source";
      case Kind::kTcsh:
        return "eval \"`" + tree_.Path("vud-handoff") + " init tcsh`\"";
      case Kind::kElvish:
        return "eval (" + QuoteForElvish(handoff) + " init elvish | slurp)";
      case Kind::kXonsh:
        return "execx($(@(" + PythonText(handoff) +
               ") init xonsh), 'exec', __xonsh__.ctx, filename='vud')";
    }
    return "";
  }

  // `vud` with the words given, typed as a user types them, and then the
  // status and the working directory, each on a line of its own.
  std::string Call(const std::vector<std::string>& words) const {
    std::string call = "vud";
    for (const std::string& word : words) call += " " + Typed(kind(), word);
    switch (kind()) {
      case Kind::kPosix:
        return call + "\necho \"@status $?\"\nprintf '@pwd %s\\n' \"$PWD\"\n";
      case Kind::kFish:
        return call + "\necho \"@status $status\"\nprintf '@pwd %s\\n' $PWD\n";
      case Kind::kTcsh:
        return call + "\necho \"@status $status\"\nprintf '@pwd %s\\n' \"$cwd\"\n";
      case Kind::kElvish:
        return "status-of { " + call + " }; echo '@pwd '$pwd; ";
      case Kind::kXonsh:
        return "step_ = ![" + call + "]\n"
               "print('@status', step_.returncode, flush=True)\n"
               "print('@pwd', $PWD, flush=True)\n";
    }
    return "";
  }

  // Runs the code after the README line, in `working` below the tree.
  ProcessResult Run(const std::string& code, const std::string& working) {
    Command command;
    command.working_directory = tree_.Path(working);
    command.environment = {
        "VUD_DRIVES=" + drives_, "PATH=/usr/bin:/bin", "HOME=" + tree_.Path("home"),
        "XDG_STATE_HOME=" + tree_.Path("state"),
        "XDG_DATA_HOME=" + tree_.Path("state"),
        "XDG_CONFIG_HOME=" + tree_.Path("state"),
        // elvish's store daemon keeps its socket and log there.
        "TMPDIR=" + tree_.Path("state"), "TZ=UTC", "TERM=xterm"};
    if (kind() != Kind::kElvish) {
      command.argv = {"/usr/bin/timeout", "60", shell_};
      command.argv.insert(command.argv.end(), GetParam().flags.begin(),
                          GetParam().flags.end());
      command.argv.push_back(InitLine() + "\n" + code);
      return RunProcess(command);
    }
    // The REPL reads a line from the terminal, after the rc file has set
    // `vud` up: a short one, since it colours the line at every key; the
    // code comes from a file, and what it prints goes to files of the tree.
    // script(1) reads the line from a file: at the end of a pipe it would
    // wait two seconds for the terminal to take it all in.
    tree_.WriteFile("rc.elv", InitLine() + "\n");
    tree_.WriteFile(
        "code.elv", "fn status-of {|f| try { $f; echo '@status 0' } catch e { "
                    "echo '@status '$e[reason][exit-status] } }\n{ " + code +
                        "} > " + QuoteForElvish(tree_.Path("out")) + " 2> " +
                        QuoteForElvish(tree_.Path("err")) + "\n");
    tree_.WriteFile("typed", "eval (slurp < " +
                                 QuoteForElvish(tree_.Path("code.elv")) +
                                 ")\nexit 0\n");
    const std::string repl = QuoteForPosixShell(shell_) + " -rc " +
                             QuoteForPosixShell(tree_.Path("rc.elv"));
    command.argv = {"/usr/bin/timeout", "60", "/bin/sh", "-c",
                    "exec " + QuoteForPosixShell(script_) + " -qec " +
                        QuoteForPosixShell(repl) + " /dev/null < " +
                        QuoteForPosixShell(tree_.Path("typed"))};
    ProcessResult run = RunProcess(command);
    run.out = tree_.ReadFile("out");
    run.err = tree_.ReadFile("err");
    return run;
  }

  // The calls of `vud` in the output, each with what it printed.
  static std::vector<Step> Steps(const std::string& out) {
    std::vector<Step> steps(1);
    for (const std::string& line : Lines(out)) {
      if (line.rfind("@status ", 0) == 0) {
        steps.back().status = line.substr(8);
      } else if (line.rfind("@pwd ", 0) == 0) {
        steps.back().directory = line.substr(5);
        steps.emplace_back();
      } else {
        steps.back().output.push_back(line);
      }
    }
    steps.pop_back();
    return steps;
  }

  // Indexes drive C with the real jev.exe, its index written two days ago.
  void Rescan() {
    Command command;
    command.argv = {Program("jev.exe"), "/rescan:c"};
    command.working_directory = tree_.Path("c");
    command.environment = {"VUD_DRIVES=" + drives_, "PATH=" + tree_.Path(bin_)};
    ASSERT_EQ(RunProcess(command).exit_status, 0);
    const fs::path index = tree_.Path("c/vud.dat");
    fs::last_write_time(index, fs::last_write_time(index) - std::chrono::hours(49));
  }

  TempTree tree_;
  std::string bin_;
  std::string drives_;
  std::string shell_;
  std::string script_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_P(EveryShellTest, MovesGoesUpAndBackAndStaysOnAMiss) {
  Rescan();
  std::string code;
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"beta/src"},
                                             {".."},
                                             {"-"},
                                             {kOddName},
                                             {"nothing-like-it"},
                                             {"work"},
                                             {"-i", "beta/src"},
                                             {tree_.Path("c/Projects")},
                                             {"beta/src/"}})
    code += Call(words);
  ProcessResult run = Run(code, "c/Work");
  std::vector<Step> steps = Steps(run.out);
  ASSERT_EQ(steps.size(), 9u) << run.out << run.err;
  const std::string src = tree_.Path("c/Projects/Beta/Src");
  const std::string beta = tree_.Path("c/Projects/Beta");
  const std::string odd = tree_.Path(std::string("c/") + kOddName);
  EXPECT_EQ(steps[0].status, "0");
  EXPECT_EQ(steps[0].directory, src);
  EXPECT_EQ(steps[1].status, "0");
  EXPECT_EQ(steps[1].directory, beta);
  if (GetParam().keeps_previous) {
    EXPECT_EQ(steps[2].status, "0");
    EXPECT_EQ(steps[2].directory, src);
  } else {  // said once, on standard error, and the shell stays
    EXPECT_EQ(steps[2].status, "2");
    EXPECT_EQ(steps[2].directory, beta);
    EXPECT_EQ(run.err, "vud-handoff: `vud -` goes back to the previous "
                       "directory, but this shell keeps none\n");
  }
  EXPECT_EQ(steps[3].status, "0");
  EXPECT_EQ(steps[3].directory, odd);
  EXPECT_EQ(steps[4].output,
            (std::vector<std::string>{"", "Could not locate directory, sorry."}));
  EXPECT_EQ(steps[4].status, "1");
  EXPECT_EQ(steps[4].directory, odd);
  EXPECT_EQ(steps[5].status, "0");
  EXPECT_EQ(steps[5].directory, tree_.Path("c/Work"));
  // -i reaches the picker whole; with one match it goes there at once.
  EXPECT_EQ(steps[6].status, "0");
  EXPECT_EQ(steps[6].directory, src);
  // A host path is a cd there; a fragment's trailing "/" is dropped.
  EXPECT_EQ(steps[7].status, "0");
  EXPECT_EQ(steps[7].directory, tree_.Path("c/Projects"));
  EXPECT_EQ(steps[8].status, "0");
  EXPECT_EQ(steps[8].directory, src);
  if (GetParam().keeps_previous) {
    EXPECT_EQ(run.err, "");
  }
}

TEST_P(EveryShellTest, HelpAndVersionAreAnsweredNeverSearched) {
  Rescan();
  ProcessResult run = Run(Call({"--version"}) + Call({"--help"}) + Call({"-h"}),
                          "c/Work");
  std::vector<Step> steps = Steps(run.out);
  ASSERT_EQ(steps.size(), 3u) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(steps[0].output, std::vector<std::string>{"VUD version 1.1"});
  const std::string help = Joined(steps[1].output);
  EXPECT_EQ(steps[1].output, steps[2].output);
  EXPECT_EQ(help.rfind("Usage: vud FRAGMENT | SHORTCUT | OPTION\n", 0), 0u) << help;
  // The set-up: the programs, each drive with its index, the search path.
  struct stat index;
  ASSERT_EQ(stat(tree_.Path("c/vud.dat").c_str(), &index), 0);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M", gmtime(&index.st_mtime));
  for (const std::string& part :
       {std::string("The manual page tells the rest: man vud\n"),
        "  Programs: " + tree_.Path(bin_) +
            " (hoz.cmd and vud.env beside them)\n  State directory: " +
            tree_.Path("state/vud") +
            " (the lock of the hand-off, and the index of a drive whose root "
            "you may not write)\n",
        "  Drives, from VUD_DRIVES:\n    C: " + tree_.Path("c") +
            "   (the current drive)\n       an index of 6 directories, written " +
            date,
        " (2 days ago),\n       in " + tree_.Path("c/vud.dat") + "\n    I: " +
            tree_.Path(bin_) +
            "\n       no index yet: vud /rescan:i\n"
            "  Search path: none (vud /include:DE stores D and E)\n"})
    EXPECT_NE(help.find(part), std::string::npos) << part << "\nin\n" << help;
  for (const Step& step : steps) {
    EXPECT_EQ(step.status, "0");
    EXPECT_EQ(step.directory, tree_.Path("c/Work"));
  }
}

TEST_P(EveryShellTest, OptionsRunAsJevExeRunsThemAndNeverMove) {
  Rescan();
  ProcessResult run = Run(Call({"/warranty"}) + Call({"/include:c"}) +
                              Call({"/rescan"}) + Call({}),
                          "c/Work");
  std::vector<Step> steps = Steps(run.out);
  ASSERT_EQ(steps.size(), 4u) << run.out << run.err;
  // The rescan says what it did, once it is done.
  const std::string said = "vud-handoff: drive C: (" + tree_.Path("c") +
                           "): 6 directories indexed in ";
  EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
  EXPECT_EQ(run.err.substr(run.err.size() - 3), " s\n") << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  std::string warranty;
  for (const char* const* line = kWarrantyScreen; *line != nullptr; ++line)
    warranty += *line;
  EXPECT_EQ(Joined(steps[0].output), warranty);
  EXPECT_EQ(steps[1].output, std::vector<std::string>{});
  const std::string done = "\rScan complete.";
  const std::string& scanned = steps[2].output.back();
  EXPECT_EQ(scanned.substr(scanned.size() - done.size()), done);
  EXPECT_EQ(steps[3].output[0], "Usage: vud FRAGMENT | SHORTCUT | OPTION");
  for (const Step& step : steps) {
    EXPECT_EQ(step.status, "0");
    EXPECT_EQ(step.directory, tree_.Path("c/Work"));
  }
  EXPECT_EQ(tree_.ReadFile(bin_ + "/vud.env"), "VUD Search Path=C\r\n");
}

// What the set-up leaves in the shell: the command and its completion,
// no variable (VUD_DRIVES is the user's own) but, in bash, the number of
// the descriptor that the directory comes back through. elvish's eval
// keeps the names it makes to itself, so elvish has none to list.
class ShellListingItsNamesTest : public EveryShellTest {};

TEST_P(ShellListingItsNamesTest, NothingIsLeftInTheShellButTheCommand) {
  Rescan();
  std::string list;
  switch (kind()) {
    case Kind::kPosix:
      list = "set | grep -i '^[a-z0-9_]*vud[a-z0-9_]*=' | grep -v '^VUD_DRIVES=' | " +
             std::string(GetParam().name == std::string("bash")
                             ? "grep -v '^_vud_pipe_fd=[0-9]*$' | "
                             : "") +
             "sed 's/^/@leak /'\n";
      break;
    case Kind::kFish:
      list = "set -n | string match -i '*vud*' | string match -v VUD_DRIVES | "
             "string replace -r '^' '@leak '\n";
      break;
    case Kind::kTcsh:
      // A name, then a tab and its value.
      list = "set | grep -i '^[a-z0-9_]*vud[a-z0-9_]*[[:cntrl:]]' | "
             "sed 's/^/@leak /'\n";
      break;
    case Kind::kXonsh:
      list = "print(*['@leak ' + k for k in globals() if 'vud' in k.lower()])\n";
      break;
    case Kind::kElvish:
      break;
  }
  ProcessResult run = Run(Call({"beta/src"}) + Call({"nothing-like-it"}) +
                              Call({"-"}) + Call({"--help"}) + list,
                          "c/Work");
  EXPECT_EQ(Steps(run.out).size(), 4u) << run.out << run.err;
  EXPECT_EQ(run.out.find("@leak"), std::string::npos) << run.out;
}

// errexit, nounset and noclobber, in the shells that have them: the POSIX
// shells and tcsh.
class ShellWithStrictOptionsTest : public EveryShellTest {};

TEST_P(ShellWithStrictOptionsTest, StrictOptionsDoNoHarm) {
  const std::string code =
      kind() == Kind::kTcsh
          ? "set noclobber\nvud beta/src\nvud ..\nvud -\n"
            "vud nothing-like-it || echo \"@status $status\"\n"
            "printf '@pwd %s\\n' \"$cwd\"\necho @end\n"
          : "set -eu\nset -o noclobber\nvud beta/src\nvud ..\nvud -\n"
            "vud nothing-like-it || echo \"@status $?\"\n"
            "printf '@pwd %s\\n' \"$PWD\"\necho @end\n";
  Rescan();
  ProcessResult run = Run(code, "c/Work");
  std::vector<Step> steps = Steps(run.out);
  ASSERT_EQ(steps.size(), 1u) << run.out << run.err;
  EXPECT_EQ(steps[0].status, "1");
  EXPECT_EQ(steps[0].directory, tree_.Path("c/Projects/Beta/Src"));
  EXPECT_NE(run.out.find("\n@end\n"), std::string::npos) << run.out;
}

// Where completion can be driven without a terminal of its own: the
// completer of elvish and of xonsh called as the shell calls it; tcsh on its
// terminal, set up by its start-up file, a unique candidate completed by a
// TAB and the line run. xonsh shows every candidate: it is given the host
// directories; elvish and tcsh keep those that begin with the word: they
// are given index lines. The set-up of the POSIX shells completes nothing;
// ShellTest drives the completion of bash, zsh and fish.
class ShellCompletingHereTest : public EveryShellTest {};

TEST_P(ShellCompletingHereTest, CompletionOffersWhatAFragmentReaches) {
  tree_.MakeDirs("c/Home/Src Lib");
  Rescan();
  std::vector<std::string> found;
  auto lines_of = [](const std::vector<std::string>& all) {
    std::vector<std::string> lines;
    for (const std::string& line : all)
      if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  using Words = std::vector<std::string>;
  if (kind() == Kind::kElvish) {
    ProcessResult run = Run(
        "$edit:completion:arg-completer[vud] vud src; echo '@pwd -'; "
        "$edit:completion:arg-completer[vud] vud /re; echo '@pwd -'; "
        "$edit:completion:arg-completer[vud] vud src ''; echo '@pwd -'; "
        "$edit:completion:arg-completer[vud] vud -i src; echo '@pwd -'; ",
        "c/Work");
    std::vector<Step> steps = Steps(run.out);
    ASSERT_EQ(steps.size(), 4u) << run.out << run.err;
    const Words lines = {"\\home\\src lib", "\\projects\\beta\\src"};
    EXPECT_EQ(lines_of(steps[0].output), lines);
    EXPECT_EQ(lines_of(steps[1].output), (Words{"/rescan", "/rescan:all"}));
    EXPECT_EQ(lines_of(steps[2].output), Words{});
    EXPECT_EQ(lines_of(steps[3].output), lines);
  } else if (kind() == Kind::kXonsh) {
    ProcessResult run = Run(
        "from xonsh.completer import Completer\n"
        "for line in ['vud src', \"vud 'src l\", 'vud /re', 'vud src ',\n"
        "             'vud -i src']:\n"
        "    print(*Completer().complete_line(line)[0], sep='\\n')\n"
        "    print('@pwd -')\n",
        "c/Work");
    std::vector<Step> steps = Steps(run.out);
    ASSERT_EQ(steps.size(), 5u) << run.out << run.err;
    // A candidate that xonsh would not take as it is comes as a Python value.
    const std::string lib = "@('" + tree_.Path("c/Home/Src Lib") + "')";
    const Words paths = {tree_.Path("c/Projects/Beta/Src"), lib};
    EXPECT_EQ(lines_of(steps[0].output), paths);
    EXPECT_EQ(lines_of(steps[1].output), Words{lib});
    EXPECT_EQ(lines_of(steps[2].output), (Words{"/rescan", "/rescan:all"}));
    EXPECT_EQ(lines_of(steps[3].output), Words{});
    EXPECT_EQ(lines_of(steps[4].output), paths);
  } else {  // tcsh
    tree_.WriteFile("home/.tcshrc", InitLine() + "\n");
    const std::string out = QuoteForTcsh(tree_.Path("out"));
    tree_.WriteFile("typed", "vud \\\\projects\\\\beta\\\\s\t\n"
                             "printf '@pwd %s\\n' \"$cwd\" > " + out + "\n"
                             "cd ..; vud -i \\\\projects\\\\beta\\\\s\t\n"
                             "printf '@pwd %s\\n' \"$cwd\" >> " + out + "\nexit\n");
    Command command;
    command.working_directory = tree_.Path("c/Work");
    command.environment = {"VUD_DRIVES=" + drives_, "PATH=/usr/bin:/bin",
                           "HOME=" + tree_.Path("home"), "TERM=xterm"};
    command.argv = {"/usr/bin/timeout", "60", "/bin/sh", "-c",
                    "exec script -qec " + QuoteForPosixShell(shell_ + " -i") +
                        " " + QuoteForPosixShell(tree_.Path("terminal")) +
                        " < " + QuoteForPosixShell(tree_.Path("typed"))};
    RunProcess(command);
    // The line after -i was completed, as the terminal shows it.
    EXPECT_NE(tree_.ReadFile("terminal").find("vud -i \\\\projects\\\\beta\\\\src"),
              std::string::npos);
    const std::string src = "@pwd " + tree_.Path("c/Projects/Beta/Src") + "\n";
    EXPECT_EQ(tree_.ReadFile("out"), src + src);
  }
}

// What tcsh's alias hands to printf %b comes back byte for byte.
TEST(EscapeForPrintfTest, PrintfGivesBackEveryByte) {
  std::string text = "a\\b\\c %s %%\n\n";
  for (int c = 1; c < 256; ++c) text += static_cast<char>(c);
  text += std::string(1, '\0') + "\\0101\\x41\\";
  std::string escaped = EscapeForPrintf(text);
  for (char c : escaped) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << int(c);
  Command command;
  command.argv = {"/usr/bin/printf", "%b", escaped};
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, text);
}

// Each suite over the shells it tests, so that a test is skipped only where
// its shell is not installed.
std::vector<Dialect> DialectsWhere(bool (*keep)(const Dialect&)) {
  std::vector<Dialect> kept;
  for (const Dialect& dialect : kDialects)
    if (keep(dialect)) kept.push_back(dialect);
  return kept;
}

std::string NameOf(const ::testing::TestParamInfo<Dialect>& dialect) {
  return dialect.param.name;
}

INSTANTIATE_TEST_SUITE_P(Shells, EveryShellTest, ::testing::ValuesIn(kDialects),
                         NameOf);
INSTANTIATE_TEST_SUITE_P(
    Shells, ShellListingItsNamesTest,
    ::testing::ValuesIn(DialectsWhere(
        [](const Dialect& d) { return d.kind != Kind::kElvish; })),
    NameOf);
INSTANTIATE_TEST_SUITE_P(
    Shells, ShellWithStrictOptionsTest,
    ::testing::ValuesIn(DialectsWhere([](const Dialect& d) {
      return d.kind == Kind::kPosix || d.kind == Kind::kTcsh;
    })),
    NameOf);
INSTANTIATE_TEST_SUITE_P(
    Shells, ShellCompletingHereTest,
    ::testing::ValuesIn(DialectsWhere([](const Dialect& d) {
      return d.kind == Kind::kElvish || d.kind == Kind::kXonsh ||
             d.kind == Kind::kTcsh;
    })),
    NameOf);

}  // namespace
}  // namespace vud
