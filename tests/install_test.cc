// VUD installed once for every user of a machine, as the Debian package and
// `make install` into a prefix outside the user's home put it: real users
// (numeric ids, each with a home of their own in the tree) run the real
// programs in bash with the set-up line of the package's README, several at
// once, and root among them; nothing is ever written beside the programs,
// and each user's files and indexes are their own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/user_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

struct User {
  int uid;           // -1: root, the tests' own user
  std::string home;  // below the tree
  std::string drives;
};

// The programs in usr/bin, marked as a shared install; drive Z a tree that
// root owns and nobody else may write.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest() {
    fs::permissions(tree_.root(), fs::perms(0755));
    for (const char* d : {"usr/bin", "usr/share/vud", "z/Projects/Alpha",
                          "z/Docs", "z/Shared/Lib"})
      tree_.MakeDirs(d);
    for (const char* program : {JEV_EXE, VUD_HANDOFF})
      fs::copy_file(program, tree_.Path("usr/bin") / fs::path(program).filename());
    fs::copy_file(SOURCE_DIR "/shell/shared-install",
                  tree_.Path("usr/share/vud/shared-install"));
    // Ids of this run's own, so that runs of other trees never meet them.
    base_uid_ = 40000 + static_cast<int>(getpid() % 10000) * 3;
  }

  // A user with a home of their own holding Work/<Name>Only; drive C is
  // the home, Z the shared tree, and I the programs when `programs_on_a_drive`.
  User MakeUser(int index, const std::string& name, bool programs_on_a_drive) {
    User user;
    user.uid = index < 0 ? -1 : base_uid_ + index;
    user.home = "home-" + name;
    tree_.MakeDirs(user.home + "/Work/" + name + "Only");
    if (user.uid >= 0) GiveTo(user.home, user.uid);
    user.drives = "C=" + tree_.Path(user.home) + ";Z=" + tree_.Path("z") +
                  (programs_on_a_drive ? ";I=" + tree_.Path("usr/bin") : "");
    return user;
  }

  // Makes everything below `relative` the user's.
  void GiveTo(const std::string& relative, int uid) {
    ASSERT_EQ(chown(tree_.Path(relative).c_str(), uid, uid), 0);
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(tree_.Path(relative)))
      ASSERT_EQ(lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }

  // bash with `vud` set up as the README says, in the user's home.
  Command Bash(const User& user, const std::string& commands) {
    Command command;
    command.argv = {"/bin/bash", "--norc", "--noprofile", "-c",
                    "eval \"$(vud-handoff init bash)\"\n" + commands};
    command.working_directory = tree_.Path(user.home);
    command.environment = {"VUD_DRIVES=" + user.drives,
                           "PATH=" + tree_.Path("usr/bin") + ":/usr/bin:/bin",
                           "HOME=" + tree_.Path(user.home)};
    command.as_user = user.uid;
    return command;
  }
  ProcessResult RunBash(const User& user, const std::string& commands) {
    return RunProcess(Bash(user, commands));
  }

  std::string State(const User& user) {
    return user.home + "/.local/state/vud";
  }

  // Every entry below `relative`: its name, type, owner, mode and bytes.
  std::string Sums(const std::string& relative) {
    std::ostringstream sums;
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(tree_.Path(relative))) {
      struct stat st;
      lstat(entry.path().c_str(), &st);
      sums << entry.path().string() << " " << st.st_uid << " " << std::oct
           << st.st_mode << std::dec;
      if (entry.is_regular_file())
        sums << " " << std::hash<std::string>()(
                           tree_.ReadFile(fs::relative(entry.path(), tree_.root())));
      sums << "\n";
    }
    return sums.str();
  }

  // The names in a directory of the tree.
  std::set<std::string> Names(const std::string& relative) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(tree_.Path(relative)))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Each file in the state directory is the user's alone, and so is it.
  void ExpectTheUsersAlone(const User& user) {
    const uid_t owner = user.uid < 0 ? geteuid() : static_cast<uid_t>(user.uid);
    struct stat st;
    ASSERT_EQ(stat(tree_.Path(State(user)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, owner);
    for (const std::string& name : Names(State(user))) {
      ASSERT_EQ(stat(tree_.Path(State(user) + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
      EXPECT_EQ(st.st_uid, owner) << name;
    }
  }

  TempTree tree_;
  int base_uid_;
};

// Standard error without the line that a rescan through the function
// gives for each drive it indexed ("vud-handoff: drive C: (...): 3
// directories indexed in 0.0 s"), whose time varies.
std::string WithoutRescanSummaries(const std::string& err) {
  std::string rest;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const bool summary = line.rfind("vud-handoff: drive ", 0) == 0 &&
                         line.find(" indexed in ") != std::string::npos &&
                         line.size() >= 2 && line.compare(line.size() - 2, 2, " s") == 0;
    if (!summary) rest += line + "\n";
  }
  return rest;
}

std::vector<std::string> Repeated(const std::vector<std::string>& round,
                                  int rounds) {
  std::vector<std::string> all;
  for (int i = 0; i < rounds; ++i) all.insert(all.end(), round.begin(), round.end());
  return all;
}

// Two users and root share one install: each indexes the drives, stores a
// search path and jumps, the two users in two shells each at once. Each
// lands in their own targets by their own search path; the programs'
// directory and the drive that root owns stay byte for byte as they were,
// and no script is left where anyone jumped from.
TEST_F(InstallTest, EveryUserOfASharedInstallHasFilesAndIndexesOfTheirOwn) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as other users";
  const User ann = MakeUser(0, "Ann", true);
  const User bob = MakeUser(1, "Bob", false);  // the programs on no drive
  const User root = MakeUser(-1, "Root", true);
  const std::string programs = Sums("usr"), shared_drive = Sums("z");

  ProcessResult set_up = RunBash(ann, "vud /rescan:cz >/dev/null; echo $?; "
                                      "vud /include:z; echo $?\n");
  EXPECT_EQ(set_up.out, "0\n0\n");
  EXPECT_EQ(WithoutRescanSummaries(set_up.err), "");
  set_up = RunBash(bob, "vud /rescan:cz >/dev/null; echo $?; vud /include:; echo $?\n");
  EXPECT_EQ(set_up.out, "0\n0\n");
  EXPECT_EQ(WithoutRescanSummaries(set_up.err), "");

  const int rounds = 60;
  const std::string z = tree_.Path("z");
  struct Shell {
    const User& user;
    std::string body;
    std::vector<std::string> round;
    ProcessResult run;
  } shells[] = {
      {ann, "cd ~; vud annonly || echo refused; pwd; vud alpha || echo refused; pwd",
       {tree_.Path(ann.home + "/Work/AnnOnly"), z + "/Projects/Alpha"}, {}},
      {ann, "cd '" + z + "'; vud docs || echo refused; pwd", {z + "/Docs"}, {}},
      // Bob's search path holds no other drive: alpha is found nowhere.
      {bob, "cd ~; vud bobonly || echo refused; pwd; vud alpha >/dev/null || "
            "echo missed; pwd",
       {tree_.Path(bob.home + "/Work/BobOnly"), "missed",
        tree_.Path(bob.home + "/Work/BobOnly")},
       {}},
      {bob, "cd '" + z + "'; vud lib || echo refused; pwd", {z + "/Shared/Lib"}, {}},
  };
  std::vector<std::thread> threads;
  for (Shell& shell : shells) {
    Command command = Bash(shell.user, "for i in $(seq " + std::to_string(rounds) +
                                           "); do " + shell.body + "; done\n");
    threads.emplace_back([&shell, command] { shell.run = RunProcess(command); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Shell& shell : shells) {
    EXPECT_EQ(shell.run.err, "") << shell.body;
    EXPECT_EQ(Lines(shell.run.out), Repeated(shell.round, rounds)) << shell.body;
  }
  EXPECT_EQ(Sums("z"), shared_drive);

  // Root is one more user: its files are its own too. It may write Z's root,
  // whose index then only root may read; the others keep reading their own.
  ProcessResult as_root = RunBash(
      root, "vud /rescan:cz >/dev/null; echo $?; cd '" + z + "'; vud alpha; pwd\n");
  EXPECT_EQ(as_root.out, "0\n" + z + "/Projects/Alpha\n");
  EXPECT_EQ(WithoutRescanSummaries(as_root.err), "");
  struct stat index;
  ASSERT_EQ(stat(tree_.Path("z/vud.dat").c_str(), &index), 0);
  EXPECT_EQ(index.st_mode & 07777, 0600u);
  for (const User* user : {&ann, &bob}) {
    ProcessResult after = RunBash(*user, "cd '" + z + "'; vud alpha; pwd\n");
    EXPECT_EQ(after.out, z + "/Projects/Alpha\n");
    EXPECT_EQ(after.err, "");
  }
  EXPECT_EQ(Sums("usr"), programs);

  const std::string z_index = UserIndexName(tree_.Path("z"));
  for (const User* user : {&ann, &bob})
    EXPECT_EQ(Names(State(*user)),
              (std::set<std::string>{"hand-off.lock", "hoz.cmd", "vud.env", z_index}));
  EXPECT_EQ(Names(State(root)), (std::set<std::string>{"hand-off.lock", "hoz.cmd"}));
  for (const User* user : {&ann, &bob, &root}) {
    ExpectTheUsersAlone(*user);
    EXPECT_TRUE(tree_.Exists(user->home + "/vud.dat"));  // C takes its index
  }
  EXPECT_EQ(tree_.ReadFile(State(ann) + "/vud.env"), "VUD Search Path=Z\r\n");
  EXPECT_EQ(tree_.ReadFile(State(bob) + "/vud.env"), "VUD Search Path=\r\n");
  // No script and no settings anywhere else: not beside the programs, not
  // where anyone jumped from.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree_.root())) {
    std::string name = entry.path().filename().string();
    if (name == "hoz.cmd" || name == "vud.env") {
      EXPECT_NE(entry.path().string().find("/.local/state/vud/"), std::string::npos)
          << entry.path();
    }
  }
}

// Root's index of a drive is root's alone to read; to a user who may not
// read it, the drive has no index until they make their own.
TEST_F(InstallTest, AnIndexThatAUserMayNotReadIsNoneOfTheirs) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as other users";
  const User root = MakeUser(-1, "Root", true);
  const User ann = MakeUser(0, "Ann", true);
  ASSERT_EQ(WithoutRescanSummaries(RunBash(root, "vud /rescan:z >/dev/null\n").err), "");
  const std::string z = tree_.Path("z");
  ProcessResult before = RunBash(ann, "cd '" + z + "'; vud alpha; echo $?; pwd\n");
  EXPECT_EQ(before.out,
            "\nThere is no data file available.  Please rescan the disk.\n"
            "\nCould not locate directory, sorry.\n1\n" + z + "\n");
  EXPECT_EQ(before.err, "vud-handoff: drive Z: (" + z +
                            ") has no index yet: `vud /rescan` makes one\n");
  ProcessResult after = RunBash(
      ann, "cd '" + z + "'; vud /rescan >/dev/null; vud alpha; echo $?; pwd\n");
  EXPECT_EQ(after.out, "0\n" + z + "/Projects/Alpha\n");
  EXPECT_EQ(WithoutRescanSummaries(after.err), "");
  EXPECT_TRUE(tree_.Exists(State(ann) + "/" + UserIndexName(z)));
}

// --help names the user's state directory and, for each drive, the index
// that a seek reads; the timer's refresh rescans the drives that the user
// has indexed, and no other.
TEST_F(InstallTest, HelpAndTheRefreshKnowWhichIndexesAreTheUsers) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as other users";
  const User ann = MakeUser(0, "Ann", true);
  const User bob = MakeUser(1, "Bob", true);
  ASSERT_EQ(WithoutRescanSummaries(RunBash(ann, "vud /rescan:z >/dev/null\n").err), "");
  const std::string state = tree_.Path(State(ann));
  ProcessResult help = RunBash(ann, "vud --help\n");
  for (const std::string& part :
       {"  Programs: " + tree_.Path("usr/bin") + " (shared by every user)\n" +
            "  State directory: " + state +
            " (hoz.cmd, vud.env, the lock of the hand-off, and the index of a "
            "drive whose root you may not write)\n",
        "    C: " + tree_.Path(ann.home) +
            "   (the current drive)\n       no index yet: vud /rescan:c\n",
        std::string("directories, written "),
        ",\n       in " + state + "/" + UserIndexName(tree_.Path("z")) + "\n"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part << "\nin\n" << help.out;

  tree_.MakeDirs("z/Later");
  Command refresh = Bash(ann, "");
  refresh.argv = {tree_.Path("usr/bin/vud-handoff"), "refresh"};
  ProcessResult refreshed = RunProcess(refresh);
  EXPECT_EQ(refreshed.exit_status, 0);
  EXPECT_EQ(refreshed.err, "");
  EXPECT_EQ(refreshed.out, "Rescanned Z: " + tree_.Path("z") + "\n");
  EXPECT_NE(tree_.ReadFile(State(ann) + "/" + UserIndexName(tree_.Path("z")))
                .find("\\later\r\n"),
            std::string::npos);
  EXPECT_FALSE(tree_.Exists(ann.home + "/vud.dat"));
  refresh = Bash(bob, "");
  refresh.argv = {tree_.Path("usr/bin/vud-handoff"), "refresh"};
  refreshed = RunProcess(refresh);
  EXPECT_EQ(refreshed.exit_status, 0);
  EXPECT_EQ(refreshed.out, "No drive has an index of yours, so none was rescanned.\n");
  EXPECT_FALSE(tree_.Exists(State(bob)));
}

// A lock that anyone who may read the programs' directory could hold kept
// every user waiting; the hand-off's lock is each user's own file now.
TEST_F(InstallTest, NoOtherUserCanHoldAUsersHandOffUp) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as other users";
  const User ann = MakeUser(0, "Ann", true);
  const User bob = MakeUser(1, "Bob", true);
  ASSERT_EQ(WithoutRescanSummaries(RunBash(ann, "vud /rescan >/dev/null\n").err), "");
  Command hold = Bash(bob, "");
  hold.argv = {"/usr/bin/flock", tree_.Path("usr/bin"), "/bin/sleep", "60"};
  RunningProcess holder(hold);
  Command probe;
  probe.argv = {"/usr/bin/flock", "-n", tree_.Path("usr/bin"), "/bin/true"};
  for (int i = 0; i < 200 && RunProcess(probe).exit_status == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(RunProcess(probe).exit_status, 0) << "bob holds no lock";

  const auto start = std::chrono::steady_clock::now();
  ProcessResult jump = RunBash(ann, "vud annonly; echo $?; pwd\n");
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(jump.out, "0\n" + tree_.Path(ann.home + "/Work/AnnOnly") + "\n");
  EXPECT_EQ(jump.err, "");
  EXPECT_LT(seconds, 2.5);
  // Nor can the other user reach the lock itself.
  Command reach = Bash(bob, "");
  reach.argv = {"/usr/bin/flock", "-n", tree_.Path(State(ann) + "/hand-off.lock"),
                "/bin/true"};
  EXPECT_NE(RunProcess(reach).exit_status, 0);
  ExpectTheUsersAlone(ann);
  holder.Signal(SIGKILL);
  holder.Wait();
}

// Files that another user planted in a directory that anyone may write
// (sticky, as /tmp) decide nothing for a user who runs vud there: neither
// the planted jev.exe nor its settings nor its script; and nothing of the
// user's is written there. Nor does a jev.exe in another user's directory
// on PATH count.
TEST_F(InstallTest, FilesPlantedWhereOthersMayWriteDecideNothing) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as other users";
  User ann = MakeUser(0, "Ann", false);
  const User bob = MakeUser(1, "Bob", false);
  // Ann's install of her own, beside which her files are; D holds Alpha.
  tree_.MakeDirs(ann.home + "/.local/bin");
  for (const char* program : {JEV_EXE, VUD_HANDOFF})
    fs::copy_file(program, tree_.Path(ann.home + "/.local/bin") /
                               fs::path(program).filename());
  GiveTo(ann.home, ann.uid);
  tree_.MakeDirs("d/Alpha");
  tree_.WriteFile("d/vud.dat", "\\\r\n\\alpha\r\n");
  tree_.MakeDirs("shared");
  fs::permissions(tree_.Path("shared"), fs::perms(01777));
  tree_.MakeDirs(bob.home + "/bin");
  const std::vector<std::pair<std::string, std::string>> planted = {
      {"shared/JEV.EXE", ""}, {"shared/vud.env", "VUD Search Path=D\r\n"},
      {"shared/hoz.cmd", "planted\r\n"}, {bob.home + "/bin/jev.exe", ""}};
  for (const auto& [file, text] : planted) {
    tree_.WriteFile(file, text);
    ASSERT_EQ(chown(tree_.Path(file).c_str(), bob.uid, bob.uid), 0);
  }
  GiveTo(bob.home, bob.uid);
  ann.drives = "C=" + tree_.Path(ann.home) + ";D=" + tree_.Path("d") +
               ";S=" + tree_.Path("shared");
  const std::string own_bin = tree_.Path(ann.home + "/.local/bin");
  Command command = Bash(ann, "");
  command.argv.back() =
      "eval \"$('" + own_bin + "/vud-handoff' init bash)\"\n"
      "vud /rescan:c >/dev/null; vud /include:c; cd '" + tree_.Path("shared") +
      "'\nvud alpha >/dev/null; echo $?; pwd\nvud annonly >/dev/null; echo $?; pwd\n"
      "cd '" + tree_.Path("shared") + "'; PATH='" + tree_.Path("shared") + ":" +
      tree_.Path(bob.home + "/bin") + ":" + own_bin +
      "' jev.exe annonly >/dev/null; echo $?\n";
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(Lines(run.out),
            (std::vector<std::string>{"1", tree_.Path("shared"), "0",
                                      tree_.Path(ann.home + "/Work/AnnOnly"), "0"}))
      << run.err;
  // S, where the jumps begin, has no index: each program says so.
  const std::string no_index = ": drive S: (" + tree_.Path("shared") +
                               ") has no index yet: `vud /rescan` makes one\n";
  EXPECT_EQ(WithoutRescanSummaries(run.err),
            "vud-handoff" + no_index + "vud-handoff" + no_index + "jev.exe" + no_index);
  EXPECT_EQ(tree_.ReadFile(ann.home + "/.local/bin/hoz.cmd"),
            "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\work\\annonly\"\"\"\r\n");
  EXPECT_EQ(tree_.ReadFile(ann.home + "/.local/bin/vud.env"), "VUD Search Path=C\r\n");
  for (const auto& [file, text] : planted) EXPECT_EQ(tree_.ReadFile(file), text);
  EXPECT_EQ(Names("shared"), (std::set<std::string>{"JEV.EXE", "hoz.cmd", "vud.env"}));
  EXPECT_EQ(Names(bob.home + "/bin"), std::set<std::string>{"jev.exe"});
}

// An install of the user's own, below their home, is what it always was:
// the script and the settings beside the programs, in the same bytes; the
// state directory holds the lock alone.
TEST_F(InstallTest, AnInstallOfTheUsersOwnKeepsItsFilesBesideThePrograms) {
  const bool root = RunningAsRoot();
  User ann = MakeUser(root ? 0 : -1, "Ann", true);
  const std::string own_bin = ann.home + "/.local/bin";
  tree_.MakeDirs(own_bin);
  for (const char* program : {JEV_EXE, VUD_HANDOFF})
    fs::copy_file(program, tree_.Path(own_bin) / fs::path(program).filename());
  if (root) GiveTo(ann.home, ann.uid);
  ann.drives = "C=" + tree_.Path(ann.home);
  Command command = Bash(ann, "");
  command.argv.back() = "eval \"$('" + tree_.Path(own_bin) +
                        "/vud-handoff' init bash)\"\nvud /rescan >/dev/null; "
                        "vud /include:c; vud annonly; echo $?; pwd\n";
  ProcessResult run = RunProcess(command);
  EXPECT_EQ(run.out, "0\n" + tree_.Path(ann.home + "/Work/AnnOnly") + "\n");
  EXPECT_EQ(WithoutRescanSummaries(run.err), "");
  EXPECT_EQ(Names(own_bin),
            (std::set<std::string>{"hoz.cmd", "jev.exe", "vud-handoff", "vud.env"}));
  EXPECT_EQ(tree_.ReadFile(own_bin + "/hoz.cmd"),
            "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\work\\annonly\"\"\"\r\n");
  EXPECT_EQ(tree_.ReadFile(own_bin + "/vud.env"), "VUD Search Path=C\r\n");
  EXPECT_EQ(tree_.ReadFile(ann.home + "/vud.dat"),
            "\\\r\n\\work\r\n\\work\\annonly\r\n");
  EXPECT_EQ(Names(State(ann)), std::set<std::string>{"hand-off.lock"});
  ExpectTheUsersAlone(ann);
}

}  // namespace
}  // namespace vud
