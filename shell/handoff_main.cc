// vud-handoff: the shell's side of the hand-off. "go ARGS" runs a jump: the
// command line as jev.exe runs it, and then the host directory that the
// target script of that run moves to, on standard output ("go -i" picks the
// directory from a list instead, as "pick" does); "init SHELL" prints the
// set-up of the `vud` command; "complete WORD" the completion candidates;
// "refresh" rescans the drives that the user has indexed.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "install/locate.h"
#include "host/console.h"
#include "host/posix_host.h"
#include "host/terminal.h"
#include "base/terminal_text.h"
#include "shell/completion.h"
#include "shell/function_args.h"
#include "shell/help.h"
#include "shell/init_scripts.h"
#include "shell/jump.h"
#include "shell/picker.h"
#include "shell/refresh.h"

namespace {

namespace fs = std::filesystem;

constexpr char kHandOffProgram[] = "vud-handoff";

const char kUsage[] =
    "Usage: vud-handoff go [--console-fd N | --target-fd N | --target-line |\n"
    "                       --escaped-console] [--] ARGS...\n"
    "       vud-handoff pick [--filter QUERY] [FRAGMENT...]\n"
    "       vud-handoff init SHELL\n"
    "       vud-handoff complete [--index-lines] ([--] WORD | --line LINE)\n"
    "       vud-handoff refresh\n"
    "       vud-handoff --help | --version\n"
    "\n"
    "go        runs ARGS as jev.exe does, in this process, and prints the host\n"
    "          directory that the hand-off script of this very run moves to:\n"
    "          what `vud` calls in every shell. It answers --help, -h and\n"
    "          --version itself. The run's output goes to descriptor N; or to\n"
    "          standard output, and the directory, or nothing, as one line to\n"
    "          descriptor N, a pipe's unread bytes taken out first\n"
    "          (--target-fd); or to standard output, and then one last line\n"
    "          holds the directory or nothing (--target-line); or it comes as\n"
    "          one line that printf %b\n"
    "          gives back, then the directory line, each line behind a \":\"\n"
    "          (--escaped-console). With -i as the first of ARGS it picks\n"
    "          among the directories that the fragments after it reach, on\n"
    "          the terminal, and prints the one chosen.\n"
    "pick      the same picker alone; with --filter it prints the directories\n"
    "          that QUERY selects instead.\n"
    "init      prints the set-up of `vud` for SHELL: bash, zsh, fish, posix\n"
    "          (or sh, dash, ksh, ksh93, mksh, yash), tcsh, elvish or xonsh.\n"
    "complete  prints the completions of WORD, or of the last word of LINE:\n"
    "          the options and words of `vud` that it begins, or the host\n"
    "          directories that it reaches as a fragment (with --index-lines\n"
    "          their index lines, for a shell that keeps only candidates that\n"
    "          begin with the word).\n"
    "refresh   rescans every drive whose index is your own (your copy, or\n"
    "          the vud.dat in its root when you own it) without its progress,\n"
    "          and names each drive: what the daily vud-rescan timer runs.\n"
    "\n"
    "Set-up: one line in the start-up file of your shell.\n";

const char kUsageEnd[] =
    "PowerShell and nushell have no set-up: neither is in the Debian archive.\n";

// A message names paths that anyone may have named: none drives the terminal.
void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kHandOffProgram,
               vud::ForTerminal(message).c_str());
}

// The absolute path of this program, so that the set-up it prints calls it
// whatever PATH holds later.
std::string ProgramPath(vud::PosixHost* host, const char* argv0) {
  std::string self;
  if (host->ProgramPath(&self)) return self;
  std::error_code error;
  std::string name = argv0 != nullptr ? argv0 : kHandOffProgram;
  fs::path found = fs::weakly_canonical(fs::absolute(name, error), error);
  return found.string();
}

std::string DirectoryOf(const std::string& path) {
  return fs::path(path).parent_path().string();
}

// The usage, with the set-up lines for this very program.
void PrintUsage(std::FILE* out, const std::string& self) {
  std::fputs(kUsage, out);
  vud::PosixHost host;
  const char* home = host.Environment("HOME");
  for (const vud::StartUpLine& line : vud::StartUpLines())
    std::fprintf(out, "  %s, in %s:\n    %s\n", line.shells, line.file,
                 vud::StartUpLineFor(line, self, home != nullptr ? home : "")
                     .c_str());
  std::fputs(kUsageEnd, out);
}

