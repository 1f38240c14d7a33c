// jev.exe: the program. It maps the host's drives, runs the command line
// and leaves the hand-off script for the shell.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/dispatch.h"
#include "install/locate.h"
#include "host/console.h"
#include "host/posix_host.h"
#include "base/terminal_text.h"

namespace {

// A message names paths that anyone may have named: none drives the terminal.
void Warn(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", vud::kProgramName,
               vud::ForTerminal(message).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // A console closed under a rescan is no reason to lose the walk.
  vud::PosixHost::KeepRunningWhenOutputCloses();
  vud::PosixHost::KeepThreadStacksSmall();
  vud::PosixHost host;
  std::vector<std::string> warnings;
  vud::DriveTable table = vud::ReadDriveTable(&host, &warnings);
  for (const std::string& warning : warnings) Warn(warning);
  vud::Platform platform(&host, std::move(table));
  std::string directory;
  if (host.ProgramDirectory(&directory)) {
    std::string warning = vud::InstallDirectoryWarning(&platform, directory);
    if (!warning.empty()) Warn(warning);
  }
  vud::RunState state;
  state.platform = &platform;
  state.console = stdout;
  state.console_columns = vud::ConsoleColumns(stdout);
  int status = vud::kExitNotWritten;
  try {
    vud::ArgumentVector arguments(std::vector<std::string>(argv, argv + argc));
    status = vud::RunJev(&state, arguments.argc(), arguments.argv());
  } catch (const std::bad_alloc&) {
    // Nothing half-written is left: a replacement that was never closed is
    // dropped, and the file it was to replace stays as it was.
    state.index_stream.reset();
    state.problems.push_back("out of memory; the run was given up");
  }
  for (const std::string& problem : state.problems) Warn(problem);
  // Messages that never reached the console are a failure of the run.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Warn("cannot write to standard output");
    status = vud::kExitNotWritten;
  }
  return status;
}
