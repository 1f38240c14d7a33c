// The exit statuses of both programs, in one place.
#ifndef VUD_PLATFORM_EXIT_STATUS_H_
#define VUD_PLATFORM_EXIT_STATUS_H_

namespace vud {

constexpr int kExitDone = 0;        // did what was asked
constexpr int kExitNotFound = 1;    // a search found no directory anywhere;
                                    // the picker was left without a choice
constexpr int kExitNotWritten = 2;  // a file that the run had to write
// vud-handoff only:
constexpr int kExitUsage = 2;       // it was called with words it does not know
constexpr int kExitNoTerminal = 2;  // the picker found no terminal to draw on
constexpr int kExitRefused = 3;     // the hand-off was refused: the shell stays

}  // namespace vud

#endif  // VUD_PLATFORM_EXIT_STATUS_H_
