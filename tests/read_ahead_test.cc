// The rescan in several threads: what it writes, shows and returns is what
// the walk in one thread writes, shows and returns, on random
// trees, with few descriptors, where the host fails, and while the tree
// changes under it. VUD_WALK_TREES=N sets how many random trees are made
// (6 by default).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"
#include "tests/support/tree_command.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

// How many threads read each tree, besides the walk alone (1).
const int kThreadCounts[] = {2, 4, 8};

struct Rescan {
  ProcessResult run;
  std::string index;
};

// Drive C is the tree's "c", and the program's directory its "bin".
Command RescanCommand(const TempTree& tree, int threads, bool other_user) {
  Command command = TreeCommand(
      tree, JEV_EXE, {"/rescan"},
      "C=" + tree.Path("c") + ";I=" + tree.Path("bin"), "c", {"bin"},
      other_user);
  command.environment.push_back("VUD_SCAN_THREADS=" + std::to_string(threads));
  return command;
}

Rescan RunRescan(const TempTree& tree, const Command& command) {
  Rescan rescan;
  rescan.run = RunProcess(command);
  rescan.index = tree.ReadFile("c/vud.dat");
  return rescan;
}

// Where two texts part, with a little of each around it.
std::string Difference(const std::string& expected, const std::string& got) {
  size_t at = std::mismatch(expected.begin(), expected.end(), got.begin(),
                            got.end())
                  .first -
              expected.begin();
  auto around = [at](const std::string& text) {
    size_t from = at > 40 ? at - 40 : 0;
    return "\"" + text.substr(from, 80) + "\"";
  };
  return "they part at byte " + std::to_string(at) + " of " +
         std::to_string(expected.size()) + ": " + around(expected) +
         " against " + around(got);
}

void ExpectSameRescan(const Rescan& alone, const Rescan& ahead) {
  EXPECT_EQ(ahead.run.exit_status, alone.run.exit_status);
  EXPECT_EQ(ahead.run.err, alone.run.err);
  EXPECT_TRUE(ahead.index == alone.index) << Difference(alone.index, ahead.index);
  EXPECT_TRUE(ahead.run.out == alone.run.out)
      << Difference(alone.run.out, ahead.run.out);
}

