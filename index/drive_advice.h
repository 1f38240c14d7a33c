// What a run says, besides what it prints, about a drive that it could not
// use, and what the user can do about it: one line each among the run's
// problems, for standard error, the same from every program that runs it.
#ifndef VUD_INDEX_DRIVE_ADVICE_H_
#define VUD_INDEX_DRIVE_ADVICE_H_

#include <cstdint>
#include <string>

#include "install/run_state.h"

namespace vud {

// The command that indexes `drive`, for a user on `current_drive` (the drive
// that the search began on): `vud /rescan` for that drive, `vud /rescan:d`
// for another.
std::string RescanCommand(uint32_t current_drive, uint32_t drive);

// The drive has no index yet: its letter, its host directory, the command.
void NoteNoIndex(RunState* state, uint32_t drive);

// The drive's directory is missing or no directory: no rescan can help,
// a mapping in VUD_DRIVES can.
void NoteNotReady(RunState* state, uint32_t drive);

// The letter names no drive; `what` says what that means ("nothing was
// rescanned there").
void NoteNoSuchDrive(RunState* state, uint32_t drive, const char* what);

// What a rescan did on one drive: its directories and the time it took.
std::string RescanSummary(const RunState& state, const RescannedDrive& done);

}  // namespace vud

#endif  // VUD_INDEX_DRIVE_ADVICE_H_
