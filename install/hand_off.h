// The hand-off script "hoz.cmd", which the shell runs after the program to
// change drive and directory: the target script after a hit, the
// header-only script, which does nothing, after anything else.
#ifndef VUD_INSTALL_HAND_OFF_H_
#define VUD_INSTALL_HAND_OFF_H_

#include <cstdint>

#include "cli/run_state.h"

namespace vud {

// The first line of every hand-off script, a REXX comment; alone, it is the
// script that does nothing.
constexpr char kHandOffHeader[] = "/* Hoz.CMD */\n";

// The results of the writers: written and closed, or not.
constexpr int kWritten = 0;
constexpr int kNotWritten = -1;
// ResetHandOff found no place for the script at all, and wrote nothing.
constexpr int kNoPlaceForScript = 1;

// A reset that found no place for the script wrote nothing and failed at
// nothing; one that could not write the script it found did fail.
inline bool ResetFailed(int reset_result) { return reset_result == kNotWritten; }

// Sets the found flag, then writes the three-line target script for the
// drive and the path ("\\work\\src", "\\", "..\\..") beside "jev.exe", or
// in the current directory when that is found nowhere.
int WriteHandOff(RunState* state, uint32_t drive, const char* path);

// Rewrites the first "hoz.cmd" on the lookup order as the header-only
// script, or creates it beside "jev.exe"; with neither found, writes nothing.
int ResetHandOff(RunState* state);

// Writes the header-only script to the file of that name.
int WriteHeaderOnly(RunState* state, const char* path);

}  // namespace vud

#endif  // VUD_INSTALL_HAND_OFF_H_
