#include "cli/arguments.h"

#include <cstring>
#include <utility>

#include "base/fold.h"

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

// Each takes what follows the option's text in the folded argument.

// "/rescan" alone takes the current drive.
void ApplyRescan(RunState* state, const char*) {
  state->rescan = true;
  uint32_t drive = 0, drive_map = 0;
  state->platform->DosQueryCurrentDisk(&drive, &drive_map);
  state->rescan_set.fill(false);
  if (drive >= 1 && drive <= kDriveCount) state->rescan_set[drive - 1] = true;
}

// "/rescan:all" takes every existing drive from C on.
void ApplyRescanAll(RunState* state, const char*) {
  state->rescan = true;
  uint32_t drive = 0, drive_map = 0;
  state->platform->DosQueryCurrentDisk(&drive, &drive_map);
  state->rescan_set.fill(false);
  for (int k = 2; k < kDriveCount; ++k)
    state->rescan_set[k] = ((drive_map >> k) & 1) != 0;
}

// "/rescan:" takes the drives of the letters after the colon.
void ApplyRescanDrives(RunState* state, const char* letters) {
  state->rescan = true;
  state->rescan_set.fill(false);
  EnterLetters(letters, &state->rescan_set);
}

void ApplyInclude(RunState* state, const char* letters) {
  state->include = true;
  state->search_path.fill(false);
  EnterLetters(letters, &state->search_path);
}

void ApplyWarranty(RunState* state, const char*) { state->warranty = true; }
void ApplyLicense(RunState* state, const char*) { state->license = true; }

struct Option {
  const char* text;  // matched against the start of the folded argument
  void (*apply)(RunState* state, const char* rest);
  bool completed;    // a word that completion offers
};

// Every option and every form of one, in the order that completion offers
// them. Of those whose text begins an argument, the longest applies.
constexpr Option kOptions[] = {
    {"/rescan", ApplyRescan, true},
    {"/rescan:all", ApplyRescanAll, true},
    {"/rescan:", ApplyRescanDrives, false},
    {"/include:", ApplyInclude, true},
    {"/warranty", ApplyWarranty, true},
    {"/license", ApplyLicense, true},
};

// The option that the folded argument gives, or none.
const Option* OptionOf(const char* folded) {
  const Option* given = nullptr;
  for (const Option& option : kOptions)
    if (StartsWith(folded, option.text) &&
        (given == nullptr || std::strlen(option.text) > std::strlen(given->text)))
      given = &option;
  return given;
}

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
    if (const Option* option = OptionOf(state->argument))
      option->apply(state, state->argument + std::strlen(option->text));
  }
}

bool IsOption(const std::string& argument) {
  if (argument.size() > kLongestArgument) return false;
  std::string folded = argument;
  FoldInPlace(folded.data(), folded.size());
  return OptionOf(folded.c_str()) != nullptr;
}

std::vector<const char*> CompletedOptions() {
  std::vector<const char*> words;
  for (const Option& option : kOptions)
    if (option.completed) words.push_back(option.text);
  return words;
}

}  // namespace vud
