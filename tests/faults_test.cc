// What a real disk brings: interrupted runs, links planted where VUD writes,
// full and read-only file systems, trees that change during the walk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "platform/user_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tree_command.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

const char kHeaderOnly[] = "/* Hoz.CMD */\r\n";
const char kOldIndex[] = "\\\r\n\\old\r\n";

class FaultsTest : public ::testing::Test {
 protected:
  FaultsTest() {
    for (const char* d : {"c", "bin"}) tree_.MakeDirs(d);
    tree_.WriteFile("bin/jev.exe", "");
  }

  // Drive C is the tree's "c", and the program's directory is drive I.
  Command JevCommand(const std::vector<std::string>& args,
                     bool as_other_user = false) {
    return TreeCommand(tree_, JEV_EXE, args,
                       "C=" + tree_.Path("c") + ";I=" + tree_.Path("bin"), "c",
                       {"bin"}, as_other_user);
  }
  ProcessResult Jev(const std::vector<std::string>& args,
                    bool as_other_user = false) {
    return RunProcess(JevCommand(args, as_other_user));
  }

  // Makes `count` directories below c/, spread over a few levels.
  void MakeTree(int count) {
    for (int i = 0; i < count; ++i)
      tree_.MakeDirs("c/top" + std::to_string(i % 20) + "/mid" +
                     std::to_string(i % 97) + "/leaf" + std::to_string(i));
  }

  // The names in a directory of the tree that look like temporary files of
  // a replacement of vud.dat.
  std::vector<std::string> Temporaries(const std::string& relative) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(tree_.Path(relative))) {
      std::string name = entry.path().filename().string();
      if (name.rfind("vud.dat.", 0) == 0 && name != "vud.dat") names.push_back(name);
    }
    return names;
  }

  // Runs `command` until it stops at `point` of the replacement of the file
  // `name` (see VUD_STOP_AT), and kills it there; false when it ended
  // before it came to that point.
  static bool KilledAt(Command command, const std::string& point,
                       const std::string& name) {
    command.environment.push_back("VUD_STOP_AT=" + point + "@" + name);
    RunningProcess run(command);
    if (!run.AwaitStop()) return false;
    run.Signal(SIGKILL);
    return run.Wait().signal == SIGKILL;
  }

  // Mounts a file system of the test's own below the tree, as root only.
  bool Mount(const std::string& options, const std::string& relative) {
    tree_.MakeDirs(relative);
    std::string command = "mount " + options + " " + tree_.Path(relative) +
                          " 2>/dev/null";
    if (!RunningAsRoot() || std::system(command.c_str()) != 0) return false;
    mounts_.push_back(tree_.Path(relative));
    return true;
  }
  ~FaultsTest() override {
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
      std::system(("umount " + *it).c_str());
  }

  TempTree tree_;
  std::vector<std::string> mounts_;
};

// The points of a replacement of the index where a test stops the rescan:
// the temporary file made, its first write (the text goes 64 KiB at a time,
// so the walk is under way), its second (the last, at the end of the walk),
// before it is synced, before it is renamed, after it is renamed; and
// whether the new index has then taken the old one's place.
struct KillPoint {
  const char* name;
  bool replaced;
};
const KillPoint kKillPoints[] = {{"made", false},   {"write1", false},
                                 {"write2", false}, {"sync", false},
                                 {"rename", false}, {"renamed", true}};

// A kill at any point of the rescan leaves the old index whole until the
// new one takes its name, and then the new one whole.
TEST_F(FaultsTest, KilledRescanLeavesTheOldIndexOrTheNewOneComplete) {
  MakeTree(3000);
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  const std::string complete = tree_.ReadFile("c/vud.dat");
  ASSERT_GT(complete.size(), 64u * 1024) << "no write during the walk";
  ASSERT_LT(complete.size(), 128u * 1024) << "more than two writes";
  for (const KillPoint& point : kKillPoints) {
    SCOPED_TRACE(point.name);
    tree_.WriteFile("c/vud.dat", kOldIndex);
    ASSERT_TRUE(KilledAt(JevCommand({"/rescan"}), point.name, "vud.dat"));
    EXPECT_EQ(tree_.ReadFile("c/vud.dat"), point.replaced ? complete : kOldIndex);
  }
  // The next rescan leaves no temporary file behind, whatever the kills left.
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), complete);
  for (const fs::directory_entry& entry : fs::directory_iterator(tree_.Path("c")))
    EXPECT_FALSE(entry.is_regular_file() &&
                 entry.path().filename() != "vud.dat" &&
                 entry.path().filename() != "hoz.cmd")
        << entry.path();
}

