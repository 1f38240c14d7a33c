// The rescan of the real jev.exe over drives in a temporary tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include "platform/user_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tree_command.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

const char kScanning[] =
    "\nScanning disk, this may take a moment, please wait.\n\n";
const std::string kBlank(79, ' ');

std::string Fold(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The index that a rescan of `dir` must give: its subdirectories by name,
// A to Z read as a to z and then byte by byte, depth first, leaving out
// what the program cannot reach or write and every path longer than 255
// characters.
void AddExpectedLines(const fs::path& dir, const std::string& below,
                      std::string* index) {
  std::set<std::pair<std::string, std::string>> by_name;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.is_symlink() || !entry.is_directory() || name[0] == '.' ||
        name.find_first_of("\\\r\n") != std::string::npos)
      continue;
    by_name.insert({Fold(name), name});
  }
  for (const auto& [folded, name] : by_name) {
    std::string path = below + "\\" + folded;
    if (path.size() > 256) continue;
    *index += path + "\r\n";
    AddExpectedLines(dir / name, path, index);
  }
}

std::string ExpectedIndex(const std::string& root) {
  std::string index = "\\\r\n";
  AddExpectedLines(root, "", &index);
  return index;
}

// What the console shows while a drive whose index is `index` is scanned.
std::string ExpectedConsole(char letter, const std::string& index) {
  std::string console = kScanning;
  for (size_t start = 0; start < index.size();) {
    size_t end = index.find("\r\n", start);
    std::string path = index.substr(start + 1, end - start - 1);
    console += kBlank + "\r" + letter + ":\\" + path.substr(0, 76) + "\r";
    start = end + 2;
  }
  return console + kBlank + "\rScan complete.\n";
}

class RescanTest : public ::testing::Test {
 protected:
  RescanTest() {
    for (const char* d : {"c", "d", "e", "bin"}) tree_.MakeDirs(d);
    tree_.WriteFile("bin/jev.exe", "");
    drives_ = "C=" + tree_.Path("c") + ";D=" + tree_.Path("d") +
              ";E=" + tree_.Path("e") + ";I=" + tree_.Path("bin") +
              ";F=" + tree_.Path("missing");
  }

  ProcessResult Jev(const std::vector<std::string>& args,
                    bool as_other_user = false) {
    return RunProcess(
        TreeCommand(tree_, JEV_EXE, args, drives_, "c", {"bin"}, as_other_user));
  }

  TempTree tree_;
  std::string drives_;
};

TEST_F(RescanTest, IndexListsEveryReachableDirectoryFoldedInNameOrder) {
  for (const char* d :
       {"Zoo", "DATA", "beta", "Apps/Games", "Apps/Editor/Macros",
        "caf\xc3\xa9 Bar/Sub", ".config/inner", "a\\b", "car\rriage",
        "line\nfeed/below"})
    tree_.MakeDirs(std::string("c/") + d);
  tree_.WriteFile("c/Apps/readme.txt", "");
  fs::create_directory_symlink(tree_.Path("c/Apps"), tree_.Path("c/Link"));
  tree_.WriteFile("c/vud.dat", "\\stale\r\n\\lines\r\n");

  ProcessResult run = Jev({"/rescan"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  std::string index = tree_.ReadFile("c/vud.dat");
  EXPECT_EQ(index, ExpectedIndex(tree_.Path("c")));
  EXPECT_EQ(run.out, ExpectedConsole('C', index));
  EXPECT_EQ(index,
            "\\\r\n\\apps\r\n\\apps\\editor\r\n\\apps\\editor\\macros\r\n"
            "\\apps\\games\r\n\\beta\r\n\\caf\xc3\xa9 bar\r\n"
            "\\caf\xc3\xa9 bar\\sub\r\n\\data\r\n\\zoo\r\n");

  EXPECT_EQ(Jev({"/RESCAN"}).exit_status, 0);  // the same tree, the same bytes
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), index);
  fs::remove_all(tree_.Path("c/DATA"));
  Jev({"/rescan"});
  EXPECT_EQ(tree_.ReadFile("c/vud.dat").find("\\data"), std::string::npos);
}

