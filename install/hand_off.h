// The hand-off script "hoz.cmd", which the shell runs after the program to
// change drive and directory: the target script after a hit, the
// header-only script, which does nothing, after anything else. A script is
// always replaced whole, so that no reader ever sees half of one.
#ifndef VUD_INSTALL_HAND_OFF_H_
#define VUD_INSTALL_HAND_OFF_H_

#include <cstdint>
#include <string>

#include "install/run_state.h"
#include "install/file_result.h"
#include "install/hand_off_script.h"

namespace vud {

// Writes the three-line target script for the drive and the path ("\\work\\src", "\\", "..\\..") beside "jev.exe", or
// in the current directory when that is found nowhere. What it wrote is
// kept in the run state for a runner in the same process.
WriteResult WriteHandOff(RunState* state, uint32_t drive, const char* path);

// Rewrites the first "hoz.cmd" on the lookup order as the header-only
// script when it is a hand-off script, or else the one beside "jev.exe";
// with neither found, writes nothing. A file of that name that is no
// hand-off script is never changed.
WriteResult ResetHandOff(RunState* state);

// Writes the header-only script to the file of that name.
WriteResult WriteHeaderOnly(RunState* state, const char* path);

// The header-only script over the first "hoz.cmd" on the lookup order when
// that is a hand-off script, else beside "jev.exe"; when that is the very
// file passed over, nothing is written and the result is kNotWritten. With
// no "hoz.cmd" anywhere, `none_in_current_directory` creates one in the
// current directory instead of beside "jev.exe".
WriteResult RewriteFirstScript(RunState* state, bool none_in_current_directory);

}  // namespace vud

#endif  // VUD_INSTALL_HAND_OFF_H_