// A drive whose root refuses the user a new file, though its old index
// there may be written: the user's own index is replaced whole in their
// state directory, and no kill at any point of the rescan leaves it torn
// or touches the file in the root. As root the rescan runs as another
// user; otherwise the root is the user's own, made read-only.
TEST_F(FaultsTest, KilledRescanOfARootThatRefusesNewFilesNeverTearsAnIndex) {
  const int user = RunningAsRoot() ? 65534 : -1;
  MakeTree(3000);
  tree_.MakeDirs("home");
  tree_.WriteFile("c/vud.dat", kOldIndex);
  if (user >= 0) {
    ASSERT_EQ(chown(tree_.Path("c/vud.dat").c_str(), user, user), 0);
    ASSERT_EQ(chown(tree_.Path("home").c_str(), user, user), 0);
    ASSERT_EQ(chown(tree_.Path("bin").c_str(), user, user), 0);
  } else {
    fs::permissions(tree_.Path("c"), fs::perms(0555));
  }
  Command command = JevCommand({"/rescan"});
  command.as_user = user;
  command.environment.push_back("XDG_STATE_HOME=" + tree_.Path("home"));
  const std::string name = UserIndexName(tree_.Path("c"));
  const std::string copy = "home/vud/" + name;
  ProcessResult full = RunProcess(command);
  ASSERT_EQ(full.exit_status, 0) << full.err;
  const std::string complete = tree_.ReadFile(copy);
  ASSERT_GT(complete.size(), 64u * 1024) << "no write during the walk";
  ASSERT_LT(complete.size(), 128u * 1024) << "more than two writes";

  // Killed with no copy yet, and killed over an old copy.
  for (const char* before : {"<missing>", kOldIndex}) {
    for (const KillPoint& point : kKillPoints) {
      SCOPED_TRACE(std::string(point.name) + " over " + before);
      fs::remove(tree_.Path(copy));
      if (before == kOldIndex) tree_.WriteFile(copy, kOldIndex);
      if (before == kOldIndex && user >= 0) {
        ASSERT_EQ(chown(tree_.Path(copy).c_str(), user, user), 0);
      }
      ASSERT_TRUE(KilledAt(command, point.name, name));
      EXPECT_EQ(tree_.ReadFile(copy), point.replaced ? complete : before);
      EXPECT_EQ(tree_.ReadFile("c/vud.dat"), kOldIndex);
    }
  }
  // The next rescan leaves nothing of the killed ones behind.
  ASSERT_EQ(RunProcess(command).exit_status, 0);
  EXPECT_EQ(tree_.ReadFile(copy), complete);
  std::set<std::string> kept;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree_.Path("home/vud")))
    kept.insert(entry.path().filename().string());
  EXPECT_EQ(kept, (std::set<std::string>{name}));
  if (user < 0) fs::permissions(tree_.Path("c"), fs::perms(0755));
}

// A rescan killed while it writes leaves its temporary file; the next
// replacement of that file removes it. A file that the program did not
// make stays, however it is named, and so does the live file of a run that
// is still writing (see the concurrent rescans below).
TEST_F(FaultsTest, CleanUpRemovesOnlyWhatKilledRunsLeft) {
  MakeTree(500);
  ASSERT_TRUE(KilledAt(JevCommand({"/rescan"}), "made", "vud.dat"));
  std::vector<std::string> left = Temporaries("c");
  ASSERT_EQ(left.size(), 1u);
  const char* const theirs[] = {"c/vud.dat.tmp12345", "c/vud.dat.tmp1",
                                "c/vud.dat.new4711", "bin/vud.env.tmp777"};
  for (const char* file : theirs) tree_.WriteFile(file, "mine\n");
  tree_.MakeDirs("c/top0/target");
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  EXPECT_FALSE(tree_.Exists("c/" + left[0]));
  // What a jump killed while it wrote its script leaves: the jumps leave it
  // to the next reset, here that of the settings.
  tree_.WriteFile("bin/killed", kHeaderOnly);
  struct stat st;
  ASSERT_EQ(stat(tree_.Path("bin/killed").c_str(), &st), 0);
  const std::string script_left = "bin/hoz.cmd.tmp" + std::to_string(st.st_ino);
  fs::rename(tree_.Path("bin/killed"), tree_.Path(script_left));
  ASSERT_EQ(Jev({"target"}).exit_status, 0);
  EXPECT_TRUE(tree_.Exists(script_left));
  EXPECT_EQ(Jev({"/include:c"}).exit_status, 0);
  EXPECT_FALSE(tree_.Exists(script_left));
  EXPECT_EQ(tree_.ReadFile("bin/vud.env"), "VUD Search Path=C\r\n");
  for (const char* file : theirs) EXPECT_EQ(tree_.ReadFile(file), "mine\n");
  EXPECT_EQ(Temporaries("c").size(), 3u);  // theirs only
}

