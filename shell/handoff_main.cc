// vud-handoff: the shell's side of the hand-off. "go ARGS" runs a jump: the
// command line as jev.exe runs it, and then the host directory that the
// target script of that run moves to, on standard output ("go -i" picks the
// directory from a list instead, as "pick" does); "init SHELL" prints the
// set-up of the `vud` command; "complete WORD" the completion candidates.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "install/locate.h"
#include "platform/posix_host.h"
#include "platform/terminal.h"
#include "shell/completion.h"
#include "shell/init_scripts.h"
#include "shell/jump.h"
#include "shell/picker.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;  // vud-handoff itself was called wrongly
constexpr char kHandOffProgram[] = "vud-handoff";

const char kUsage[] =
    "usage: vud-handoff go [--console-fd N | --target-line] [--] ARGS...\n"
    "                                 run jev.exe ARGS and print the directory\n"
    "                                 that its hand-off script moves to\n"
    "       vud-handoff go ... -i [FRAGMENT...]\n"
    "                                 pick among the directories that the\n"
    "                                 fragments reach, and print the one chosen\n"
    "       vud-handoff pick [--filter QUERY] [FRAGMENT...]\n"
    "                                 the same, or print those the query selects\n"
    "       vud-handoff init SHELL    print the set-up of `vud` for bash, zsh or fish\n"
    "       vud-handoff complete WORD print the completions of WORD\n";

void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kHandOffProgram, message.c_str());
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

int PrintInit(const char* shell_name, const std::string& self) {
  vud::Shell shell;
  if (!vud::ShellOfName(shell_name, &shell)) {
    Warn(std::string("no set-up for the shell \"") + shell_name +
         "\"; bash, zsh and fish have one");
    return kExitUsage;
  }
  std::fputs(vud::InitScript(shell, self).c_str(), stdout);
  return kExitDone;
}

vud::DriveTable ReadDrives(vud::PosixHost* host, bool quiet) {
  std::vector<std::string> warnings;
  vud::DriveTable table = vud::ReadDriveTable(host, &warnings);
  if (!quiet)
    for (const std::string& warning : warnings) Warn(warning);
  return table;
}

int Complete(const std::vector<std::string>& args) {
  vud::PosixHost host;
  // The completion runs while a line is edited; it keeps quiet.
  vud::Platform platform(&host, ReadDrives(&host, true));
  std::string word = args.empty() ? "" : args[0];
  for (const std::string& candidate : vud::CompleteWord(&platform, word))
    std::printf("%s\n", candidate.c_str());
  return kExitDone;
}

// A picker ended by a signal, its terminal put back, ends as the signal
// would have ended it.
void EndIfSignalled(int signal_number) {
  if (signal_number == 0) return;
  std::fflush(stdout);
  vud::EndAsSignalled(signal_number);
}

// "go [--console-fd N | --target-line] [--] ARGS...": the console of the run
// goes to descriptor N, so that a shell function can capture the directory
// alone; or to standard output, followed by one line that holds the
// directory or nothing, for a shell that captures no other descriptor.
int Go(std::vector<std::string> args, const std::string& self) {
  std::FILE* console = stdout;
  bool target_line = !args.empty() && args[0] == "--target-line";
  if (target_line) args.erase(args.begin());
  if (!target_line && args.size() >= 2 && args[0] == "--console-fd") {
    char* end;
    long fd = std::strtol(args[1].c_str(), &end, 10);
    console = *end == '\0' && fd >= 0 && fd <= 1024
                  ? vud::PosixHost::OutputStream(static_cast<int>(fd))
                  : nullptr;
    if (console == nullptr) {
      Warn("--console-fd " + args[1] + " is no open descriptor");
      return kExitUsage;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (!args.empty() && args[0] == "--") args.erase(args.begin());

  vud::PosixHost host;
  vud::DriveTable table = ReadDrives(&host, false);
  const std::string directory = DirectoryOf(self);
  // The jev.exe beside this program is the one that runs.
  host.PutFirstOnPath(directory);
  std::string jev = (fs::path(directory) / vud::kProgramName).string();
  std::vector<const char*> argv = {jev.c_str()};
  for (const std::string& arg : args) argv.push_back(arg.c_str());

  vud::PickOutcome picked;
  vud::JumpResult& jump = picked.result;
  if (!args.empty() && args[0] == "-i") {
    vud::PickRequest request;
    request.fragments.assign(args.begin() + 1, args.end());
    picked = vud::RunPick(&host, table, request, console, stdout);
  } else {
    jump = vud::RunJump(&host, table, static_cast<int>(argv.size()), argv.data(),
                        console, directory);
  }
  if (std::fflush(console) != 0 || std::ferror(console)) {
    Warn("cannot write to the console");
    return vud::kExitRefused;
  }
  for (const std::string& message : jump.messages) Warn(message);
  if (target_line || !jump.directory.empty())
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
    return kExitUsage;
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

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vud::PosixHost host;
  std::string self = ProgramPath(&host, argv[0]);
  if (args.empty()) {
    // What the set-up of an earlier version called after jev.exe.
    Warn("this shell's `vud` was set up by an earlier version: start a new "
         "shell, or run the set-up line of your shell again");
    return kExitUsage;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "go") return Go(args, self);
  if (command == "pick") return Pick(args, self);
  if (command == "init" && args.size() == 1) return PrintInit(args[0].c_str(), self);
  if (command == "complete") {
    if (!args.empty() && args[0] == "--") args.erase(args.begin());
    if (args.size() <= 1) return Complete(args);
  }
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  int status = Run(argc, argv);
  // A directory that never reached the shell is no hand-off.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Warn("cannot write to standard output");
    if (status == kExitDone) status = vud::kExitRefused;
  }
  return status;
}
