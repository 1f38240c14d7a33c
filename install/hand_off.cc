#include "install/hand_off.h"

#include <cstring>
#include <string>

#include "install/locate.h"
#include "install/whole_file.h"

namespace vud {

namespace {

// A script lives until the next run: it is replaced whole, but not forced
// to disk first, which would cost a jump more than all the rest of it. A
// target is written on every jump, where a search of the directory for
// what killed runs left would cost as much again; the reset does that.
WriteResult WriteScript(RunState* state, const char* path,
                        const std::string& text, FileAccess access) {
  return WriteWholeFile(state, path, access, text)
             ? WriteResult::kWritten
             : WriteResult::kNotWritten;
}

// A file of the user's own where the script would go is never written
// over; the run says so, as it says why any other script was not written.
WriteResult PassOverForeign(RunState* state, const std::string& host_path) {
  NoteNotWritten(state, HostFailure{host_path, "it is no hand-off script, and "
                                               "it stays as it is"});
  return WriteResult::kNotWritten;
}

bool IsBareName(const char* located) {
  return std::strcmp(located, kHandOffName) == 0;
}

// The "hoz.cmd" at `located`, as far as the program may rewrite it.
enum class ExistingScript {
  kNone,     // no file there that can be read
  kOurs,     // a script of one of the two forms the program writes
  kForeign,  // a file of that name that the program did not write
};

// `host_path` gets the file's host path for a message.
ExistingScript InspectScript(Platform* platform, const char* located,
                             std::string* host_path) {
  std::unique_ptr<TextFile> file = platform->OpenText(located, FileAccess::kRead);
  if (file == nullptr) return ExistingScript::kNone;
  *host_path = file->host_path();
  char buffer[kMaxScriptSize + 1];
  size_t size = 0;
  long n;
  while (size < sizeof buffer &&
         (n = file->Read(buffer + size, sizeof buffer - size)) > 0)
    size += static_cast<size_t>(n);
  // An empty file holds nothing to lose: it is what a script that was not
  // forced to disk may be after a crash of the machine.
  HandOffRequest request;
  std::string problem;
  return size == 0 ||
                 ParseHandOffScript(std::string(buffer, size), &request, &problem)
             ? ExistingScript::kOurs
             : ExistingScript::kForeign;
}

}  // namespace

WriteResult WriteHandOff(RunState* state, uint32_t drive, const char* path) {
  char located[kLocatedSize];
  if (!LocateForRun(state, kProgramName, kHandOffName, located))
    return WriteResult::kNotWritten;
  // Beside jev.exe, or in the current directory when that is found nowhere:
  // a file of the user's own that happens to have its name is never
  // written over.
  std::string host_path;
  if (InspectScript(state->platform, located, &host_path) ==
      ExistingScript::kForeign)
    return PassOverForeign(state, host_path);
  std::string script = TargetScriptText(drive, path);
  WriteResult result =
      WriteScript(state, located, script, FileAccess::kReplaceOften);
  if (result == WriteResult::kWritten) state->written_target = script;
  return result;
}

WriteResult WriteHeaderOnly(RunState* state, const char* path) {
  return WriteScript(state, path, kHandOffHeader, FileAccess::kReplaceUnsynced);
}

WriteResult RewriteFirstScript(RunState* state, bool none_in_current_directory) {
  Platform* platform = state->platform;
  char found[kLocatedSize];
  if (!LocateForRun(state, kHandOffName, kHandOffName, found))
    return WriteResult::kNotWritten;
  bool exists = !IsBareName(found);
  std::string host_path;
  if ((!exists && none_in_current_directory) ||
      (exists &&
       InspectScript(platform, found, &host_path) == ExistingScript::kOurs))
    return WriteHeaderOnly(state, found);
  char beside[kLocatedSize];
  if (!LocateForRun(state, kProgramName, kHandOffName, beside))
    return WriteResult::kNotWritten;
  if (IsBareName(beside)) return WriteResult::kNoPlace;
  // The program's own place holds a file of the user's: no script can be
  // left there, and that file stays as it is.
  if (exists && std::strcmp(beside, found) == 0)
    return PassOverForeign(state, host_path);
  return WriteHeaderOnly(state, beside);
}

WriteResult ResetHandOff(RunState* state) { return RewriteFirstScript(state, false); }

}  // namespace vud