// Two rescans of one drive at once each write a whole index of their own,
// and the last to finish puts its own in place.
TEST_F(FaultsTest, ConcurrentRescansOfOneDriveBothSucceed) {
  MakeTree(300);
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  const std::string complete = tree_.ReadFile("c/vud.dat");
  for (int pair = 0; pair < 30; ++pair) {
    ProcessResult runs[2];
    std::thread other([&] { runs[1] = Jev({"/rescan"}); });
    runs[0] = Jev({"/rescan"});
    other.join();
    for (const ProcessResult& run : runs) {
      ASSERT_EQ(run.exit_status, 0) << "pair " << pair << ": " << run.err;
      ASSERT_EQ(run.err, "");
    }
    ASSERT_EQ(tree_.ReadFile("c/vud.dat"), complete) << "pair " << pair;
  }
  EXPECT_TRUE(Temporaries("c").empty());
}

// A run as root keeps the owner, the group and the mode of a user's files
// that it replaces, so that the user's own later runs can replace them.
TEST_F(FaultsTest, ReplacedFilesKeepTheirOwnerGroupAndMode) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to own files of another";
  const uid_t user = 65534;
  const char* const files[] = {"c/vud.dat", "bin/vud.env", "bin/hoz.cmd"};
  tree_.WriteFile("c/vud.dat", kOldIndex);
  tree_.WriteFile("bin/vud.env", "VUD Search Path=D\r\n");
  tree_.WriteFile("bin/hoz.cmd", kHeaderOnly);
  for (const char* file : {"c", "bin"})
    ASSERT_EQ(chown(tree_.Path(file).c_str(), user, user), 0) << file;
  for (const char* file : files)
    ASSERT_EQ(chown(tree_.Path(file).c_str(), user, user), 0) << file;
  fs::permissions(tree_.Path("c/vud.dat"), fs::perms(0640));
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  ASSERT_EQ(Jev({"/include:c"}).exit_status, 0);
  for (const char* file : files) {
    struct stat st;
    ASSERT_EQ(stat(tree_.Path(file).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user) << file;
    EXPECT_EQ(st.st_gid, user) << file;
  }
  EXPECT_EQ(fs::status(tree_.Path("c/vud.dat")).permissions(), fs::perms(0640));
  tree_.MakeDirs("c/later");
  ProcessResult later = Jev({"/rescan"}, true);
  EXPECT_EQ(later.exit_status, 0) << later.err;
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), "\\\r\n\\later\r\n");
}

// The signals with which a user ends a run remove the temporary file, and
// the run ends as the signal ends it; one that the run was told to ignore
// stays ignored.
TEST_F(FaultsTest, EndingSignalsRemoveTheTemporaryFile) {
  MakeTree(500);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    tree_.WriteFile("c/vud.dat", kOldIndex);
    Command command = JevCommand({});
    // A quit leaves no core file behind either.
    command.argv = {"/bin/sh", "-c", "ulimit -c 0; exec \"$0\" /rescan", JEV_EXE};
    command.environment.push_back("VUD_STOP_AT=write1@vud.dat");
    RunningProcess run(command);
    ASSERT_TRUE(run.AwaitStop()) << "the rescan made no file";
    run.Signal(signal_number);  // it comes once the run goes on
    run.Signal(SIGCONT);
    ProcessResult ended = run.Wait();
    EXPECT_EQ(ended.signal, signal_number);
    EXPECT_TRUE(Temporaries("c").empty());
    EXPECT_EQ(tree_.ReadFile("c/vud.dat"), kOldIndex);
  }
  Command ignoring = JevCommand({});
  ignoring.argv = {"/bin/sh", "-c", "trap '' HUP; exec \"$0\" /rescan", JEV_EXE};
  ignoring.environment.push_back("VUD_STOP_AT=write1@vud.dat");
  RunningProcess run(ignoring);
  ASSERT_TRUE(run.AwaitStop());
  run.Signal(SIGHUP);
  run.Signal(SIGCONT);
  EXPECT_EQ(run.Wait().exit_status, 0);
  EXPECT_NE(tree_.ReadFile("c/vud.dat"), kOldIndex);
  EXPECT_TRUE(Temporaries("c").empty());
}

