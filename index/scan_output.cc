#include "index/scan_output.h"

#include <algorithm>
#include <cstring>

#include "base/drives.h"
#include "base/fold.h"
#include "base/terminal_text.h"

namespace vud {

namespace {

constexpr size_t kShownPathLength = 76;  // the progress line shows no more

}  // namespace

int BlankLength(const RunState& state) {
  const int blank = static_cast<int>(std::strlen(state.blank_line));
  if (state.console_columns <= 0) return blank;
  return std::max(0, std::min(blank, state.console_columns - 1));
}

// The progress line shows the folded path of the directory being listed. A
// terminal gets it escaped, as much of it as fits on the wiped line;
// anything else gets it cut after 76 bytes.
void AppendDirectoryLines(const RunState& state, uint32_t drive, char* path,
                          size_t length, std::string* index,
                          std::string* console) {
  FoldInPlace(path, length);
  index->push_back('\\');
  index->append(path, length);
  index->push_back('\n');
  const char letter[] = {DriveLetter(drive), ':', '\\'};
  if (state.console_columns > 0) {
    const int blank = BlankLength(state);
    std::string line(letter, sizeof letter);
    line.append(path, length);
    console->append(state.blank_line, static_cast<size_t>(blank));
    console->push_back('\r');
    console->append(ForTerminal(line.data(), line.size(), blank));
  } else {
    console->append(state.blank_line);
    console->push_back('\r');
    console->append(letter, sizeof letter);
    console->append(path, std::min(length, kShownPathLength));
  }
  console->push_back('\r');
}

void NoteLeftOut(RunState* state, const HostFailure& failure) {
  NoteProblem(state, "cannot read " + failure.path + ": " + failure.reason +
                         "; it is left out of the index with all below it");
  ++state->directories_left_out;
}

}  // namespace vud
