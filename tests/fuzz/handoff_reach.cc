// The hand-off runner over a real tree, for the one thing that only a real
// host can show: however hostile the script and the index, the directory
// that it yields lies on a drive, reached without a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/runner.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"

namespace vud {

namespace {

// Drives C and D with a few directories, links out of them and into each
// other, E whose directory is missing, and the program's directory on PATH.
struct RealMachine {
  RealMachine() {
    for (const char* d : {"c/sub/deeper", "c/Mixed/Case", "d/inner/most",
                          "outside/secret", "bin"})
      tree.MakeDirs(d);
    tree.WriteFile("bin/jev.exe", "");
    Link("/", "c/lnk");
    Link("../outside", "c/lnkdir");
    Link(tree.Path("c"), "d/back");
    Link("sub", "c/sub-too");
    drives = "C=" + tree.Path("c") + ";D=" + tree.Path("d") +
             ";E=" + tree.Path("missing") + ";I=" + tree.Path("bin");
  }

  void Link(const std::string& target, const std::string& relative) {
    if (symlink(target.c_str(), tree.Path(relative).c_str()) != 0) std::abort();
  }

  TempTree tree;
  std::string drives;
};

#define REACH_CHECK(condition)                                         \
  do {                                                                 \
    if (!(condition)) {                                                \
      std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, \
                   __FILE__, __LINE__);                                \
      std::abort();                                                    \
    }                                                                  \
  } while (0)

// True when `path` is `root` or lies below it, and every component from the
// root down is a directory and no link.
bool ReachedWithoutALink(const std::string& root, const std::string& path) {
  if (path != root && path.compare(0, root.size() + 1, root + "/") != 0)
    return false;
  std::string walked = root;
  for (size_t start = root.size() + 1; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    if (name.empty() || name == "." || name == "..") return false;
    walked += "/" + name;
    struct stat st;
    if (lstat(walked.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    start = end + 1;
  }
  return walked == path;
}

}  // namespace

void FuzzHandOffReach(const uint8_t* data, size_t size) {
  static RealMachine machine;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t split = bytes.find('\0');
  std::string script = bytes.substr(0, split);
  std::string index = split == std::string::npos ? "" : bytes.substr(split + 1);
  machine.tree.WriteFile("bin/hoz.cmd", script);
  machine.tree.WriteFile("c/vud.dat", index);
  machine.tree.WriteFile("d/vud.dat", index);

  TestHost host;
  host.SetEnvironment("VUD_DRIVES", machine.drives);
  host.SetEnvironment("PATH", machine.tree.Path("bin"));
  host.set_working_directory(machine.tree.Path("c/sub"));
  std::vector<std::string> warnings;
  Platform platform(&host, ReadDriveTable(&host, &warnings));
  HandOffResult result = RunHandOff(&platform);
  if (result.refused || result.directory.empty()) {
    REACH_CHECK(result.directory.empty());
    return;
  }
  // The runner never yields a directory outside a drive, whatever the
  // script and the index hold, nor one that it reached through a link.
  bool on_a_drive = false;
  for (const char* drive : {"c", "d", "bin"})
    on_a_drive = on_a_drive ||
                 ReachedWithoutALink(machine.tree.Path(drive), result.directory);
  REACH_CHECK(on_a_drive);
}

}  // namespace vud