TEST_F(FaultsTest, ReadOnlyIndexOrRootKeepsTheOldIndex) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  tree_.WriteFile("c/vud.dat", kOldIndex);
  fs::permissions(tree_.Path("c"), fs::perms::all);
  ASSERT_EQ(chown(tree_.Path("bin").c_str(), 65534, 65534), 0);
  fs::permissions(tree_.Path("c/vud.dat"), fs::perms::owner_read |
                                               fs::perms::others_read);
  ProcessResult run = Jev({"/rescan"}, true);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "jev.exe: cannot write " + tree_.Path("c/vud.dat") +
                         ": Permission denied\n");
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), kOldIndex);
}

// Where the directory refuses a new file but the file itself may be
// written, the settings and the script are written in place, as a plain
// truncate and write would: only a plain file of one name, no link. An
// index is never written in place: the user's own is made instead.
TEST_F(FaultsTest, FileInADirectoryThatRefusesNewFilesIsWrittenInPlace) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  const uid_t user = 65534;
  tree_.MakeDirs("c/new");
  tree_.MakeDirs("home");
  tree_.WriteFile("c/vud.dat", kOldIndex);
  tree_.WriteFile("bin/vud.env", "VUD Search Path=D\r\n");
  tree_.WriteFile("bin/hoz.cmd", kHeaderOnly);
  for (const char* file : {"c/vud.dat", "bin/vud.env", "bin/hoz.cmd", "home"})
    ASSERT_EQ(chown(tree_.Path(file).c_str(), user, user), 0) << file;
  auto jev = [&](const std::vector<std::string>& args) {
    Command command = JevCommand(args, true);
    command.environment.push_back("XDG_STATE_HOME=" + tree_.Path("home"));
    return RunProcess(command);
  };

  ProcessResult rescan = jev({"/rescan"});
  EXPECT_EQ(rescan.exit_status, 0) << rescan.err;
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), kOldIndex);
  EXPECT_EQ(tree_.ReadFile("home/vud/" + UserIndexName(tree_.Path("c"))),
            "\\\r\n\\new\r\n");
  struct stat before;
  ASSERT_EQ(stat(tree_.Path("bin/vud.env").c_str(), &before), 0);
  ProcessResult include = jev({"/include:ce"});
  EXPECT_EQ(include.exit_status, 0) << include.err;
  EXPECT_EQ(tree_.ReadFile("bin/vud.env"), "VUD Search Path=CE\r\n");
  struct stat after;
  ASSERT_EQ(stat(tree_.Path("bin/vud.env").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A file with a second name is no file of its own to overwrite.
  fs::create_hard_link(tree_.Path("bin/vud.env"), tree_.Path("c/other-name"));
  ProcessResult linked = jev({"/include:i"});
  EXPECT_EQ(linked.exit_status, 2);
  EXPECT_EQ(linked.err, "jev.exe: cannot write " + tree_.Path("bin/vud.env") +
                            ": Permission denied\n");
  EXPECT_EQ(tree_.ReadFile("bin/vud.env"), "VUD Search Path=CE\r\n");
  for (const char* dir : {"c", "bin", "home/vud"})
    for (const fs::directory_entry& entry : fs::directory_iterator(tree_.Path(dir)))
      EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
}

TEST_F(FaultsTest, NothingIsWrittenThroughASymbolicLink) {
  tree_.WriteFile("victim", "precious\n");
  struct {
    const char* link;
    std::vector<std::string> args;
    int status;
    const char* why;
  } cases[] = {
      // A link to a file that is no script is passed over as such a file.
      {"bin/hoz.cmd", {"/warranty"}, 2,
       "it is no hand-off script, and it stays as it is"},
      {"bin/vud.env", {"/include:c"}, 2,
       "is a symbolic link, which is never written through"},
      {"c/vud.dat", {"/rescan"}, 2,
       "is a symbolic link, which is never written through"},
      // A reset passes over a link in the current directory, which is no
      // hand-off script, for the script beside jev.exe.
      {"c/hoz.cmd", {}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    fs::create_symlink(tree_.Path("victim"), tree_.Path(c.link));
    ProcessResult run = Jev(c.args);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.err, c.why == nullptr ? ""
                                        : "jev.exe: cannot write " +
                                              tree_.Path(c.link) + ": " +
                                              c.why + "\n");
    EXPECT_EQ(tree_.ReadFile("victim"), "precious\n");
    EXPECT_TRUE(fs::is_symlink(tree_.Path(c.link)));
    fs::remove(tree_.Path(c.link));
  }
  // A dangling link is no script; where the script must go, it blocks it.
  fs::create_symlink(tree_.Path("nowhere"), tree_.Path("c/hoz.cmd"));
  tree_.WriteFile("c/jev.exe", "");
  fs::remove(tree_.Path("bin/hoz.cmd"));
  ProcessResult blocked = Jev({"/license"});
  EXPECT_EQ(blocked.exit_status, 2);
  EXPECT_EQ(blocked.err, "jev.exe: cannot write " + tree_.Path("c/hoz.cmd") +
                             ": is a symbolic link, which is never written "
                             "through\n");
  EXPECT_FALSE(tree_.Exists("nowhere"));
}

TEST_F(FaultsTest, FullDiskKeepsTheOldFilesAndGivesStatusTwo) {
  if (!Mount("-t tmpfs -o size=64k,mode=755 vud-full", "small"))
    GTEST_SKIP() << "needs root and a tmpfs";
  // Drive S is the small file system: its tree needs a larger index than
  // fits, and its install directory holds the settings.
  for (int i = 0; i < 400; ++i)
    tree_.MakeDirs("small/" + std::string(60, 'd') + std::to_string(i));
  tree_.WriteFile("small/vud.dat", kOldIndex);
  tree_.WriteFile("small/jev.exe", "");
  tree_.WriteFile("small/vud.env", "VUD Search Path=C\r\n");
  tree_.WriteFile("small/hoz.cmd", kHeaderOnly);
  std::string filler(40 * 1024, 'x');
  tree_.WriteFile("small/filler", filler);

  Command command = JevCommand({"/rescan:s"});
  command.environment[0] += ";S=" + tree_.Path("small");
  command.environment[1] = "PATH=" + tree_.Path("small");
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(tree_.ReadFile("small/vud.dat"), kOldIndex);
  const std::string full = ": No space left on device\n";
  EXPECT_EQ(run.err, "jev.exe: cannot write " + tree_.Path("small/vud.dat") + full);

  command.argv = {JEV_EXE, "/include:s"};
  tree_.WriteFile("small/filler", filler + std::string(12 * 1024, 'x'));
  run = RunProcess(command);
  EXPECT_EQ(tree_.ReadFile("small/vud.env"), "VUD Search Path=C\r\n");
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.err, "jev.exe: cannot write " + tree_.Path("small/hoz.cmd") +
                         full + "jev.exe: cannot write " +
                         tree_.Path("small/vud.env") + full);
}

