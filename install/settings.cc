#include "install/settings.h"

#include <cstring>
#include <string>

#include "install/hand_off.h"
#include "install/locate.h"
#include "install/whole_file.h"

namespace vud {

namespace {

constexpr char kSearchPathKey[] = "VUD Search Path=";
constexpr size_t kKeyLength = sizeof kSearchPathKey - 1;

}  // namespace

WriteResult WriteSearchPath(RunState* state) {
  char located[kLocatedSize];
  if (!LocateForRun(state, kProgramName, kSettingsName, located))
    return WriteResult::kNotWritten;
  std::string line = kSearchPathKey;
  for (int i = 0; i < kDriveCount; ++i)
    if (state->search_path[i]) line += static_cast<char>('A' + i);
  line += '\n';
  bool settings = WriteWholeFile(state, located, FileAccess::kReplace, line);
  // The script by its own name: the one the reset just placed, if any.
  WriteResult script = RewriteFirstScript(state, true);
  return settings && !Failed(script) ? WriteResult::kWritten
                                     : WriteResult::kNotWritten;
}

ReadResult ReadSearchPath(RunState* state) {
  state->search_path.fill(false);
  char located[kLocatedSize];
  if (!LocateForRun(state, kProgramName, kSettingsName, located))
    return ReadResult::kFailed;
  std::unique_ptr<TextFile> file =
      state->platform->OpenText(located, FileAccess::kRead);
  if (file == nullptr) {
    if (state->platform->last_failure().missing) return ReadResult::kMissing;
    NoteNotRead(state, state->platform->last_failure());
    return ReadResult::kFailed;
  }
  char line[256];
  if (file->ReadLine(line, 255) && std::strlen(line) > kKeyLength) {
    for (const char* c = line + kKeyLength; *c != '\0'; ++c)
      if (*c >= 'A' && *c <= 'Z') state->search_path[*c - 'A'] = true;
  }
  if (file->failed()) {
    NoteNotRead(state, file->failure());
    return ReadResult::kFailed;
  }
  return ReadResult::kRead;
}

}  // namespace vud
