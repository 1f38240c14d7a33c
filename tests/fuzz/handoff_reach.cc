// The hand-off over a real tree, for the one thing that only a real host can
// show: however hostile the script and the index, the directory that the
// runner yields lies on a drive, reached without a link.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/jump.h"
#include "shell/runner.h"
#include "tests/fuzz/fuzz_check.h"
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

// The runner never yields a directory outside a drive, whatever the script
// and the index hold, nor one that it reached through a link.
void CheckReach(const RealMachine& machine, const std::string& directory) {
  if (directory.empty()) return;
  bool on_a_drive = false;
  for (const char* drive : {"c", "d", "bin"})
    on_a_drive =
        on_a_drive || ReachedWithoutALink(machine.tree.Path(drive), directory);
  FUZZ_CHECK(on_a_drive);
}

}  // namespace

void FuzzHandOffReach(const uint8_t* data, size_t size) {
  static RealMachine machine;
  static std::FILE* console = std::fopen("/dev/null", "w");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t first = bytes.find('\0');
  size_t second = first == std::string::npos ? first : bytes.find('\0', first + 1);
  std::string script = bytes.substr(0, first);
  std::string fragment =
      first == std::string::npos ? "" : bytes.substr(first + 1, second - first - 1);
  std::string index = second == std::string::npos ? "" : bytes.substr(second + 1);
  machine.tree.WriteFile("c/vud.dat", index);
  machine.tree.WriteFile("d/vud.dat", index);

  TestHost host;
  host.SetEnvironment("VUD_DRIVES", machine.drives);
  host.SetEnvironment("PATH", machine.tree.Path("bin"));
  host.SetEnvironment("HOME", machine.tree.Path("home"));
  host.set_working_directory(machine.tree.Path("c/sub"));
  std::vector<std::string> warnings;
  DriveTable table = ReadDriveTable(&host, &warnings);

  // The script as it stands, then a whole jump for the fragment, whose
  // target, when it is gone, may be taken by a later line of the index.
  Platform platform(&host, table);
  HandOffResult followed = FollowScript(&platform, AsRead(script));
  FUZZ_CHECK(!followed.refused || followed.directory.empty());
  CheckReach(machine, followed.directory);
  const char* argv[] = {"jev.exe", fragment.c_str()};
  JumpResult jump = RunJump(&host, table, 2, argv, console,
                            machine.tree.Path("bin"));
  FUZZ_CHECK(jump.status == 0 || jump.directory.empty());
  CheckReach(machine, jump.directory);
}

}  // namespace vud