int PrintInit(const char* shell_name, const std::string& self) {
  vud::Shell shell;
  if (!vud::ShellOfName(shell_name, &shell)) {
    Warn(std::string("no set-up for the shell \"") + shell_name + "\"; " +
         vud::ShellNames() + " have one");
    return vud::kExitUsage;
  }
  std::string script = vud::InitScript(shell, self);
  if (script.empty()) {
    Warn(std::string("the path of this program, ") + self + ", cannot be " +
         "written in the language of " + shell_name + ": install it elsewhere");
    return vud::kExitUsage;
  }
  std::fputs(script.c_str(), stdout);
  return vud::kExitDone;
}

vud::DriveTable ReadDrives(vud::PosixHost* host, bool quiet) {
  std::vector<std::string> warnings;
  vud::DriveTable table = vud::ReadDriveTable(host, &warnings);
  if (!quiet)
    for (const std::string& warning : warnings) Warn(warning);
  return table;
}

// The last word of a command line, as the blanks in it divide it.
std::string LastWord(const std::string& line) {
  size_t blank = line.find_last_of(" \t");
  return blank == std::string::npos ? line : line.substr(blank + 1);
}

int Complete(const std::string& word_typed, vud::Completed form) {
  vud::PosixHost host;
  // The completion runs while a line is edited; it keeps quiet.
  vud::Platform platform(&host, ReadDrives(&host, true));
  std::string word = vud::ProgramArgument(vud::WithoutTrailingSlash(word_typed));
  for (const std::string& candidate : vud::CompleteWord(&platform, word, form))
    std::printf("%s\n", candidate.c_str());
  return vud::kExitDone;
}

// "complete [--index-lines] [--] WORD | [--index-lines] --line LINE".
int Complete(std::vector<std::string> args, const std::string& self) {
  vud::Completed form = vud::Completed::kHostPath;
  if (!args.empty() && args[0] == "--index-lines") {
    form = vud::Completed::kIndexLine;
    args.erase(args.begin());
  }
  if (args.size() == 2 && args[0] == "--line")
    return Complete(LastWord(args[1]), form);
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  if (args.size() <= 1) return Complete(args.empty() ? "" : args[0], form);
  PrintUsage(stderr, self);
  return vud::kExitUsage;
}

// A picker ended by a signal, its terminal put back, ends as the signal
// would have ended it.
void EndIfSignalled(int signal_number) {
  if (signal_number == 0) return;
  std::fflush(stdout);
  vud::EndAsSignalled(signal_number);
}

// What `vud` answers itself, never as a search: the help (also for `vud`
// alone), the version, and going back, which only a shell that keeps a
// previous directory can do.
bool AnswerDirectly(const std::vector<std::string>& args, vud::PosixHost* host,
                    const vud::DriveTable& table, const std::string& directory,
                    std::FILE* console, vud::JumpResult* answer) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(vud::HelpText(host, table, directory, std::time(nullptr)).c_str(),
               console);
  } else if (args[0] == "--version") {
    std::fputs(vud::VersionText().c_str(), console);
  } else if (args[0] == "-") {
    answer->status = vud::kExitUsage;
    answer->messages.push_back(
        "`vud -` goes back to the previous directory, but this shell keeps "
        "none");
  } else {
    return false;
  }
  return true;
}

// A path of the host that the arguments name, after -i too: the shell
// goes there as its cd takes it. False when they name none.
bool EnterHostPath(vud::PosixHost* host, const std::vector<std::string>& args,
                   bool options_ended, vud::JumpResult* answer) {
  std::string path = vud::HostPathToEnter(host, args);
  if (path.empty() && !options_ended && args.size() == 2 && args[0] == "-i")
    path = vud::HostPathToEnter(host, {args[1]});
  if (path.empty()) return false;
  if (path.find('\n') != std::string::npos) {
    answer->status = vud::kExitRefused;
    answer->messages.push_back("the path " + path + " holds a line feed, "
                               "which no shell can be handed");
  } else {
    answer->directory = path;
  }
  return true;
}