// Listings longer than one read of the host, read ahead by threads or by
// the walk alone, come in name order all the same.
TEST_F(RescanTest, LongListingsAreInNameOrderWithAndWithoutThreads) {
  for (int i = 1500; i > 0; --i) {
    const std::string name = std::string(i % 2 == 0 ? "W" : "w") +
                             std::string(40, 'x') + std::to_string(i);
    tree_.MakeDirs("c/wide/" + name + (i % 100 == 0 ? "/Sub/sub" : ""));
  }
  const std::string expected = ExpectedIndex(tree_.Path("c"));
  for (const char* threads : {"1", "8"}) {
    Command command = TreeCommand(tree_, JEV_EXE, {"/rescan"}, drives_, "c",
                                  {"bin"}, false);
    command.environment.push_back(std::string("VUD_SCAN_THREADS=") + threads);
    ASSERT_EQ(RunProcess(command).exit_status, 0);
    EXPECT_TRUE(tree_.ReadFile("c/vud.dat") == expected) << threads;
  }
}

TEST_F(RescanTest, ConsoleShowsAtMost76CharactersOfAPath) {
  tree_.MakeDirs("c/Short/" + std::string(90, 'N'));
  ProcessResult run = Jev({"/rescan"});
  std::string index = tree_.ReadFile("c/vud.dat");
  EXPECT_NE(index.find("\\short\\" + std::string(90, 'n') + "\r\n"),
            std::string::npos);
  EXPECT_EQ(run.out, ExpectedConsole('C', index));
  EXPECT_NE(run.out.find("C:\\short\\" + std::string(70, 'n') + "\r"),
            std::string::npos);
}

TEST_F(RescanTest, PathsOfMoreThan255CharactersAreLeftOutWithTheirSubtrees) {
  const std::string a(127, 'a'), b(127, 'b'), x(127, 'x'), y(128, 'y');
  tree_.MakeDirs("c/" + a + "/" + b);       // 255 characters: listed
  tree_.MakeDirs("c/" + a + "/" + b + "/z");  // 257: not
  tree_.MakeDirs("c/" + x + "/" + y + "/z");  // 256: neither it nor below
  tree_.MakeDirs("c/" + x + "/w");
  tree_.MakeDirs("c/after");
  ProcessResult run = Jev({"/rescan"});
  EXPECT_EQ(run.exit_status, 0);
  std::string index = tree_.ReadFile("c/vud.dat");
  EXPECT_EQ(index, ExpectedIndex(tree_.Path("c")));
  EXPECT_NE(index.find("\\" + a + "\\" + b + "\r\n"), std::string::npos);
  EXPECT_EQ(index.find(y), std::string::npos);
  EXPECT_NE(index.find("\\" + x + "\\w\r\n"), std::string::npos);
  EXPECT_NE(index.find("\\after\r\n"), std::string::npos);
  EXPECT_EQ(run.out, ExpectedConsole('C', index));
}

TEST_F(RescanTest, WalkReachesTheDeepestTreeThePathLimitAllows) {
  std::string deep = "c";
  for (int level = 0; level < 130; ++level) deep += "/d";
  tree_.MakeDirs(deep);
  EXPECT_EQ(Jev({"/rescan"}).exit_status, 0);
  std::string index = tree_.ReadFile("c/vud.dat");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1 + 128);
  std::string deepest = "\\d";
  for (int level = 1; level < 128; ++level) deepest += "\\d";
  EXPECT_EQ(deepest.size(), 256u);
  EXPECT_NE(index.find("\r\n" + deepest + "\r\n"), std::string::npos);
}

