#include "install/hand_off.h"

#include <cstring>
#include <string>

#include "install/locate.h"

namespace vud {

namespace {

int WriteScript(Platform* platform, const char* path, const std::string& text) {
  std::unique_ptr<TextFile> file = platform->OpenText(path, FileAccess::kWrite);
  if (file == nullptr) return kNotWritten;
  file->Write(text.data(), text.size());
  return file->Close() ? kWritten : kNotWritten;
}

}  // namespace

int WriteHandOff(RunState* state, uint32_t drive, const char* path) {
  state->found = true;
  char located[kLocatedSize];
  LocateSibling(state->platform, kProgramName, kHandOffName, located);

  // The cd line is one REXX string: a double quote inside it is doubled.
  std::string script = kHandOffHeader;
  script += '"';
  script += DriveLetter(drive);
  script += ":\"\n\"cd \"\"";
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '"') script += '"';
    script += *c;
  }
  script += "\"\"\"\n";
  return WriteScript(state->platform, located, script);
}

int WriteHeaderOnly(Platform* platform, const char* path) {
  return WriteScript(platform, path, kHandOffHeader);
}

int ResetHandOff(RunState* state) {
  char located[kLocatedSize];
  LocateSibling(state->platform, kHandOffName, kHandOffName, located);
  if (std::strcmp(located, kHandOffName) != 0)
    return WriteHeaderOnly(state->platform, located);
  LocateSibling(state->platform, kProgramName, kHandOffName, located);
  if (std::strcmp(located, kHandOffName) != 0)
    return WriteHeaderOnly(state->platform, located);
  return kNoPlaceForScript;
}

}  // namespace vud