// Where the output of a run goes, and how the directory follows it.
enum class Delivery {
  kConsoleFd,       // the output to a descriptor, the directory alone
  kTargetFd,        // the output, and the directory as a line to a descriptor
  kTargetLine,      // the output, then a line with the directory or nothing
  kEscapedConsole,  // ":" and the output escaped, then ":" and the directory
};

// Takes the delivery from the front of `args`; false, with a message, for
// a descriptor that is not open.
bool TakeDelivery(std::vector<std::string>* args, Delivery* delivery,
                  std::FILE** console, int* target_fd) {
  *delivery = Delivery::kConsoleFd;
  *console = stdout;
  if (args->size() >= 2 && (*args)[0] == "--target-fd") {
    char* end;
    long fd = std::strtol((*args)[1].c_str(), &end, 10);
    if (*end != '\0' || fd <= 2 || fd > 1024 ||
        !vud::IsOpenForWriting(static_cast<int>(fd))) {
      Warn("--target-fd " + (*args)[1] + " is no open descriptor above 2");
      return false;
    }
    *delivery = Delivery::kTargetFd;
    *target_fd = static_cast<int>(fd);
    args->erase(args->begin(), args->begin() + 2);
  } else if (!args->empty() && (*args)[0] == "--target-line") {
    *delivery = Delivery::kTargetLine;
    args->erase(args->begin());
  } else if (!args->empty() && (*args)[0] == "--escaped-console") {
    *delivery = Delivery::kEscapedConsole;
    *console = std::tmpfile();
    args->erase(args->begin());
    if (*console == nullptr) {
      Warn("cannot keep the output of the run in a temporary file");
      return false;
    }
  } else if (args->size() >= 2 && (*args)[0] == "--console-fd") {
    char* end;
    long fd = std::strtol((*args)[1].c_str(), &end, 10);
    *console = *end == '\0' && fd >= 0 && fd <= 1024
                   ? vud::PosixHost::OutputStream(static_cast<int>(fd))
                   : nullptr;
    if (*console == nullptr) {
      Warn("--console-fd " + (*args)[1] + " is no open descriptor");
      return false;
    }
    args->erase(args->begin(), args->begin() + 2);
  }
  if (!args->empty() && (*args)[0] == "--") args->erase(args->begin());
  return true;
}

// The output of the run kept in `console`, as one escaped line.
bool PrintEscapedConsole(std::FILE* console) {
  std::string text;
  char buffer[4096];
  std::rewind(console);
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, console)) > 0;)
    text.append(buffer, n);
  if (std::ferror(console)) return false;
  std::printf(":%s\n", vud::EscapeForPrintf(text).c_str());
  return true;
}

// "go [DELIVERY] [--] ARGS...": the command line run as jev.exe runs it, or
// answered directly, and the directory that the shell is to change to.
// It runs on the host that found this program's path, which it then needs
// no more to find again.
int Go(vud::PosixHost* host, std::vector<std::string> args,
       const std::string& self) {
  Delivery delivery;
  std::FILE* console;
  int target_fd = -1;
  if (!TakeDelivery(&args, &delivery, &console, &target_fd))
    return vud::kExitUsage;

  vud::DriveTable table = ReadDrives(host, false);
  const std::string directory = DirectoryOf(self);
  // The jev.exe beside this program is the one that runs.
  host->PutFirstOnPath(directory);
  // `--` ends the function's own options.
  const bool options_ended = !args.empty() && args[0] == "--";
  if (options_ended) args.erase(args.begin());
  vud::PickOutcome picked;
  vud::JumpResult& jump = picked.result;
  if ((!options_ended || args.empty()) &&
      AnswerDirectly(args, host, table, directory, console, &jump)) {
    // answered
  } else if (EnterHostPath(host, args, options_ended, &jump)) {
    // a cd
  } else if (!options_ended && args[0] == "-i") {
    vud::PickRequest request;
    for (auto fragment = args.begin() + 1; fragment != args.end(); ++fragment)
      request.fragments.push_back(vud::WithoutTrailingSlash(*fragment));
    picked = vud::RunPick(host, table, request, console, stdout);
  } else {
    args[0] = vud::WithoutTrailingSlash(args[0]);
    args.insert(args.begin(), (fs::path(directory) / vud::kProgramName).string());
    vud::ArgumentVector arguments(std::move(args));
    jump = vud::RunJump(host, table, arguments.argc(), arguments.argv(),
                        console, directory);
  }
  if (std::fflush(console) != 0 || std::ferror(console) ||
      (delivery == Delivery::kEscapedConsole && !PrintEscapedConsole(console))) {
    Warn("cannot write to the console");
    return vud::kExitRefused;
  }
  for (const std::string& message : jump.messages) Warn(message);
  if (delivery == Delivery::kTargetFd &&
      !vud::WriteFreshLine(target_fd, jump.directory + "\n")) {
    Warn("cannot hand the directory to the shell");
    return vud::kExitRefused;
  }
  if (delivery == Delivery::kEscapedConsole)
    std::printf(":%s\n", jump.directory.c_str());
  else if (delivery == Delivery::kTargetFd)
    ;  // handed over
  else if (delivery == Delivery::kTargetLine || !jump.directory.empty())
    std::printf("%s\n", jump.directory.c_str());
  EndIfSignalled(picked.ended_by_signal);
  return jump.status;
}

