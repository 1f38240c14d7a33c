#include "install/hand_off.h"

#include <cstring>
#include <string>

#include "install/locate.h"
#include "install/whole_file.h"

namespace vud {

namespace {

int WriteScript(RunState* state, const char* path, const std::string& text) {
  return WriteWholeFile(state, path, FileAccess::kWrite, text) ? kWritten
                                                               : kNotWritten;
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
  return WriteScript(state, located, script);
}

int WriteHeaderOnly(RunState* state, const char* path) {
  return WriteScript(state, path, kHandOffHeader);
}

int ResetHandOff(RunState* state) {
  char located[kLocatedSize];
  LocateSibling(state->platform, kHandOffName, kHandOffName, located);
  if (std::strcmp(located, kHandOffName) != 0)
    return WriteHeaderOnly(state, located);
  LocateSibling(state->platform, kProgramName, kHandOffName, located);
  if (std::strcmp(located, kHandOffName) != 0)
    return WriteHeaderOnly(state, located);
  return kNoPlaceForScript;
}

}  // namespace vud
