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

SearchPathWrite WriteSearchPath(RunState* state) {
  SearchPathWrite result{kNotWritten, kNotWritten};
  char located[kLocatedSize];
  LocateSibling(state->platform, kProgramName, kSettingsName, located);
  std::string line = kSearchPathKey;
  for (int i = 0; i < kDriveCount; ++i)
    if (state->search_path[i]) line += static_cast<char>('A' + i);
  line += '\n';
  if (WriteWholeFile(state, located, FileAccess::kReplace, line))
    result.settings = kWritten;
  // The script by its own name: the one the reset just placed, if any.
  result.script = RewriteFirstScript(state, true);
  return result;
}

int ReadSearchPath(RunState* state) {
  state->search_path.fill(false);
  char located[kLocatedSize];
  LocateSibling(state->platform, kProgramName, kSettingsName, located);
  std::unique_ptr<TextFile> file =
      state->platform->OpenText(located, FileAccess::kRead);
  if (file == nullptr) return kNotWritten;
  char line[256];
  if (file->ReadLine(line, 255) && std::strlen(line) > kKeyLength) {
    for (const char* c = line + kKeyLength; *c != '\0'; ++c)
      if (*c >= 'A' && *c <= 'Z') state->search_path[*c - 'A'] = true;
  }
  return file->Close() ? 0 : kNotWritten;
}

}  // namespace vud
