// The cycle of a repeated jump over a tree full of siblings whose names
// fold alike: however the tree is made, the jumps for one fragment visit
// every directory whose index line holds it exactly once, in index order,
// and then begin again.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "base/fold.h"
#include "shell/jump.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_targets.h"

namespace vud {

namespace {

// Few letters, in both cases: siblings fold alike at every level.
const char* const kNames[] = {"a", "A", "b", "B", "ab", "aB", "Ab", "AB"};
const char* const kFragments[] = {"a", "b", "ab", "\\a", "\\b", "a\\b",
                                  "b\\a", "\\ab", "a\\a"};
constexpr size_t kMostDirectories = 48;

// The directories below /c, depth first in name order, with their index
// lines: the walk's order.
void Walk(const FakeHost::Node* dir, const std::string& path,
          const std::string& line, std::vector<std::string>* paths,
          std::vector<std::string>* lines) {
  std::vector<const FakeHost::Node*> children;
  for (const auto& child : dir->children)
    if (child->type == HostEntryType::kDirectory) children.push_back(child.get());
  std::sort(children.begin(), children.end(), [](const auto* a, const auto* b) {
    return NameBefore(a->name.c_str(), b->name.c_str());
  });
  for (const FakeHost::Node* child : children) {
    std::string folded = child->name;
    for (char& c : folded) c = FoldByte(c);
    const std::string child_path = path + "/" + child->name;
    const std::string child_line = line + "\\" + folded;
    paths->push_back(child_path);
    lines->push_back(child_line);
    Walk(child, child_path, child_line, paths, lines);
  }
}

}  // namespace

void FuzzAlikeCycle(const uint8_t* data, size_t size) {
  if (size < 1) return;
  FakeHost host;
  host.AddDirectory("/c");
  host.AddFile("/d/bin/jev.exe", "");
  host.SetEnvironment("VUD_DRIVES", "C=/c;D=/d");
  host.SetEnvironment("PATH", "/d/bin");
  host.set_state_directory("/home/state/vud");
  // Each pair of bytes adds a directory: which one made so far is its
  // parent, and its name.
  std::vector<std::string> made = {"/c"};
  for (size_t at = 1; at + 1 < size && made.size() <= kMostDirectories; at += 2) {
    const std::string path =
        made[data[at] % made.size()] + "/" + kNames[data[at + 1] % 8];
    if (host.Find(path) == nullptr) {
      host.AddDirectory(path);
      made.push_back(path);
    }
  }
  const std::string fragment = kFragments[data[0] % 9];
  std::vector<std::string> warnings;
  const DriveTable table = ReadDriveTable(&host, &warnings);
  static std::FILE* console = std::fopen("/dev/null", "w");
  const char* rescan[] = {"jev.exe", "/rescan:c"};
  host.set_working_directory("/c");
  FUZZ_CHECK(RunJump(&host, table, 2, rescan, console, "/d/bin").status == 0);

  // What the jumps must visit: the directories whose lines hold the
  // fragment, in the walk's order.
  std::vector<std::string> paths, lines, expected;
  Walk(host.Find("/c"), "/c", "", &paths, &lines);
  for (size_t i = 0; i < paths.size(); ++i)
    if (lines[i].find(fragment) != std::string::npos) expected.push_back(paths[i]);

  const char* jump[] = {"jev.exe", fragment.c_str()};
  std::vector<std::string> visited;
  for (size_t round = 0; round <= expected.size(); ++round) {
    JumpResult result = RunJump(&host, table, 2, jump, console, "/d/bin");
    FUZZ_CHECK(result.status == (expected.empty() ? 1 : 0));
    if (expected.empty()) {
      FUZZ_CHECK(result.directory.empty());
      return;
    }
    visited.push_back(result.directory);
    host.set_working_directory(result.directory);
  }
  // Each once, in index order from the root, and then the first again.
  FUZZ_CHECK(visited.back() == visited.front());
  visited.pop_back();
  FUZZ_CHECK(visited == expected);
}

}  // namespace vud
