#include "install/hand_off.h"

#include <cstring>
#include <string>

#include "install/locate.h"

namespace vud {

namespace {

int WriteScript(Platform* platform, const char* path, const std::string& text) {
  std::unique_ptr<TextFile> file =
      platform->OpenText(path, FileAccess::kReplace);
  if (file == nullptr) return kNotWritten;
  file->Write(text.data(), text.size());
  return file->Close() ? kWritten : kNotWritten;
}

bool IsBareName(const char* located) {
  return std::strcmp(located, kHandOffName) == 0;
}

}  // namespace

ExistingScript InspectScript(Platform* platform, const char* located) {
  std::unique_ptr<TextFile> file = platform->OpenText(located, FileAccess::kRead);
  if (file == nullptr) return ExistingScript::kNone;
  char buffer[kMaxScriptSize + 1];
  size_t size = 0;
  long n;
  while (size < sizeof buffer &&
         (n = file->Read(buffer + size, sizeof buffer - size)) > 0)
    size += static_cast<size_t>(n);
  HandOffRequest request;
  std::string problem;
  return ParseHandOffScript(std::string(buffer, size), &request, &problem)
             ? ExistingScript::kOurs
             : ExistingScript::kForeign;
}

int WriteHandOff(RunState* state, uint32_t drive, const char* path) {
  state->found = true;
  char located[kLocatedSize];
  LocateSibling(state->platform, kProgramName, kHandOffName, located);
  // Found nowhere, the script goes to the current directory; a file of the
  // user's own that happens to have its name is never written over.
  if (IsBareName(located) &&
      InspectScript(state->platform, located) == ExistingScript::kForeign)
    return kNotWritten;
  std::string script = TargetScriptText(drive, path);
  int result = WriteScript(state->platform, located, script);
  if (result == kWritten) state->written_target = script;
  return result;
}

int WriteHeaderOnly(Platform* platform, const char* path) {
  return WriteScript(platform, path, kHandOffHeader);
}

int RewriteFirstScript(Platform* platform, bool none_in_current_directory) {
  char found[kLocatedSize];
  LocateSibling(platform, kHandOffName, kHandOffName, found);
  bool exists = !IsBareName(found);
  if ((!exists && none_in_current_directory) ||
      (exists && InspectScript(platform, found) == ExistingScript::kOurs))
    return WriteHeaderOnly(platform, found);
  char beside[kLocatedSize];
  LocateSibling(platform, kProgramName, kHandOffName, beside);
  if (IsBareName(beside)) return kNoPlaceForScript;
  // The program's own place holds a file of the user's: no script can be
  // left there, and that file stays as it is.
  if (exists && std::strcmp(beside, found) == 0) return kNotWritten;
  return WriteHeaderOnly(platform, beside);
}

int ResetHandOff(RunState* state) {
  return RewriteFirstScript(state->platform, false);
}

}  // namespace vud
