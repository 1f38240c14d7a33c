// A jump: one run of the program's core, as jev.exe would run it, and then
// the hand-off of the target script that this run wrote, in one process and
// under one lock, so that calls of `vud` in several shells never see each
// other's target.
#ifndef VUD_SHELL_JUMP_H_
#define VUD_SHELL_JUMP_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "base/exit_status.h"
#include "platform/host.h"
#include "platform/platform.h"

namespace vud {

struct JumpResult {
  int status = 0;                     // the run's, or kExitRefused
  std::string directory;              // where the shell goes; empty: it stays
  std::vector<std::string> messages;  // for standard error, bare
};

// What a jump says of a target that the index of its drive names and the
// host has no more: the runner's `refusal`, and that the index is older
// than the tree and how to bring it up to date from `current_drive`, the
// drive that the shell is on. The picker says the same.
std::string GoneTargetMessage(Platform* platform, uint32_t current_drive,
                              uint32_t drive, const std::string& refusal);

// Runs the command line `argv` (argv[0] the program's path) over the host
// and the drive table with `console` as its standard output, for a program
// installed in `program_directory` beside jev.exe. Every run but a rescan
// holds the user's lock of the hand-off from before its first file is
// written until its target is known, waiting a few seconds at most for it;
// a rescan, which may take long, writes no target and takes no lock, so
// that it never holds up a jump elsewhere.
// Only the target script that this run wrote moves the shell. When its
// directory is gone from the host, the next line of the same index holding
// the same fragment whose directory is there takes its place.
JumpResult RunJump(Host* host, const DriveTable& table, int argc,
                   const char* const* argv, std::FILE* console,
                   const std::string& program_directory);

}  // namespace vud

#endif  // VUD_SHELL_JUMP_H_
