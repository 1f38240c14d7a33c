#include "tests/fuzz/fuzz_targets.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/dispatch.h"
#include "install/settings.h"
#include "tests/support/fake_host.h"
#include "base/fold.h"
#include "base/split.h"
#include "base/terminal_text.h"
#include "shell/jump.h"
#include "shell/runner.h"
#include "tests/fuzz/fuzz_check.h"

namespace vud {

namespace {

// Drive C with a few directories, the program's directory on PATH.
struct FakeMachine {
  FakeMachine() {
    for (const char* d : {"/c/Apps/Editor", "/c/data", "/c/bin", "/d/Util"})
      host.AddDirectory(d);
    host.AddFile("/c/bin/jev.exe", "");
    host.AddFile("/c/vud.dat", "\\\r\n\\apps\r\n\\apps\\editor\r\n\\data\r\n");
    host.SetEnvironment("VUD_DRIVES", "C=/c;D=/d;E=/gone");
    host.SetEnvironment("PATH", "/c/bin");
    host.set_working_directory("/c/Apps");
    host.set_state_directory("/home/state/vud");
  }

  RunState& Start() {
    std::vector<std::string> warnings;
    platform = std::make_unique<Platform>(&host, ReadDriveTable(&host, &warnings));
    state.platform = platform.get();
    state.console = Null();
    return state;
  }

  std::string Content(const char* path) {
    FakeHost::Node* node = host.Find(path);
    return node != nullptr ? node->content : "<missing>";
  }

  static std::FILE* Null() {
    static std::FILE* null = std::tmpfile();
    std::rewind(null);
    return null;
  }