TEST_F(FaultsTest, ConsoleThatCannotBeWrittenGivesStatusTwo) {
  tree_.MakeDirs("c/real");
  for (std::vector<std::string> args :
       {std::vector<std::string>{"/warranty"}, {"/rescan"}}) {
    std::string shell = "exec '" + std::string(JEV_EXE) + "' " + args[0] +
                        " >/dev/full";
    Command command = JevCommand({});
    command.argv = {"/bin/sh", "-c", shell};
    ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exit_status, 2) << args[0];
    EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
  }
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), "\\\r\n\\real\r\n");  // still written
}

// A console that its reader closes (a pipe into head) while the rescan
// still shows its progress: the walk goes on, the index is replaced, and
// the status says that the console lost what was written to it.
TEST_F(FaultsTest, ConsoleClosedDuringTheRescanLosesNoWalk) {
  MakeTree(2000);  // far more progress than a pipe holds
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  const std::string complete = tree_.ReadFile("c/vud.dat");
  for (const char* program : {JEV_EXE, VUD_HANDOFF}) {
    tree_.WriteFile("c/vud.dat", kOldIndex);
    const bool jev = std::string(program) == JEV_EXE;
    Command command = JevCommand({});
    command.argv = {"/bin/bash", "-c",
                    std::string("\"$0\" ") + (jev ? "" : "go -- ") +
                        "/rescan | head -c 100 >/dev/null; "
                        "echo \"${PIPESTATUS[0]}\"",
                    program};
    ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.out, jev ? "2\n" : "3\n") << program;
    EXPECT_NE(run.err.find("cannot write to standard output"), std::string::npos)
        << run.err;
    EXPECT_EQ(tree_.ReadFile("c/vud.dat"), complete) << program;
  }
}

