/*
 * Writes the drive flags of a run as letters after a fixed key, and reads them back by skipping as
 * many characters as the key has. Both directions find the file beside the program, or in the
 * current directory when the program is found nowhere. Writing also resets the hand-off script.
 */
#include "install/settings.h"

#include <cstring>
#include <string>
#include <utility>

#include "install/hand_off.h"
#include "install/locate.h"
#include "install/whole_file.h"

namespace vud {

namespace {

constexpr char kSearchPathKey[] = "VUD Search Path=";
// Without the zero byte that sizeof counts, the key has 16 characters.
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
  // The script is rewritten even if this fails; both results are joined only at the end.
  bool settings = WriteWholeFile(state, located, FileAccess::kReplace, line);
  // The script by its own name: the one the reset just placed, if any.
  WriteResult script = RewriteFirstScript(state, true);
  return settings && !Failed(script) ? WriteResult::kWritten
                                     : WriteResult::kNotWritten;
}

StoredSearchPath ReadSearchPath(Platform* platform) {
  StoredSearchPath stored;
  auto failed = [&stored](std::string problem) {
    stored.drives.fill(false);
    stored.result = ReadResult::kFailed;
    stored.problem = std::move(problem);
    return stored;
  };
  char located[kLocatedSize];
  if (!LocateSibling(platform, kProgramName, kSettingsName, located))
    return failed(NotLocatedMessage(kProgramName, platform->last_failure()));
  std::unique_ptr<TextFile> file = platform->OpenText(located, FileAccess::kRead);
  if (file == nullptr) {
    // A missing file is no failure: the defaults, kMissing and no drives, are returned.
    if (platform->last_failure().missing) return stored;
    return failed(NotReadMessage(platform->last_failure()));
  }
  char line[256];
  // The length test keeps the pointer below from starting beyond the end of a short line.
  if (file->ReadLine(line, 255) && std::strlen(line) > kKeyLength) {
    for (const char* c = line + kKeyLength; *c != '\0'; ++c)
      if (*c >= 'A' && *c <= 'Z') stored.drives[*c - 'A'] = true;
  }
  // Tested after the letters are taken, since a read can fail midway; failed() then clears them
  // again.
  if (file->failed()) return failed(NotReadMessage(file->failure()));
  stored.result = ReadResult::kRead;
  return stored;
}

}  // namespace vud