  FakeHost host;
  std::unique_ptr<Platform> platform;
  RunState state;
};

}  // namespace

void FuzzSettingsReader(const uint8_t* data, size_t size) {
  FakeMachine machine;
  std::string file(reinterpret_cast<const char*>(data), size);
  machine.host.AddFile("/c/bin/vud.env", file);
  const DriveSet drives = ReadSearchPath(machine.Start().platform).drives;
  // A drive is set only by its capital letter after the key, in the part of
  // the first line that is read.
  std::string read = file.substr(0, file.find('\n'));
  read = read.substr(0, 254);
  for (int i = 0; i < kDriveCount; ++i) {
    if (!drives[i]) continue;
    FUZZ_CHECK(read.size() > 16);
    FUZZ_CHECK(read.find(static_cast<char>('A' + i), 16) != std::string::npos);
  }
}

void FuzzCommandLine(const uint8_t* data, size_t size) {
  std::vector<std::string> arguments = {"jev.exe"};
  std::string current;
  for (size_t i = 0; i < size && arguments.size() < 32; ++i) {
    if (data[i] != '\0') {
      current += static_cast<char>(data[i]);
    } else {
      arguments.push_back(current);
      current.clear();
    }
  }
  if (size > 0 && arguments.size() < 32) arguments.push_back(current);
  // As the program's entry takes the host's vector: a "/" is left only at
  // the start of an option.
  ArgumentVector argv(arguments);
  FUZZ_CHECK(argv.argc() == static_cast<int>(arguments.size()));
  for (int i = 1; i < argv.argc(); ++i) {
    const char* slash = std::strchr(argv.argv()[i], '/');
    FUZZ_CHECK(slash == nullptr || argv.argv()[i][0] == '/');
    FUZZ_CHECK(std::strlen(argv.argv()[i]) == arguments[i].size());
  }

  FakeMachine machine;
  RunState& state = machine.Start();
  int status = RunJev(&state, argv.argc(), argv.argv());
  FUZZ_CHECK(status >= 0 && status <= 2);
  // What `vud` takes for an option, which wins over a host path, is what
  // the argument loop takes for one.
  bool any_option = false;
  for (size_t i = 1; i < arguments.size(); ++i)
    any_option = any_option || IsOption(arguments[i]);
  FUZZ_CHECK(any_option ==
             (state.rescan || state.include || state.warranty || state.license));
  // Its messages, as the programs show them, hold no control character.
  for (const std::string& problem : state.problems)
    for (unsigned char c : ForTerminal(problem)) FUZZ_CHECK(c >= 0x20 && c != 0x7f);

  static const std::regex script(
      "/\\* Hoz\\.CMD \\*/\r\n(\"[A-Z]:\"\r\n\"cd \"\"([^\"\r\n]|\"\")*\"\"\"\r\n)?");
  std::string hand_off = machine.Content("/c/bin/hoz.cmd");
  FUZZ_CHECK(hand_off == "<missing>" || std::regex_match(hand_off, script));
  static const std::regex settings("VUD Search Path=A?B?C?D?E?F?G?H?I?J?K?L?M?"
                                   "N?O?P?Q?R?S?T?U?V?W?X?Y?Z?\r\n");
  std::string env = machine.Content("/c/bin/vud.env");
  FUZZ_CHECK(env == "<missing>" || std::regex_match(env, settings));
  static const std::regex index("(\\\\[^\r\n]*\r\n)*");
  FUZZ_CHECK(std::regex_match(machine.Content("/c/vud.dat"), index));
}

namespace {

// The path of a target script, its doubled quotes undone; false when the
// text is no target script.
bool TargetOf(const std::string& script, char* drive, std::string* path) {
  static const std::regex target(
      "/\\* Hoz\\.CMD \\*/\r\n\"([A-Z]):\"\r\n\"cd \"\"((?:[^\"\r\n]|\"\")*)"
      "\"\"\"\r\n");
  std::smatch match;
  if (!std::regex_match(script, match, target)) return false;
  *drive = match[1].str()[0];
  *path = std::regex_replace(match[2].str(), std::regex("\"\""), "\"");
  return true;
}

// Where a shortcut form leads, or "" for a fragment.
std::string ShortcutOf(const std::string& argument) {
  if (argument == "\\") return "\\";
  size_t dots = argument.find_first_not_of('.') == std::string::npos
                    ? argument.size()
                    : 0;
  if (dots < 2 || dots > 8) return "";
  std::string path = "..";
  for (size_t i = 2; i < dots; ++i) path += "\\..";
  return path;
}

bool IsWholeLineOf(const std::string& index, const std::string& text) {
  for (size_t start = 0; start < index.size();) {
    size_t end = std::min(index.find('\n', start), index.size());
    std::string line = index.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == text) return true;
    start = end + 1;
  }
  return false;
}

// True when no name between the backslashes of a line (after the one in
// front) is empty, "." or "..": a walk writes no other line.
bool NamesOnly(const std::string& text) {
  if (text == "\\") return true;
  const std::string names = !text.empty() && text[0] == '\\' ? text.substr(1) : text;
  for (const std::string& name : Split(names, '\\'))
    if (name.empty() || name == "." || name == "..") return false;
  return true;
}

// The target that the seek must find, by the rule and nothing else: the
// lines of the index split at each line feed, a line's text without the
// carriage return before it; the anchor is the line that is the key of
// rank `rank` (the current directory's among the directories that fold
// alike), the target the first candidate after it, else the first one at
// or before it. A candidate holds the fragment, is short enough for an
// index and can name a directory (NamesOnly too). A line of more than
// 65,535 bytes before its line feed is never read whole, so it is neither
// anchor nor candidate.
bool ExpectedTarget(const std::string& index, const std::string& key,
                    size_t rank, const std::string& fragment,
                    std::string* target) {
  size_t keys = 0;
  constexpr size_t kLongestStored = 65535, kLongestPath = 256;
  bool anchored = false, noted = false;
  std::string first;
  for (size_t start = 0; start < index.size();) {
    size_t lf = index.find('\n', start);
    size_t stop = lf == std::string::npos ? index.size() : lf;
    std::string text = index.substr(start, stop - start);
    start = stop + 1;
    if (text.size() > kLongestStored) continue;
    if (lf != std::string::npos && !text.empty() && text.back() == '\r')
      text.pop_back();
    bool candidate = text.size() <= kLongestPath &&
                     text.find(fragment) != std::string::npos &&
                     text.find_first_of(std::string("\0\r/", 3)) ==
                         std::string::npos &&
                     NamesOnly(text);
    if (anchored && candidate) {
      *target = text;
      return true;
    }
    if (!anchored && candidate && !noted) {
      first = text;
      noted = true;
    }
    if (!anchored && text == key) anchored = keys++ == rank;
  }
  *target = first;
  return anchored && noted;
}

struct SeekRun {
  int status = 0;
  std::string script;
  std::string key;  // the anchor key; empty when the directory has none
  size_t rank = 0;  // of the current directory among those that fold alike
};

// The directories of the fake tree below `dir` that the names from `level`
// on fold to, depth first in name order, as paths: what the lines equal to
// one text stand for, rank by rank.
void AlikeBelow(const FakeHost::Node* dir, const std::vector<std::string>& names,
                size_t level, const std::string& path,
                std::vector<std::string>* found) {
  if (level == names.size()) {
    found->push_back(path);
    return;
  }
  std::vector<const FakeHost::Node*> alike;
  for (const auto& child : dir->children)
    if (child->type == HostEntryType::kDirectory &&
        FoldedEqual(child->name.c_str(), names[level].c_str()))
      alike.push_back(child.get());
  std::sort(alike.begin(), alike.end(), [](const auto* a, const auto* b) {
    return NameBefore(a->name.c_str(), b->name.c_str());
  });
  for (const FakeHost::Node* child : alike)
    AlikeBelow(child, names, level + 1, path + "/" + child->name, found);
}

// The whole program on the fragment, from the working directory below /c,
// over an index shown `view_window` bytes at a time (0: read, not shown).
// With `threads` above 1, an index of any size is searched in parts.
bool RunSeek(const std::string& fragment, const std::string& working,
             const std::string& index, size_t view_window, SeekRun* run,
             size_t threads = 1) {
  FakeMachine machine;
  machine.host.set_view_window(view_window);
  if (threads > 1) {
    machine.host.SetEnvironment("VUD_SEEK_THREADS", std::to_string(threads));
    machine.host.SetEnvironment("VUD_SEEK_PART_BYTES", "1");
  }
  machine.host.AddFile("/c/vud.dat", index);
  std::string host_working = "/c";
  for (size_t start = 0; start < working.size();) {
    size_t end = std::min(working.find('/', start), working.size());
    std::string name = working.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == "." || name == "..") continue;
    host_working += "/" + name;
  }
  if (machine.host.Find(host_working) == nullptr)
    machine.host.AddDirectory(host_working);
  if (machine.host.Find(host_working)->type != HostEntryType::kDirectory)
    return false;
  machine.host.set_working_directory(host_working);
  RunState& state = machine.Start();
  char below[257];
  uint32_t room = sizeof below - 1;
  if (machine.platform->DosQueryCurrentDir(0, below, &room) == NO_ERROR) {
    run->key = std::string("\\") + below;
    for (char& c : run->key) c = FoldByte(c);
    std::vector<std::string> names, alike;
    if (below[0] != '\0') names = Split(below, '\\');
    std::string own = "/c";
    for (const std::string& name : names) own += "/" + name;
    AlikeBelow(machine.host.Find("/c"), names, 0, "/c", &alike);
    // One that is none of them is taken as the first, as the seek takes it.
    auto at = std::find(alike.begin(), alike.end(), own);
    run->rank = at == alike.end() ? 0 : static_cast<size_t>(at - alike.begin());
  }
  const char* argv[] = {"jev.exe", fragment.c_str()};
  run->status = RunJev(&state, 2, argv);
  run->script = machine.Content("/c/bin/hoz.cmd");
  return true;
}

}  // namespace