TEST_F(FaultsTest, InstallDirectoryOnAReadOnlyMount) {
  tree_.WriteFile("ro/jev.exe", "");
  tree_.WriteFile("ro/vud.env", "VUD Search Path=D\r\n");
  tree_.WriteFile("ro/hoz.cmd", kHeaderOnly);
  if (!Mount("--bind " + tree_.Path("ro"), "ro") ||
      std::system(("mount -o remount,ro,bind " + tree_.Path("ro")).c_str()) != 0)
    GTEST_SKIP() << "needs root to mount";
  Command command = JevCommand({"/include:c"});
  command.environment[1] = "PATH=" + tree_.Path("ro");
  command.environment[0] += ";R=" + tree_.Path("ro");
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(tree_.ReadFile("ro/vud.env"), "VUD Search Path=D\r\n");
  const std::string read_only = ": Read-only file system\n";
  EXPECT_EQ(run.err,  // the script, tried twice, is named once
            "jev.exe: cannot write " + tree_.Path("ro/hoz.cmd") + read_only +
                "jev.exe: cannot write " + tree_.Path("ro/vud.env") + read_only);
  command.argv = {JEV_EXE};
  run = RunProcess(command);
  EXPECT_EQ(run.exit_status, 2);  // the reset fails too
  EXPECT_EQ(run.err, "jev.exe: cannot write " + tree_.Path("ro/hoz.cmd") + read_only);
}

TEST_F(FaultsTest, NamesOfEveryByteTheHostAllows) {
  std::set<std::string> expected;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte == '/') continue;
    std::string name = "n" + std::string(1, static_cast<char>(byte));
    tree_.MakeDirs("c/" + name);
    // Not in the program's form: a separator, a line end, or "n:", which
    // reads as drive N.
    if (byte == '\\' || byte == '\r' || byte == '\n' || byte == ':') continue;
    std::string folded = name;
    if (byte >= 'A' && byte <= 'Z') folded[1] = static_cast<char>(byte + 32);
    expected.insert("\\" + folded);
  }
  tree_.MakeDirs("c/x:drive-like");
  ASSERT_EQ(Jev({"/rescan"}).exit_status, 0);
  std::string index = tree_.ReadFile("c/vud.dat");
  std::set<std::string> lines;
  for (size_t start = 0; start < index.size();) {
    size_t end = index.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.insert(index.substr(start, end - start));
    start = end + 2;
  }
  lines.erase("\\");
  // "n" with a capital and with its small letter fold to one line.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(index.find("x:drive"), std::string::npos) << "a name read as a drive";
}

