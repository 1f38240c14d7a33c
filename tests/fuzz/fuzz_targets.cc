#include "tests/fuzz/fuzz_targets.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "cli/dispatch.h"
#include "install/settings.h"
#include "platform/fake_host.h"
#include "platform/fold.h"
#include "shell/runner.h"

namespace vud {

namespace {

#define FUZZ_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, \
                   __FILE__, __LINE__);                                \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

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
  RunState& state = machine.Start();
  state.search_path.fill(true);
  ReadSearchPath(&state);
  // A drive is set only by its capital letter after the key, in the part of
  // the first line that is read.
  std::string read = file.substr(0, file.find('\n'));
  read = read.substr(0, 254);
  for (int i = 0; i < kDriveCount; ++i) {
    if (!state.search_path[i]) continue;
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
  std::vector<const char*> argv;
  for (const std::string& a : arguments) argv.push_back(a.c_str());

  FakeMachine machine;
  RunState& state = machine.Start();
  int status = RunJev(&state, static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(status >= 0 && status <= 2);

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

}  // namespace

void FuzzSeek(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t first = bytes.find('\0');
  size_t second = first == std::string::npos ? first : bytes.find('\0', first + 1);
  if (second == std::string::npos) return;
  std::string fragment = bytes.substr(0, first);
  std::string working = bytes.substr(first + 1, second - first - 1);
  std::string index = bytes.substr(second + 1);

  FakeMachine machine;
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
    return;
  machine.host.set_working_directory(host_working);
  RunState& state = machine.Start();
  const char* argv[] = {"jev.exe", fragment.c_str()};
  int status = RunJev(&state, 2, argv);
  FUZZ_CHECK(status >= 0 && status <= 2);
  std::string folded = fragment;
  for (char& c : folded) c = FoldByte(c);
  if (folded[0] == '/') return;  // perhaps an option, not a search

  // A target is always a whole line of the index, short enough to be one,
  // holding the folded fragment; or the place of a shortcut.
  char drive;
  std::string path;
  std::string script = machine.Content("/c/bin/hoz.cmd");
  if (!TargetOf(script, &drive, &path)) {
    FUZZ_CHECK(status != 0);
    return;
  }
  FUZZ_CHECK(status == 0 && drive == 'C');
  std::string shortcut = ShortcutOf(folded);
  if (!shortcut.empty()) {
    FUZZ_CHECK(path == shortcut);
    return;
  }
  FUZZ_CHECK(folded.size() <= 255);
  FUZZ_CHECK(path.find(folded) != std::string::npos);
  FUZZ_CHECK(path.size() <= 256);
  FUZZ_CHECK(IsWholeLineOf(index, path));
}

void FuzzHandOffRunner(const uint8_t* data, size_t size) {
  std::string script(reinterpret_cast<const char*>(data), size);
  FakeMachine machine;
  machine.host.AddFile("/c/bin/hoz.cmd", script);
  HandOffResult result = RunHandOff(machine.Start().platform);
  FUZZ_CHECK(result.refused == !result.message.empty());
  if (result.refused) {
    FUZZ_CHECK(result.directory.empty());
    return;
  }
  // Only the two forms that jev.exe writes are ever followed, and only to a
  // directory that is there, on a drive.
  static const std::regex forms(
      "/\\* Hoz\\.CMD \\*/\r?\n(\"[A-Z]:\"\r?\n\"cd \"\"([^\"\r\n]|\"\")*"
      "\"\"\"\r?\n)?");
  FUZZ_CHECK(std::regex_match(script, forms));
  if (result.directory.empty()) return;
  FUZZ_CHECK(result.directory == "/c" || result.directory == "/d" ||
             result.directory.rfind("/c/", 0) == 0 ||
             result.directory.rfind("/d/", 0) == 0);
  FakeHost::Node* node = machine.host.Find(result.directory);
  FUZZ_CHECK(node != nullptr && node->type == HostEntryType::kDirectory);
}

}  // namespace vud
