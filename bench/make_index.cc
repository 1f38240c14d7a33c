// make_index: writes a made-up index file for the benchmarks in bench/.
//
//   make_index LINES FILE [SEED]
//
// The file is a valid index of LINES lines: the root line first, then a
// random tree depth first (every directory before its subdirectories),
// folded, each line ended by CR LF. Its last lines are a planted subtree:
// a directory "needle", the only line that holds that fragment, and right
// after it the directory "anchor" with a few subdirectories, so that a seek
// from "anchor" for "needle" reads to the end and wraps around almost the
// whole file. Prints the anchor's path below the root, with "/" between the
// names, and then the fragment, one per line. The same arguments always
// give the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "bench/random.h"

using vud::Random;

namespace {

constexpr char kFragment[] = "needle";
constexpr size_t kLongestLine = 256;

class IndexWriter {
 public:
  IndexWriter(std::FILE* out, long budget, uint64_t seed)
      : out_(out), budget_(budget), random_(seed) {}

  void Line(const std::string& path) {
    std::fputs(path.empty() ? "\\" : path.c_str(), out_);
    std::fputs("\r\n", out_);
    --budget_;
  }

  // Subdirectories of `path`, each followed by its own subtree, while lines
  // are left; the root takes subtrees until none are.
  void Tree(const std::string& path, int depth) {
    int children = depth == 0 ? 1 << 30 : random_.Between(0, Fanout(depth));
    std::set<std::string> names;
    for (int i = 0; i < children && budget_ > 0; ++i) {
      std::string name = Name();
      if (!names.insert(name).second) continue;
      std::string child = path + "\\" + name;
      if (child.size() > kLongestLine) continue;
      Line(child);
      if (depth < 9) Tree(child, depth + 1);
    }
  }

 private:
  static int Fanout(int depth) { return depth < 3 ? 12 : depth < 6 ? 4 : 2; }

  // Lower-case letters and digits, 3 to 12 of them, never the fragment.
  std::string Name() {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
      std::string name(static_cast<size_t>(random_.Between(3, 12)), ' ');
      for (char& c : name)
        c = kAlphabet[random_.Next() % (sizeof kAlphabet - 1)];
      if (name.find(kFragment) == std::string::npos) return name;
    }
  }

  std::FILE* out_;
  long budget_;
  Random random_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || std::atol(argv[1]) < 20) {
    std::fprintf(stderr, "usage: make_index LINES FILE [SEED] (LINES >= 20)\n");
    return 2;
  }
  const long lines = std::atol(argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  // The planted subtree; its top name holds a dot, which no random name does.
  const std::string top = "\\projects.2024", clients = top + "\\clients";
  const std::string anchor = clients + "\\anchor";
  const char* const below_anchor[] = {"src",  "src\\lib", "src\\app",
                                      "doc",  "build",    "build\\obj",
                                      "test", "tools"};
  const long planted =
      4 + static_cast<long>(sizeof below_anchor / sizeof *below_anchor);

  IndexWriter writer(out, lines - planted,
                     argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
  writer.Line("");
  writer.Tree("", 0);
  writer.Line(top);
  writer.Line(clients);
  writer.Line(clients + "\\" + kFragment);
  writer.Line(anchor);
  for (const char* name : below_anchor) writer.Line(anchor + "\\" + name);
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::string host_path = anchor.substr(1);
  for (char& c : host_path)
    if (c == '\\') c = '/';
  std::printf("%s\n%s\n", host_path.c_str(), kFragment);
  return 0;
}
