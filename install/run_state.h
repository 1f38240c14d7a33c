// The one record of a run, passed to every operation that needs it: what
// the command line asked for, and what the run found and must tell its
// program. It stands in the lowest folder that uses it; the platform below
// knows nothing of runs.
#ifndef VUD_INSTALL_RUN_STATE_H_
#define VUD_INSTALL_RUN_STATE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/drives.h"
#include "platform/platform.h"
#include "platform/text_file.h"

namespace vud {

// The longest argument that the argument buffer holds.
constexpr size_t kLongestArgument = 255;

// What a rescan did on one drive whose index it wrote.
struct RescannedDrive {
  uint32_t drive = 0;
  size_t directories = 0;  // the lines of its index
  double seconds = 0;      // the walk and the writing
};

// Every field is zero when a run starts.
struct RunState {
  Platform* platform = nullptr;  // the file-system services
  std::FILE* console = nullptr;  // standard output: every message of VUD's
  // The width of the terminal that the console is, 0 when it is none. On a
  // terminal the progress of a rescan is escaped and cut to fit.
  int console_columns = 0;

  // Mode flags, set by the argument loop and read by the dispatch.
  bool rescan = false;
  bool include = false;
  bool warranty = false;
  bool license = false;

  DriveSet rescan_set{};
  DriveSet search_path{};

  // One argument of at most 255 characters, folded, and its zero byte.
  char argument[kLongestArgument + 1] = {};
  // The blank progress line: 79 spaces and a zero byte, once a rescan starts.
  char blank_line[80] = {};
  // The directories of the drive being rescanned that could not be read,
  // and are missing from its index with all below them.
  size_t directories_left_out = 0;
  // The index file open for the scanner or the seeker.
  std::unique_ptr<TextFile> index_stream;

  // The drive that was current when the search began, 0 before.
  uint32_t search_drive = 0;
  // The lines that the rescan of a drive has written so far, and what it
  // did on each drive whose index it wrote.
  size_t directories_recorded = 0;
  std::vector<RescannedDrive> rescanned;

  // Why the run failed, or what the user can do about what it could not
  // do, a line each, kept for the end of the run. They are bare: whichever
  // program runs the core puts its own name in front.
  std::vector<std::string> problems;
  // The target script as this run wrote it, for a runner in the same process
  // to follow; empty while none was written.
  std::string written_target;
  // Where the index line of that target begins in its drive's index, when
  // it came from one: the runner tells by it which of the lines equal to it
  // this one is, where siblings fold alike.
  bool target_from_index = false;
  uint64_t target_line_offset = 0;
  // Set by the seek when the current directory is missing from its drive's
  // index though a rescan would list it: a search that finds nothing says so.
  std::string unindexed_note;
};

// Copies an argument into the argument buffer and folds it. An argument of
// more than 255 characters does not fit: the buffer is left empty and the
// result is false, so that it matches no option and no directory.
bool CopyArgument(RunState* state, const char* argument);

// Keeps a problem of the run once, though the run may meet it again.
void NoteProblem(RunState* state, std::string message);

// "cannot write PATH: WHY" and "cannot read PATH: WHY".
void NoteNotWritten(RunState* state, const HostFailure& failure);
void NoteNotRead(RunState* state, const HostFailure& failure);
std::string NotReadMessage(const HostFailure& failure);

}  // namespace vud

#endif  // VUD_INSTALL_RUN_STATE_H_
