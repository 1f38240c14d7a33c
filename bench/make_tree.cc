// make_tree: builds a deterministic directory tree for the rescan benchmark.
//
//   make_tree [--dirs N] [--seed S] DIRECTORY
//
// Makes N directories below DIRECTORY (which must not exist): most 3 to 8
// levels deep, some past 20, with mixed-case names, names with blanks and
// bytes outside ASCII, dot-directories with subtrees, symbolic links to
// directories and a few plain files in each directory. Prints the number of
// lines that the index of DIRECTORY must hold: the root and every directory
// that is not a dot-directory or below one and whose path below the root
// fits in 255 characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/random.h"

namespace fs = std::filesystem;

using vud::Random;

namespace {

struct Dir {
  std::string path;      // below the root, with "/"
  size_t depth;          // 0 for the root
  size_t indexed_length; // its path's length, or 0 when it is not indexed
  bool indexed;
  std::unordered_set<std::string> names;  // of its entries, kept unique
};

const char* const kSyllables[] = {"src", "Lib", "doc", "Test", "app", "DATA",
                                  "bin", "Cache", "img", "Mod", "core", "Pkg",
                                  "net", "UI",    "tmp", "Work", "ker", "Zed"};
const char* const kOddBytes[] = {" ", " ", "\xc3\xa9", "\xc3\xbc", "\xe2\x82\xac",
                                 "\xe9"};

std::string MakeName(Random* random) {
  std::string name;
  size_t parts = 1 + random->Below(3);
  for (size_t i = 0; i < parts; ++i) {
    name += kSyllables[random->Below(sizeof kSyllables / sizeof *kSyllables)];
    if (random->Chance(8))
      name += kOddBytes[random->Below(sizeof kOddBytes / sizeof *kOddBytes)];
  }
  if (random->Chance(30)) name += std::to_string(random->Below(100));
  return name;
}

// The depth a new directory aims for: mostly 3 to 8, now and then far deeper.
size_t TargetDepth(Random* random) {
  size_t roll = random->Below(100);
  if (roll < 6) return 1 + random->Below(2);
  if (roll < 97) return 3 + random->Below(6);
  return 9 + random->Below(24);
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: make_tree [--dirs N] [--seed S] DIRECTORY\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  size_t count = 100000;
  uint64_t seed = 1;
  std::string top;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--dirs" && i + 1 < argc)
      count = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (top.empty() && !a.empty() && a[0] != '-')
      top = a;
    else
      Usage();
  }
  if (top.empty() || fs::exists(top)) Usage();
  fs::create_directories(top);

  Random random(seed);
  std::vector<Dir> dirs(1);
  dirs[0] = {"", 0, 0, true, {}};
  std::vector<std::vector<size_t>> by_depth(1, {0});
  size_t must_list = 1;  // the root's line
  std::vector<size_t> link_parents;

  while (dirs.size() <= count) {
    size_t depth = TargetDepth(&random);
    if (depth > by_depth.size()) depth = by_depth.size();
    const std::vector<size_t>& parents = by_depth[depth - 1];
    size_t parent_index = parents[random.Below(parents.size())];
    std::string name = random.Chance(2) ? "." + MakeName(&random)
                                        : MakeName(&random);
    while (!dirs[parent_index].names.insert(name).second)
      name += std::to_string(random.Below(10));
    const Dir& parent = dirs[parent_index];
    Dir dir;
    dir.path = parent.path.empty() ? name : parent.path + "/" + name;
    dir.depth = depth;
    dir.indexed_length = parent.indexed_length + (depth > 1 ? 1 : 0) + name.size();
    dir.indexed = parent.indexed && name[0] != '.' && dir.indexed_length <= 255;
    fs::create_directory(top + "/" + dir.path);
    if (dir.indexed) ++must_list;
    if (random.Chance(1)) link_parents.push_back(dirs.size());
    if (by_depth.size() == depth) by_depth.emplace_back();
    by_depth[depth].push_back(dirs.size());
    dirs.push_back(std::move(dir));
  }

  // A few plain files in each directory, and links that lead back up or across.
  for (Dir& dir : dirs) {
    size_t files = random.Below(4);
    for (size_t f = 0; f < files; ++f) {
      std::string name = "file" + std::to_string(f) + ".txt";
      if (!dir.names.insert(name).second) continue;
      std::ofstream(top + "/" + dir.path + "/" + name) << name << '\n';
    }
  }
  for (size_t from : link_parents) {
    Dir& dir = dirs[from];
    std::string name = "Link" + std::to_string(from);
    if (!dir.names.insert(name).second) continue;
    const Dir& target = dirs[random.Below(dirs.size())];
    fs::create_directory_symlink(fs::absolute(top + "/" + target.path),
                                 top + "/" + dir.path + "/" + name);
  }
  std::printf("%zu\n", must_list);
  return 0;
}
