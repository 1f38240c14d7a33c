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
    state.errors = Null();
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

}  // namespace vud