void FuzzSeek(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t first = bytes.find('\0');
  size_t second =
      first == std::string::npos ? first : bytes.find('\0', first + 1);
  if (second == std::string::npos) return;
  std::string fragment = bytes.substr(0, first);
  std::string working = bytes.substr(first + 1, second - first - 1);
  std::string index = bytes.substr(second + 1);

  SeekRun run;
  if (!RunSeek(fragment, working, index, FakeHost::kDefaultViewWindow, &run))
    return;
  FUZZ_CHECK(run.status >= 0 && run.status <= 2);
  // The same whether the index is read or shown in place, in views of any
  // size: their edges fall everywhere in a line.
  for (size_t window : {0, 1, 2, 3, 5, 16, 1 << 20}) {
    SeekRun other;
    FUZZ_CHECK(RunSeek(fragment, working, index, window, &other));
    FUZZ_CHECK(other.status == run.status && other.script == run.script);
  }
  // And whether it is searched on one thread or in parts on several.
  SeekRun parts;
  FUZZ_CHECK(RunSeek(fragment, working, index, 0, &parts, 3));
  FUZZ_CHECK(parts.status == run.status && parts.script == run.script);
  std::string folded = fragment;
  for (char& c : folded) c = FoldByte(c);
  if (folded[0] == '/') return;  // perhaps an option, not a search

  // A target is always a whole line of the index, short enough to be one,
  // holding the folded fragment; or the place of a shortcut.
  char drive;
  std::string path;
  std::string shortcut = ShortcutOf(folded);
  bool searched = shortcut.empty() && folded.size() <= 255;
  std::string expected;
  bool expects = searched && !run.key.empty() &&
                 ExpectedTarget(index, run.key, run.rank, folded, &expected);
  if (!TargetOf(run.script, &drive, &path)) {
    FUZZ_CHECK(run.status != 0 && !expects);
    return;
  }
  FUZZ_CHECK(run.status == 0 && drive == 'C');
  if (!shortcut.empty()) {
    FUZZ_CHECK(path == shortcut);
    return;
  }
  FUZZ_CHECK(folded.size() <= 255);
  FUZZ_CHECK(path.find(folded) != std::string::npos);
  FUZZ_CHECK(path.size() <= 256);
  FUZZ_CHECK(IsWholeLineOf(index, path));
  FUZZ_CHECK(expects && path == expected);
}