// The walk holds a descriptor for each level; under a low soft limit it
// raises the limit as far as the hard one lets it.
TEST_F(RescanTest, LowDescriptorLimitsNeverCutTheIndexShort) {
  std::string deep = "c";
  for (int level = 0; level < 130; ++level) deep += "/d";
  tree_.MakeDirs(deep);
  const char kOld[] = "\\\r\n\\old\r\n";
  tree_.WriteFile("c/vud.dat", kOld);
  auto rescan_under = [&](const std::string& limit) {
    Command command = TreeCommand(tree_, JEV_EXE, {}, drives_, "c", {"bin"},
                                  false);
    command.argv = {"/bin/sh", "-c", limit + " && exec \"$0\" /rescan",
                    JEV_EXE};
    return RunProcess(command);
  };
  // A hard limit too low for the walk: the old index stays, and the run
  // says where and why it stopped.
  ProcessResult stopped = rescan_under("ulimit -n 64");
  EXPECT_EQ(stopped.exit_status, 2);
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), kOld);
  EXPECT_TRUE(std::regex_match(
      stopped.err,
      std::regex("jev\\.exe: the rescan stopped at " + tree_.Path("c") +
                 "(/d)+: Too many open files; " + tree_.Path("c") +
                 "/vud\\.dat was left as it was\n")))
      << stopped.err;
  EXPECT_EQ(stopped.out.find("Scan complete."), std::string::npos);

  ProcessResult raised = rescan_under("ulimit -Sn 64");
  EXPECT_EQ(raised.exit_status, 0) << raised.err;
  std::string index = tree_.ReadFile("c/vud.dat");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1 + 128);
}

TEST_F(RescanTest, DrivesAreScannedInLetterOrderAndMissingOnesSkipped) {
  tree_.MakeDirs("d/Only");
  tree_.WriteFile("bin/hoz.cmd", "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\x\"\"\"\r\n");
  // Q is not in the drive table and F's directory is missing.
  ProcessResult run = Jev({"/rescan:fqdc"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, ExpectedConsole('C', tree_.ReadFile("c/vud.dat")) +
                         ExpectedConsole('D', "\\\r\n\\only\r\n"));
  EXPECT_EQ(tree_.ReadFile("d/vud.dat"), "\\\r\n\\only\r\n");
  EXPECT_EQ(tree_.ReadFile("bin/hoz.cmd"), "/* Hoz.CMD */\r\n");
  EXPECT_FALSE(tree_.Exists("missing"));
  // Standard error says, in letter order, what no rescan can mend.
  EXPECT_EQ(run.err,
            "jev.exe: drive F: is not ready: " + tree_.Path("missing") +
                " is missing or no directory, which no rescan changes; map F "
                "to a directory in VUD_DRIVES\n"
                "jev.exe: Q: is no drive, so nothing was rescanned there: map "
                "Q to a directory in VUD_DRIVES (such as "
                "VUD_DRIVES='...;Q=/mnt/disk')\n");
}

TEST_F(RescanTest, EmptyRescanSetPrintsNothingAndOnlyResetsTheScript) {
  tree_.WriteFile("bin/hoz.cmd", "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\x\"\"\"\r\n");
  ProcessResult run = Jev({"/rescan:"});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(tree_.Exists("c/vud.dat"));
  EXPECT_EQ(tree_.ReadFile("bin/hoz.cmd"), "/* Hoz.CMD */\r\n");
}

// A drive whose root refuses the user a new file gets an index of the
// user's own, in their state directory, and its root is left as it was.
TEST_F(RescanTest, UnwritableRootGetsAnIndexOfTheUsersOwn) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  tree_.WriteFile("e/vud.dat", "\\old\r\n");
  tree_.MakeDirs("e/new");
  for (const char* own : {"c", "d", "bin"})
    ASSERT_EQ(chown(tree_.Path(own).c_str(), 65534, 65534), 0);
  ProcessResult run = Jev({"/rescan:edc"}, true);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, ExpectedConsole('C', "\\\r\n") +
                         ExpectedConsole('D', "\\\r\n") +
                         ExpectedConsole('E', "\\\r\n\\new\r\n"));
  EXPECT_EQ(tree_.ReadFile("e/vud.dat"), "\\old\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(tree_.Path("e")),
                          fs::directory_iterator()),
            2);
  EXPECT_EQ(tree_.ReadFile("c/.local/state/vud/" +
                           UserIndexName(tree_.Path("e"))),
            "\\\r\n\\new\r\n");
  EXPECT_FALSE(tree_.Exists("c/.local/state/vud/" +
                            UserIndexName(tree_.Path("d"))));
  EXPECT_EQ(tree_.ReadFile("bin/hoz.cmd"), "/* Hoz.CMD */\r\n");
}