// "pick [--filter QUERY] [FRAGMENT...]": the picker alone, its messages on
// standard error.
int Pick(const std::vector<std::string>& args, const std::string& self) {
  vud::PickRequest request;
  std::string problem;
  if (!vud::ParsePickRequest(args, &request, &problem)) {
    Warn(problem);
    return vud::kExitUsage;
  }
  vud::PosixHost host;
  vud::DriveTable table = ReadDrives(&host, false);
  host.PutFirstOnPath(DirectoryOf(self));
  vud::PickOutcome picked = vud::RunPick(&host, table, request, stderr, stdout);
  for (const std::string& message : picked.result.messages) Warn(message);
  if (!picked.result.directory.empty())
    std::printf("%s\n", picked.result.directory.c_str());
  EndIfSignalled(picked.ended_by_signal);
  return picked.result.status;
}

// "refresh": the rescan of the drives that the user has indexed, as a
// timer runs it, with a line for each drive instead of the progress.
int Refresh(const std::string& self) {
  vud::PosixHost host;
  vud::DriveTable table = ReadDrives(&host, false);
  const std::string directory = DirectoryOf(self);
  host.PutFirstOnPath(directory);
  std::FILE* quiet = vud::PosixHost::DiscardingStream();
  if (quiet == nullptr) {
    Warn("cannot open a stream to leave the progress of the rescan in");
    return vud::kExitNotWritten;
  }
  vud::RefreshResult refreshed = vud::RefreshIndexes(
      &host, table, (fs::path(directory) / vud::kProgramName).string(), quiet);
  std::fclose(quiet);
  for (const std::string& message : refreshed.messages) Warn(message);
  if (refreshed.drives.empty())
    std::printf("No drive has an index of yours, so none was rescanned.\n");
  for (char letter : refreshed.drives)
    std::printf("%s %c: %s\n",
                refreshed.status == vud::kExitDone ? "Rescanned" : "Tried",
                letter, vud::ForTerminal(table.drives[letter - 'A'].root).c_str());
  return refreshed.status;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vud::PosixHost host;
  std::string self = ProgramPath(&host, argv[0]);
  if (args.empty()) {
    // What the set-up of an earlier version called after jev.exe.
    Warn("this shell's `vud` was set up by an earlier version: start a new "
         "shell, or run the set-up line of your shell again");
    return vud::kExitUsage;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "go") return Go(&host, args, self);
  if (command == "pick") return Pick(args, self);
  if ((command == "--help" || command == "-h") && args.empty()) {
    PrintUsage(stdout, self);
    return vud::kExitDone;
  }
  if (command == "--version" && args.empty()) {
    std::fputs(vud::VersionText().c_str(), stdout);
    return vud::kExitDone;
  }
  if (command == "init" && args.size() == 1) return PrintInit(args[0].c_str(), self);
  if (command == "refresh" && args.empty()) return Refresh(self);
  if (command == "complete") return Complete(args, self);
  PrintUsage(stderr, self);
  return vud::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A console closed under a rescan is no reason to lose the walk.
  vud::PosixHost::KeepRunningWhenOutputCloses();
  vud::PosixHost::KeepThreadStacksSmall();
  int status = Run(argc, argv);
  // A directory that never reached the shell is no hand-off.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Warn("cannot write to standard output");
    if (status == vud::kExitDone) status = vud::kExitRefused;
  }
  return status;
}
