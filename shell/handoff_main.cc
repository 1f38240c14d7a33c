// vud-handoff: the shell's side of the hand-off. With no argument it prints
// the host directory that the hand-off script moves to; "init SHELL" prints
// the set-up of the `vud` command; "complete WORD" the completion candidates.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "install/locate.h"
#include "platform/posix_host.h"
#include "shell/completion.h"
#include "shell/init_scripts.h"
#include "shell/runner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitUsage = 2;     // vud-handoff itself was called wrongly
constexpr int kExitRefused = 3;   // no hand-off: the shell stays where it is
constexpr char kHandOffProgram[] = "vud-handoff";

const char kUsage[] =
    "usage: vud-handoff             print the directory that hoz.cmd moves to\n"
    "       vud-handoff init SHELL  print the set-up of `vud` for bash, zsh or fish\n";

// The absolute path of this program, so that the set-up it prints calls it
// and its jev.exe whatever PATH holds later.
std::string ProgramPath(const char* argv0) {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error && self.is_absolute()) return self.string();
  std::string name = argv0 != nullptr ? argv0 : kHandOffProgram;
  if (name.find('/') == std::string::npos) {
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "";
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      fs::path candidate = fs::path(list.substr(start, end - start)) / name;
      start = end + 1;
      if (candidate.is_absolute() && fs::is_regular_file(candidate, error))
        return fs::weakly_canonical(candidate, error).string();
    }
  }
  fs::path found = fs::weakly_canonical(fs::absolute(name, error), error);
  return found.string();
}

int PrintInit(const char* shell_name, const char* argv0) {
  vud::Shell shell;
  if (!vud::ShellOfName(shell_name, &shell)) {
    std::fprintf(stderr, "vud-handoff: no set-up for the shell \"%s\"; "
                 "bash, zsh and fish have one\n", shell_name);
    return kExitUsage;
  }
  std::string self = ProgramPath(argv0);
  std::string jev = fs::path(self).parent_path() / vud::kProgramName;
  std::fputs(vud::InitScript(shell, jev, self).c_str(), stdout);
  return kExitDone;
}

int PrintCandidates(vud::Platform* platform, const char* word) {
  for (const std::string& candidate : vud::CompleteWord(platform, word))
    std::printf("%s\n", candidate.c_str());
  return kExitDone;
}

int HandOff(vud::Platform* platform) {
  vud::HandOffResult result = vud::RunHandOff(platform);
  if (result.refused) {
    std::fprintf(stderr, "vud-handoff: %s\n", result.message.c_str());
    return kExitRefused;
  }
  if (!result.directory.empty()) std::printf("%s\n", result.directory.c_str());
  return kExitDone;
}

int Run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "init") return PrintInit(argv[2], argv[0]);
  bool completing = !args.empty() && args[0] == "complete";
  if (completing && args.size() > 1 && args[1] == "--") args.erase(args.begin() + 1);
  if (!args.empty() && !(completing && args.size() <= 2)) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  vud::PosixHost host;
  std::vector<std::string> warnings;
  vud::DriveTable table = vud::ReadDriveTable(&host, &warnings);
  // The completion runs while a line is edited; it keeps quiet.
  if (!completing)
    for (const std::string& warning : warnings)
      std::fprintf(stderr, "vud-handoff: %s\n", warning.c_str());
  vud::Platform platform(&host, std::move(table));
  if (completing)
    return PrintCandidates(&platform, args.size() == 2 ? args[1].c_str() : "");
  return HandOff(&platform);
}

}  // namespace

int main(int argc, char** argv) {
  int status = Run(argc, argv);
  // A directory that never reached the shell is no hand-off.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("vud-handoff: cannot write to standard output\n", stderr);
    if (status == kExitDone) status = kExitRefused;
  }
  return status;
}