// What the program makes is its user's alone to read; what it replaces
// keeps the mode that it had.
TEST_F(RescanTest, NewFilesAreTheirOwnersAloneAndReplacedOnesKeepTheirMode) {
  tree_.MakeDirs("c/Private/Names");
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  ASSERT_EQ(Jev({"/include:c"}).exit_status, 0);
  auto mode = [&](const char* file) {
    return fs::status(tree_.Path(file)).permissions();
  };
  for (const char* file : {"c/vud.dat", "bin/hoz.cmd", "bin/vud.env"})
    EXPECT_EQ(mode(file), fs::perms(0600)) << file;
  fs::permissions(tree_.Path("c/vud.dat"), fs::perms(0644));
  fs::permissions(tree_.Path("bin/vud.env"), fs::perms(0640));
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  ASSERT_EQ(Jev({"/include:cd"}).exit_status, 0);
  EXPECT_EQ(mode("c/vud.dat"), fs::perms(0644));
  EXPECT_EQ(mode("bin/vud.env"), fs::perms(0640));
}

// An index that another user (root) left in the root of a drive of the
// user's own is replaced by the user's; it stays the user's, in its mode.
TEST_F(RescanTest, AnIndexThatRootLeftInTheUsersOwnRootIsReplaced) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  tree_.WriteFile("c/vud.dat", "\\\r\n\\old\r\n");  // root's, 0644
  fs::permissions(tree_.Path("c/vud.dat"), fs::perms(0644));
  tree_.MakeDirs("c/new");
  for (const char* own : {"c", "bin"})
    ASSERT_EQ(chown(tree_.Path(own).c_str(), 65534, 65534), 0);
  ProcessResult run = Jev({"/rescan"}, true);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), "\\\r\n\\new\r\n");
  struct stat st;
  ASSERT_EQ(stat(tree_.Path("c/vud.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // One that the user made read-only is still theirs to keep.
  fs::permissions(tree_.Path("c/vud.dat"), fs::perms(0444));
  ASSERT_EQ(chown(tree_.Path("c/vud.dat").c_str(), 65534, 65534), 0);
  ProcessResult kept = Jev({"/rescan"}, true);
  EXPECT_EQ(kept.exit_status, 2);
  EXPECT_EQ(kept.err, "jev.exe: cannot write " + tree_.Path("c/vud.dat") +
                          ": Permission denied\n");
}

// The user's own index of a drive gives way to the one in its root once
// the root takes it, so that no older copy hides the newer index.
TEST_F(RescanTest, TheUsersCopyGoesOnceTheRootTakesTheIndex) {
  const bool root = RunningAsRoot();
  tree_.MakeDirs("e/first");
  tree_.MakeDirs("home");
  auto rescan = [&] {
    Command command = TreeCommand(tree_, JEV_EXE, {"/rescan:e"}, drives_, "c",
                                  {"bin"}, root);
    command.environment.push_back("XDG_STATE_HOME=" + tree_.Path("home"));
    return RunProcess(command);
  };
  // As root the rescan runs as another user, whose root E is not; else E is
  // the user's own, made read-only.
  if (root) {
    for (const char* own : {"c", "bin", "home"})
      ASSERT_EQ(chown(tree_.Path(own).c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(tree_.Path("e"), fs::perms(0555));
  }
  const std::string copy = "home/vud/" + UserIndexName(tree_.Path("e"));
  ASSERT_EQ(rescan().exit_status, 0);
  EXPECT_EQ(tree_.ReadFile(copy), "\\\r\n\\first\r\n");
  EXPECT_FALSE(tree_.Exists("e/vud.dat"));
  // The root becomes the user's to write.
  if (root) {
    ASSERT_EQ(chown(tree_.Path("e").c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(tree_.Path("e"), fs::perms(0755));
  }
  tree_.MakeDirs("e/second");
  ASSERT_EQ(rescan().exit_status, 0);
  EXPECT_EQ(tree_.ReadFile("e/vud.dat"), "\\\r\n\\first\r\n\\second\r\n");
  EXPECT_FALSE(tree_.Exists(copy));
}

}  // namespace
}  // namespace vud