namespace {

bool IsOnADrive(const std::string& directory) {
  return directory == "/c" || directory == "/d" ||
         directory.rfind("/c/", 0) == 0 || directory.rfind("/d/", 0) == 0;
}

void CheckFollowing(const std::string& script) {
  FakeMachine machine;
  HandOffResult result = FollowScript(machine.Start().platform, script);
  FUZZ_CHECK(result.refused == !result.message.empty());
  if (result.refused) {
    FUZZ_CHECK(result.directory.empty());
    return;
  }
  // Only the two forms that jev.exe writes are ever followed, and only to a
  // directory that is there, on a drive.
  static const std::regex forms(
      "/\\* Hoz\\.CMD \\*/\n(\"[A-Z]:\"\n\"cd \"\"([^\"\r\n]|\"\")*\"\"\"\n)?");
  FUZZ_CHECK(std::regex_match(script, forms));
  if (result.directory.empty()) return;
  FUZZ_CHECK(IsOnADrive(result.directory));
  FakeHost::Node* node = machine.host.Find(result.directory);
  FUZZ_CHECK(node != nullptr && node->type == HostEntryType::kDirectory);
}

// A jump for the fragment, with `left_over` as "hoz.cmd" both in the
// current directory and beside jev.exe: only what the run itself wrote may
// move the shell, and a file of that name that is no hand-off script (nor
// empty, which holds nothing to keep) stays as it was.
void CheckJump(const std::string& left_over, const std::string& fragment,
               const std::string* index) {
  FakeMachine machine;
  if (index != nullptr) machine.host.AddFile("/c/vud.dat", *index);
  FakeHost::Node* here = machine.host.AddFile("/c/Apps/hoz.cmd", left_over);
  FakeHost::Node* beside = machine.host.AddFile("/c/bin/hoz.cmd", left_over);
  std::vector<std::string> warnings;
  DriveTable table = ReadDriveTable(&machine.host, &warnings);
  const char* argv[] = {"/c/bin/jev.exe", fragment.c_str()};
  JumpResult jump =
      RunJump(&machine.host, table, 2, argv, FakeMachine::Null(), "/c/bin");
  FUZZ_CHECK(jump.status >= 0 && jump.status <= 3);
  FUZZ_CHECK(machine.host.locks_held() == 0);
  HandOffRequest request;
  std::string problem;
  if (!left_over.empty() &&
      !ParseHandOffScript(AsRead(left_over), &request, &problem))
    FUZZ_CHECK(here->content == left_over && here->writes == 0);
  if (jump.directory.empty()) return;
  FUZZ_CHECK(jump.status == 0 && beside->writes == 1);
  FUZZ_CHECK(IsOnADrive(jump.directory));
  FakeHost::Node* node = machine.host.Find(jump.directory);
  FUZZ_CHECK(node != nullptr && node->type == HostEntryType::kDirectory);
  // The target that the run wrote, or, when that is gone, a directory that
  // is there and whose line holds the fragment.
  FakeMachine fresh;
  if (index != nullptr) fresh.host.AddFile("/c/vud.dat", *index);
  HandOffResult wrote =
      FollowScript(fresh.Start().platform, AsRead(beside->content));
  if (wrote.directory == jump.directory) return;
  FUZZ_CHECK(wrote.missing && index != nullptr &&
             jump.directory.rfind("/c", 0) == 0);
  // Names are looked up without regard to case, and an index line need not
  // be folded: some line that leads there holds the fragment as it stands.
  std::string path = jump.directory.substr(2), folded = fragment;
  for (char& c : path) c = c == '/' ? '\\' : FoldByte(c);
  for (char& c : folded) c = FoldByte(c);
  if (path.empty()) path = "\\";
  bool held = false;
  for (size_t start = 0; start < index->size() && !held;) {
    size_t end = std::min(index->find('\n', start), index->size());
    std::string line = index->substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string line_folded = line;
    for (char& c : line_folded) c = FoldByte(c);
    held = line_folded == path && line.find(folded) != std::string::npos;
  }
  FUZZ_CHECK(held);
}

}  // namespace

void FuzzHandOffRunner(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t first = bytes.find('\0');
  std::string script = bytes.substr(0, first);
  CheckFollowing(AsRead(script));
  if (first == std::string::npos) {
    CheckJump(script, "", nullptr);
    return;
  }
  size_t second = bytes.find('\0', first + 1);
  std::string fragment = bytes.substr(first + 1, second - first - 1);
  if (second == std::string::npos) {
    CheckJump(script, fragment, nullptr);
    return;
  }
  std::string index = bytes.substr(second + 1);
  CheckJump(script, fragment, &index);
}

}  // namespace vud
