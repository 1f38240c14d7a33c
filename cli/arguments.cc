#include "cli/arguments.h"

#include <cstring>
#include <utility>

#include "platform/fold.h"

namespace vud {

namespace {

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Every letter a to z enters its drive; any other character is skipped.
void EnterLetters(const char* letters, DriveSet* set) {
  for (; *letters != '\0'; ++letters)
    if (*letters >= 'a' && *letters <= 'z') (*set)[*letters - 'a'] = true;
}

// "/rescan" alone takes the current drive; "/rescan:all" every existing
// drive from C on; "/rescan:" the drives of the letters after the colon.
void ApplyRescan(RunState* state, const char* argument) {
  state->rescan = true;
  uint32_t drive = 0, drive_map = 0;
  state->platform->DosQueryCurrentDisk(&drive, &drive_map);
  state->rescan_set.fill(false);
  if (drive >= 1 && drive <= kDriveCount) state->rescan_set[drive - 1] = true;
  if (StartsWith(argument, "/rescan:all")) {
    state->rescan_set[0] = state->rescan_set[1] = false;
    for (int k = 2; k < kDriveCount; ++k)
      state->rescan_set[k] = ((drive_map >> k) & 1) != 0;
  } else if (StartsWith(argument, "/rescan:")) {
    state->rescan_set.fill(false);
    EnterLetters(argument + 8, &state->rescan_set);
  }
}

void ApplyInclude(RunState* state, const char* argument) {
  state->include = true;
  state->search_path.fill(false);
  EnterLetters(argument + 9, &state->search_path);
}

void ApplyWarranty(RunState* state, const char*) { state->warranty = true; }
void ApplyLicense(RunState* state, const char*) { state->license = true; }

struct Option {
  const char* text;  // matched against the start of the folded argument
  void (*apply)(RunState* state, const char* argument);
};

// In the order in which they are tried; the first that matches applies.
constexpr Option kOptions[] = {
    {"/rescan", ApplyRescan},
    {"/include:", ApplyInclude},
    {"/warranty", ApplyWarranty},
    {"/license", ApplyLicense},
};

}  // namespace

std::string ProgramArgument(std::string host) {
  if (host.empty() || host[0] == '/') return host;
  for (char& c : host)
    if (c == '/') c = '\\';
  return host;
}

ArgumentVector::ArgumentVector(std::vector<std::string> host)
    : arguments_(std::move(host)) {
  for (size_t i = 1; i < arguments_.size(); ++i)
    arguments_[i] = ProgramArgument(std::move(arguments_[i]));
  for (const std::string& argument : arguments_)
    pointers_.push_back(argument.c_str());
}

void ScanArguments(RunState* state, int argc, const char* const* argv) {
  for (int i = 0; i < argc; ++i) {
    // Entry 0 is the program's own name, on this host often a path, which
    // must never turn into an option ("/license/bin/jev.exe").
    if (!CopyArgument(state, argv[i]) || i == 0) continue;
    for (const Option& option : kOptions) {
      if (!StartsWith(state->argument, option.text)) continue;
      option.apply(state, state->argument);
      break;
    }
  }
}

bool IsOption(const std::string& argument) {
  if (argument.size() > kLongestArgument) return false;
  std::string folded = argument;
  FoldInPlace(folded.data(), folded.size());
  for (const Option& option : kOptions)
    if (StartsWith(folded.c_str(), option.text)) return true;
  return false;
}

}  // namespace vud