// Mounts a file system of the test's own, as root, until the end.
class Mounted {
 public:
  Mounted(const std::string& options, const std::string& where) : where_(where) {
    std::string command = "mount " + options + " '" + where + "' 2>/dev/null";
    mounted_ = RunningAsRoot() && std::system(command.c_str()) == 0;
  }
  ~Mounted() {
    if (mounted_) std::system(("umount -l '" + where_ + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string where_;
  bool mounted_ = false;
};

// A random tree below the tree's "c": its depth, its fan-out and how often
// each kind of name comes are drawn from the seed too. There are names
// that begin with a period, names that no index can hold, names long
// enough to pass the 255 characters of a path, links to directories inside
// and outside and to nothing, plain files, and directories that another
// user cannot read, or cannot enter either.
void MakeRandomTree(const TempTree& tree, unsigned seed) {
  std::mt19937 random(seed);
  auto below = [&random](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(random);
  };
  const size_t count = 200 + below(1800);
  const size_t deepest = 3 + below(40);
  const size_t dots = below(15), odd = below(5), longer = below(4),
               links = below(4), locked = below(5);
  const char* const syllables[] = {"src", "Lib", "doc", "TEST", "a", "b",
                                   "caf\xc3\xa9", "x y", "Zz", "9"};
  const char* const odd_names[] = {"back\\slash", "car\rriage", "line\nfeed",
                                   "c:drive", "..x", "trail "};
  struct Made {
    std::string path;
    size_t depth;
  };
  std::vector<Made> dirs = {{"c", 0}};
  for (size_t made = 0; dirs.size() <= count; ++made) {
    // Recent directories are parents most often, which makes deep paths;
    // any directory now and then, which makes wide levels.
    size_t recent = std::min<size_t>(dirs.size(), 30);
    const Made parent = below(3) == 0 ? dirs[below(dirs.size())]
                                      : dirs[dirs.size() - 1 - below(recent)];
    if (parent.depth >= deepest) continue;
    size_t roll = below(100);
    std::string name;
    if (roll < dots)
      name = "." + std::string(syllables[below(10)]);
    else if (roll < dots + odd)
      name = odd_names[below(6)];
    else if (roll < dots + odd + longer)
      name = std::string(40 + below(100), 'L');
    else
      name = std::string(syllables[below(10)]) + syllables[below(10)];
    name += std::to_string(made);
    std::string path = parent.path + "/" + name;
    std::error_code error;
    if (!fs::create_directory(tree.Path(path), error)) continue;
    dirs.push_back({path, parent.depth + 1});
  }
  if (seed % 3 == 0) {  // a listing longer than a thread reads at once
    for (int i = 0; i < 1200; ++i)
      tree.MakeDirs("c/wide/" + std::string(24, 'w') + std::to_string(i));
  }
  if (seed % 5 == 0) {  // as deep as a path of 255 characters goes, and on
    std::string chain = "c/chain";
    for (int level = 0; level < 130; ++level) chain += "/d";
    tree.MakeDirs(chain);
  }
  for (size_t i = 0; i < dirs.size(); ++i) {
    for (size_t file = below(3); file > 0; --file)
      tree.WriteFile(dirs[i].path + "/file" + std::to_string(file), "");
    if (below(100) < links) {
      const std::string targets[] = {tree.Path(dirs[below(dirs.size())].path),
                                     tree.Path("bin"), tree.Path("nowhere")};
      std::error_code error;
      fs::create_directory_symlink(targets[below(3)],
                                   tree.Path(dirs[i].path + "/link"), error);
    }
  }
  // Last, since they keep whoever made them out too, but for root.
  for (size_t i = 1; i < dirs.size(); ++i) {
    if (below(100) < locked)
      chmod(tree.Path(dirs[i].path).c_str(), below(2) == 0 ? 0311 : 0);
  }
}

TEST(ReadAheadTest, ParallelWalkWritesWhatTheWalkAloneWrites) {
  const char* asked = std::getenv("VUD_WALK_TREES");
  const unsigned trees = asked != nullptr ? std::strtoul(asked, nullptr, 10) : 6;
  for (unsigned seed = 1; seed <= trees; ++seed) {
    SCOPED_TRACE("tree " + std::to_string(seed));
    TempTree tree;
    tree.MakeDirs("c");
    tree.WriteFile("bin/jev.exe", "");
    MakeRandomTree(tree, seed);
    // A mounted file system is a drive of its own: nothing of it is listed.
    tree.MakeDirs("c/mounted");
    Mounted mount("-t tmpfs -o size=1m vud-read-ahead", tree.Path("c/mounted"));
    if (mount.mounted()) tree.MakeDirs("c/mounted/inside/deeper");
    // Run as another user where the tests run as root, so that a
    // directory that may not be read or entered is just that.
    bool other_user = RunningAsRoot();
    for (const char* writable : {"c", "bin"})
      chmod(tree.Path(writable).c_str(), 0777);
    Rescan alone = RunRescan(tree, RescanCommand(tree, 1, other_user));
    ASSERT_EQ(alone.run.exit_status, 0) << alone.run.err;
    ASSERT_EQ(alone.index.find("inside"), std::string::npos);
    for (int threads : kThreadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      ExpectSameRescan(alone, RunRescan(tree, RescanCommand(tree, threads,
                                                            other_user)));
    }
  }
}

// Where the process may hold few descriptors, the threads hold fewer, and
// the walk still reaches the deepest path.
TEST(ReadAheadTest, FewDescriptorsGiveTheSameIndex) {
  TempTree tree;
  tree.WriteFile("bin/jev.exe", "");
  std::string chain = "c";
  for (int level = 0; level < 130; ++level) chain += "/d";
  tree.MakeDirs(chain);
  for (int i = 0; i < 600; ++i)
    tree.MakeDirs("c/wide" + std::to_string(i % 30) + "/n" + std::to_string(i));
  auto limited = [&](int threads) {
    Command command = RescanCommand(tree, threads, false);
    command.argv = {"/bin/sh", "-c", "ulimit -n 400 && exec \"$0\" /rescan",
                    JEV_EXE};
    return RunRescan(tree, command);
  };
  Rescan alone = limited(1);
  ASSERT_EQ(alone.run.exit_status, 0) << alone.run.err;
  EXPECT_EQ(std::count(alone.index.begin(), alone.index.end(), '\n'),
            1 + 128 + 30 + 600);
  ExpectSameRescan(alone, limited(8));
}

// Where the process may hold too few descriptors for the deepest path, the
// host fails: every walk stops at the same directory, with the same words,
// and keeps the old index.
TEST(ReadAheadTest, TooFewDescriptorsStopEveryWalkAtTheSamePlace) {
  TempTree tree;
  tree.WriteFile("bin/jev.exe", "");
  std::string chain = "c";
  for (int level = 0; level < 130; ++level) chain += "/d";
  tree.MakeDirs(chain);
  for (int i = 0; i < 200; ++i)
    tree.MakeDirs("c/wide" + std::to_string(i % 10) + "/n" + std::to_string(i));
  tree.WriteFile("c/vud.dat", "\\\r\n");
  auto limited = [&](int threads) {
    Command command = RescanCommand(tree, threads, false);
    command.argv = {"/bin/sh", "-c", "ulimit -n 40 && exec \"$0\" /rescan",
                    JEV_EXE};
    return RunRescan(tree, command);
  };
  Rescan alone = limited(1);
  ASSERT_EQ(alone.run.exit_status, 2);
  EXPECT_NE(alone.run.err.find("the rescan stopped at " + tree.Path("c/d/d")),
            std::string::npos)
      << alone.run.err;
  EXPECT_EQ(alone.index, "\\\r\n");
  ExpectSameRescan(alone, limited(8));
}

// A directory whose listing the disk cannot give (a damaged block) is left
// out with all below it, as the walk alone leaves it out, with the same
// words and the same index, however far the threads read beyond it; the
// rest of the drive is indexed, and the status says what it misses. One
// that holds no subdirectory is not listed, as its link count tells: its
// damaged block is never read, and it keeps its line.
TEST(ReadAheadTest, ADirectoryTheDiskCannotReadIsLeftOutByEveryWalk) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to mount a disk image";
  TempTree tree;
  tree.WriteFile("bin/jev.exe", "");
  tree.MakeDirs("c");
  std::string image = tree.Path("disk.img");
  std::string make = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" +
                     image + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot make an ext4 image";
  // The leaf's block is damaged too where the host tells it without a
  // listing, which the readdir build's host does not.
  std::vector<const char*> damaged = {"/broken"};
  {
    Mounted disk("-o loop '" + image + "'", tree.Path("c"));
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a disk image";
    tree.MakeDirs("c/early/inner");
    tree.MakeDirs("c/broken/never");
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 8; ++j)
        tree.MakeDirs("c/late" + std::to_string(i) + "/n" + std::to_string(j) +
                      "/leaf");
    tree.WriteFile("c/vud.dat", "\\\r\n\\old\r\n");
    TestHost host;
    HostError error;
    std::unique_ptr<HostDir> leaf =
        host.OpenDirectory(tree.Path("c/late0/n0/leaf"), &error);
    ASSERT_NE(leaf, nullptr) << error.reason;
    if (host.HoldsNoSubdirectory(leaf.get()))
      damaged.push_back("/late0/n0/leaf");
  }
  for (const char* path : damaged) {
    std::string zap = std::string("debugfs -w -R 'zap_block -f ") + path +
                      " -p 0x55 0' '" + image + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(zap.c_str()), 0);
  }
  Mounted disk("-o loop '" + image + "'", tree.Path("c"));
  ASSERT_TRUE(disk.mounted());
  Rescan alone = RunRescan(tree, RescanCommand(tree, 1, false));
  EXPECT_EQ(alone.run.exit_status, 2);
  EXPECT_TRUE(std::regex_match(
      alone.run.err,
      std::regex("jev\\.exe: cannot read " + tree.Path("c/broken") +
                 ": [^\n;]+; it is left out of the index with all below it\n")))
      << alone.run.err;
  EXPECT_EQ(alone.index.find("broken"), std::string::npos);
  EXPECT_EQ(alone.index.find("\\old"), std::string::npos);
  const std::string first_lines = "\\\r\n\\early\r\n\\early\\inner\r\n";
  EXPECT_EQ(alone.index.compare(0, first_lines.size(), first_lines), 0);
  EXPECT_NE(alone.index.find("\\late39\\n7\\leaf\r\n"), std::string::npos);
  EXPECT_NE(alone.index.find("\\late0\\n0\\leaf\r\n"), std::string::npos);
  const std::string closing =
      "Scan complete, but 1 directory could not be read: it and all below it "
      "are missing.\n";
  EXPECT_EQ(alone.run.out.substr(alone.run.out.size() - closing.size()), closing);
  for (int threads : kThreadCounts) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ExpectSameRescan(alone, RunRescan(tree, RescanCommand(tree, threads, false)));
  }
}