// Every reader of the index, run again and again while another process
// cuts it short and writes it anew in place, as fast as it can: each run
// ends by itself, with a hit, a miss or a refusal, and never by a signal.
TEST_F(FaultsTest, IndexCutShortOrRewrittenWhileReadKillsNoReader) {
  for (const char* program : {JEV_EXE, VUD_HANDOFF})
    fs::copy_file(program, tree_.Path("bin") / fs::path(program).filename(),
                  fs::copy_options::overwrite_existing);
  tree_.MakeDirs("c/work/needle7");
  // Long lines, so that the index is large and its lines few.
  std::string index = "\\\r\n";
  for (int i = 0; index.size() < 256 * 1024; ++i)
    index += "\\work\\" + std::string(200, 'w') + "needle" +
             std::to_string(i) + "\r\n";
  index += "\\work\\needle7\r\n";
  tree_.WriteFile("c/vud.dat", index);
  std::atomic<bool> done{false};
  std::thread changer([&] {
    const std::string path = tree_.Path("c/vud.dat");
    for (int i = 0; !done; ++i) {
      int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
      if (fd < 0) continue;
      const size_t size = i % 2 == 0 ? index.size() : index.size() / 3;
      if (write(fd, index.data(), size) < 0) {
      }
      close(fd);
    }
  });
  const std::string vud_handoff = tree_.Path("bin/vud-handoff");
  const std::vector<std::vector<std::string>> readers = {
      {tree_.Path("bin/jev.exe"), "needle"},
      {vud_handoff, "go", "--", "needle"},
      {vud_handoff, "complete", "needle"},
      {vud_handoff, "pick", "--filter", "", "needle"}};
  for (int round = 0; round < 400; ++round) {
    Command command = JevCommand({});
    command.argv = readers[round % readers.size()];
    ProcessResult run = RunProcess(command);
    ASSERT_EQ(run.signal, 0) << "round " << round << ": " << command.argv[0]
                             << " " << command.argv[1] << "\n" << run.err;
    ASSERT_TRUE(run.exit_status >= 0 && run.exit_status <= 3)
        << "round " << round << ": " << run.exit_status << "\n" << run.err;
  }
  done = true;
  changer.join();
}

TEST(FaultsWideTest, DirectoryOfAHundredThousandSubdirectories) {
  // In memory where the host has it: a hundred thousand directories are made
  // and removed there in a fraction of the time a disk takes.
  std::error_code no_memory_file_system;
  TempTree tree(fs::is_directory("/dev/shm", no_memory_file_system) ? "/dev/shm"
                                                                    : "");
  for (int i = 0; i < 100000; ++i)
    fs::create_directory(tree.Path("d" + std::to_string(i)));
  Command command;
  command.argv = {JEV_EXE, "/rescan"};
  command.working_directory = tree.root();
  command.environment = {"VUD_DRIVES=C=" + tree.root(), "PATH="};
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(run.exit_status, 0);
  std::string index = tree.ReadFile("vud.dat");
  EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 100001);
  EXPECT_NE(index.find("\r\n\\d99999\r\n"), std::string::npos);
}

// The walk holds each level open, so a directory renamed or removed under it
// can only drop out of the index; it never leads elsewhere or above the root.
TEST_F(FaultsTest, TreeChangingDuringTheWalkNeverLeadsOutOfIt) {
  MakeTree(4000);
  tree_.MakeDirs("outside/never");
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; !done; ++i) {
      std::error_code ignored;
      std::string a = tree_.Path("c/top" + std::to_string(i % 20));
      fs::rename(a, a + "x", ignored);
      fs::rename(a + "x", a, ignored);
      fs::rename(tree_.Path("c/top3/mid3"), tree_.Path("c/top4/mid3b"), ignored);
      fs::rename(tree_.Path("c/top4/mid3b"), tree_.Path("c/top3/mid3"), ignored);
    }
  });
  for (int round = 0; round < 5; ++round) {
    ProcessResult run = Jev({"/rescan"});
    EXPECT_EQ(run.exit_status, 0);
    std::string index = tree_.ReadFile("c/vud.dat");
    EXPECT_EQ(index.find("never"), std::string::npos);
    EXPECT_EQ(index.find("outside"), std::string::npos);
    EXPECT_EQ(index.compare(0, 3, "\\\r\n"), 0);
  }
  done = true;
  mover.join();
}

// The drive's directory removed while the walk is under way, its temporary
// index with it: the walk goes on over what it holds open, and the index,
// whose name is gone, is not written, which the run says.
TEST_F(FaultsTest, DriveWhoseDirectoryVanishesDuringTheRescan) {
  MakeTree(3000);
  Command command = JevCommand({"/rescan"});
  command.environment.push_back("VUD_STOP_AT=write1@vud.dat");
  RunningProcess run(command, tree_.Path("err"));
  ASSERT_TRUE(run.AwaitStop());
  fs::remove_all(tree_.Path("c"));
  run.Signal(SIGCONT);
  EXPECT_EQ(run.Wait().exit_status, 2);
  EXPECT_EQ(tree_.ReadFile("err"), "jev.exe: cannot write " +
                                       tree_.Path("c/vud.dat") +
                                       ": No such file or directory\n");
  EXPECT_FALSE(tree_.Exists("c"));
}

}  // namespace
}  // namespace vud