// Directories made, removed, moved out of the drive and back, and swapped
// for links to elsewhere while the threads read ahead: the rescan never
// fails, never leaves the drive, and its index is whole, each line after
// the line of its parent.
TEST(ReadAheadTest, TreeChangingUnderTheWalkNeverLeadsOutOfIt) {
  TempTree tree;
  tree.WriteFile("bin/jev.exe", "");
  tree.MakeDirs("outside/secret/deeper");
  tree.MakeDirs("outside/never-inside");
  for (int i = 0; i < 3000; ++i)
    tree.MakeDirs("c/top" + std::to_string(i % 10) + "/mid" +
                  std::to_string(i % 70) + "/leaf" + std::to_string(i));
  std::atomic<bool> done{false};
  std::thread changer([&] {
    std::mt19937 random(7);
    std::error_code ignored;
    for (int i = 0; !done; ++i) {
      std::string mid = "c/top" + std::to_string(random() % 10) + "/mid" +
                        std::to_string(random() % 70);
      switch (i % 4) {
        case 0:  // a subtree made and removed again
          fs::create_directories(tree.Path(mid + "/new/a/b"), ignored);
          fs::remove_all(tree.Path(mid + "/new"), ignored);
          break;
        case 1:  // out of the drive and back
          fs::rename(tree.Path(mid), tree.Path("outside/away"), ignored);
          fs::rename(tree.Path("outside/away"), tree.Path(mid), ignored);
          break;
        case 2:  // for a while a link to what lies outside
          fs::rename(tree.Path(mid), tree.Path(mid + ".moved"), ignored);
          fs::create_directory_symlink(tree.Path("outside"), tree.Path(mid),
                                       ignored);
          fs::remove(tree.Path(mid), ignored);
          fs::rename(tree.Path(mid + ".moved"), tree.Path(mid), ignored);
          break;
        case 3:  // what lies outside, moved in for a while
          fs::rename(tree.Path("outside/secret"), tree.Path(mid + "/secret"),
                     ignored);
          fs::rename(tree.Path(mid + "/secret"), tree.Path("outside/secret"),
                     ignored);
          break;
      }
    }
  });
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Rescan rescan = RunRescan(tree, RescanCommand(tree, 8, false));
    ASSERT_EQ(rescan.run.signal, 0);
    EXPECT_EQ(rescan.run.exit_status, 0) << rescan.run.err;
    EXPECT_EQ(rescan.run.err, "");
    const std::string& index = rescan.index;
    ASSERT_EQ(index.compare(0, 3, "\\\r\n"), 0);
    ASSERT_EQ(index.compare(index.size() - 2, 2, "\r\n"), 0);
    std::set<std::string> seen = {"\\"};
    for (size_t start = 3; start < index.size();) {
      size_t end = index.find("\r\n", start);
      ASSERT_NE(end, std::string::npos);
      std::string line = index.substr(start, end - start);
      start = end + 2;
      EXPECT_EQ(line.find("never-inside"), std::string::npos) << line;
      ASSERT_EQ(line[0], '\\');
      std::string parent = line.substr(0, line.rfind('\\'));
      if (parent.empty()) parent = "\\";
      EXPECT_EQ(seen.count(parent), 1u) << line << " comes before its parent";
      seen.insert(line);
    }
  }
  done = true;
  changer.join();
}

}  // namespace
}  // namespace vud
