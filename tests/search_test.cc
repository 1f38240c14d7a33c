// The search through the real jev.exe: hand-written index files in the roots
// of temporary drives, the hand-off script read back after every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "tests/support/tree_command.h"

namespace vud {
namespace {

const char kHeaderOnly[] = "/* Hoz.CMD */\r\n";
const char kOldTarget[] = "/* Hoz.CMD */\r\n\"C:\"\r\n\"cd \"\"\\old\"\"\"\r\n";
const char kNoData[] =
    "\nThere is no data file available.  Please rescan the disk.\n";
const char kNotFound[] = "\nCould not locate directory, sorry.\n";

std::string TargetScript(char drive, const std::string& path) {
  return std::string("/* Hoz.CMD */\r\n\"") + drive + ":\"\r\n\"cd \"\"" +
         path + "\"\"\"\r\n";
}

// The path of a target script's cd line, or "" for any other text.
std::string TargetOf(const std::string& script) {
  const std::string open = "\"cd \"\"", close = "\"\"\"\r\n";
  size_t start = script.find(open);
  if (start == std::string::npos || script.size() < close.size() ||
      script.compare(script.size() - close.size(), close.size(), close) != 0)
    return "";
  start += open.size();
  return script.substr(start, script.size() - close.size() - start);
}

// Drives C to F are directories of the tree, G is a directory that does not
// exist, T holds the "jev.exe" marker and, in it, the hand-off script.
class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    for (const char* drive : {"c", "d", "e", "f", "t"}) tree_.MakeDirs(drive);
    tree_.WriteFile("t/jev.exe", "");
    for (const char* drive : {"C", "D", "E", "F", "G", "T"}) {
      std::string lower(1, static_cast<char>(*drive - 'A' + 'a'));
      drives_ += std::string(drives_.empty() ? "" : ";") + drive + "=" +
                 tree_.Path(lower);
    }
  }

  // The index of a drive ("c"): each line followed by CR LF.
  void WriteIndex(const std::string& drive,
                  const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    tree_.WriteFile(drive + "/vud.dat", bytes);
  }

  void WriteSearchPath(const std::string& letters) {
    tree_.WriteFile("t/vud.env", "VUD Search Path=" + letters + "\r\n");
  }

  // Runs jev.exe in a directory of the tree, with PATH entries of the tree,
  // after leaving an old target script in T.
  ProcessResult Jev(const std::vector<std::string>& args,
                    const std::string& working,
                    const std::vector<std::string>& path = {"t"},
                    bool as_other_user = false) {
    if (!as_other_user) tree_.WriteFile("t/hoz.cmd", kOldTarget);
    return RunProcess(TreeCommand(tree_, JEV_EXE, args, drives_, working, path,
                                  as_other_user));
  }

  // What jev.exe says on standard error of a drive without an index, and
  // of one that is not ready; C is the drive where the searches begin.
  std::string NoIndex(char drive) const {
    const std::string lower(1, static_cast<char>(drive - 'A' + 'a'));
    return "jev.exe: drive " + std::string(1, drive) + ": (" + tree_.Path(lower) +
           ") has no index yet: `vud /rescan" + (drive == 'C' ? "" : ":" + lower) +
           "` makes one\n";
  }
  std::string NotReady(char drive) const {
    const std::string lower(1, static_cast<char>(drive - 'A' + 'a'));
    return "jev.exe: drive " + std::string(1, drive) + ": is not ready: " +
           tree_.Path(lower) + " is missing or no directory, which no rescan "
           "changes; map " + std::string(1, drive) + " to a directory in "
           "VUD_DRIVES\n";
  }

  // A hit: status 0, no message but those given, the target script in T.
  void ExpectTarget(const ProcessResult& run, char drive,
                    const std::string& path, const std::string& before = "",
                    const std::string& said = "") {
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, before);
    EXPECT_EQ(run.err, said);
    EXPECT_EQ(tree_.ReadFile("t/hoz.cmd"), TargetScript(drive, path));
  }

  // A miss everywhere: status 1, the messages, the header-only script in T.
  void ExpectMiss(const ProcessResult& run, const std::string& before = "",
                  const std::string& said = "") {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.out, before + kNotFound);
    EXPECT_EQ(run.err, said);
    EXPECT_EQ(tree_.ReadFile("t/hoz.cmd"), kHeaderOnly);
  }

  // ExpectTarget, or ExpectMiss for a null path.
  void ExpectOutcome(const ProcessResult& run, char drive, const char* path,
                     const std::string& before = "",
                     const std::string& said = "") {
    if (path != nullptr) {
      ExpectTarget(run, drive, path, before, said);
    } else {
      ExpectMiss(run, before, said);
    }
  }

  // What a miss says of a current directory (below the tree) that drive
  // C's index lacks.
  std::string NewerNote(const std::string& working) const {
    return "jev.exe: the current directory " + tree_.Path(working) +
           " is newer than the index of drive C: (" + tree_.Path("c") +
           "); `vud /rescan` adds it\n";
  }

  TempTree tree_;
  std::string drives_;
};

TEST_F(SearchTest, ShortcutFormsMoveWithoutTheIndex) {
  struct {
    const char* form;
    const char* path;
  } cases[] = {
      {"\\", "\\"},
      {"..", ".."},
      {"...", "..\\.."},
      {"....", "..\\..\\.."},
      {".....", "..\\..\\..\\.."},
      {"......", "..\\..\\..\\..\\.."},
      {".......", "..\\..\\..\\..\\..\\.."},
      {"........", "..\\..\\..\\..\\..\\..\\.."},
  };
  tree_.MakeDirs("d/deep");  // drive C has no index; neither has D
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    ExpectTarget(Jev({c.form}, "c"), 'C', c.path);
    ExpectTarget(Jev({c.form, "ignored"}, "d/deep"), 'D', c.path);
  }
}

TEST_F(SearchTest, FragmentsFindTheNextMatchAfterTheCurrentDirectory) {
  WriteIndex("c",
             {"\\", "\\apps", "\\apps\\editor", "\\apps\\editor\\macros",
              "\\apps\\games", "\\data", "\\data\\v1.2", "\\myapps", "\\os2",
              "\\os2\\apps", "\\os2\\apps\\data", "\\x.........y"});
  // The directories on the host keep their capitals; the index is folded.
  for (const char* dir : {"c/Apps/Editor/Macros", "c/Apps/Games", "c/Apps/New",
                          "c/Data/v1.2", "c/OS2/apps/data", "c/x.........y"})
    tree_.MakeDirs(dir);
  const std::string too_long(256, 'a');
  struct {
    const char* working;
    std::vector<std::string> args;
    const char* target;  // null: no drive gives a target
  } cases[] = {
      {"c/Apps", {"editor"}, "\\apps\\editor"},  // the nearest after
      {"c/Apps/Games", {"apps"}, "\\myapps"},    // not the earlier ones
      {"c/OS2/apps/data", {"editor"}, "\\apps\\editor"},  // wrapped around
      {"c/Apps/Games", {"games"}, "\\apps\\games"},       // its own line, last
      {"c/Apps/Games", {"GAMES"}, "\\apps\\games"},  // the argument is folded
      {"c/Data", {"data"}, "\\data\\v1.2"},
      {"c/Apps/Games", {"\\apps"}, "\\os2\\apps"},  // a backslash: no \myapps
      {"c/Apps/Games", {"os2/apps"}, "\\os2\\apps"},  // "/" stands for it
      {"c/Apps", {"editor/"}, "\\apps\\editor\\macros"},
      {"c", {"/apps"}, nullptr},  // not so where it begins: no option, no path
      {"c", {"\\apps"}, "\\apps"},
      {"c/Data", {"."}, "\\data\\v1.2"},      // one dot is a fragment
      {"c", {"........."}, "\\x.........y"},  // and so are nine dots
      {"c", {"..y"}, "\\x.........y"},        // and a form with more in it
      {"c", {".. "}, nullptr},
      {"c/Apps", {""}, "\\apps\\editor"},  // the empty fragment: the next line
      {"c/x.........y", {""}, "\\"},       // after the last line, the first
      {"c/Apps", {"games", "editor"}, "\\apps\\games"},  // argument 1 only
      {"c/Apps/New", {"apps"}, nullptr},  // not in the index: nothing found
      {"c/Apps", {too_long}, nullptr},    // longer than any path
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.working) + " " + c.args[0]);
    ExpectOutcome(Jev(c.args, c.working), 'C', c.target, "",
                  std::string(c.working) == "c/Apps/New" ? NewerNote(c.working) : "");
  }
  // Nothing is said of a directory that no rescan would add: one whose name
  // begins with a period.
  tree_.MakeDirs("c/Apps/.hidden");
  ExpectMiss(Jev({"zz"}, "c/Apps/.hidden"));
}

TEST_F(SearchTest,
       LinesUpToTheLongestPathAreTakenWholeAndLongerOnesPassedOver) {
  // Line k (k from 254 to 257 characters) ends in "x" and its length.
  auto line_of = [](size_t length) {
    std::string number = std::to_string(length);
    return "\\" + std::string(length - 2 - number.size(), 'p') + "x" + number;
  };
  const std::string longest = line_of(256);
  WriteIndex("c", {"\\", line_of(257), longest, line_of(255), line_of(254)});
  tree_.MakeDirs("c/" + longest.substr(1));  // a directory of 255 characters
  struct {
    const char* working;
    const char* fragment;
    std::string target;  // empty: no target
  } cases[] = {
      {"c", "x25", longest},  // the longer line before it is passed over
      {"c", "x257", ""},
      {"c", "x255", line_of(255)},
      {"c", "x254", line_of(254)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    ExpectOutcome(Jev({c.fragment}, c.working), 'C',
                  c.target.empty() ? nullptr : c.target.c_str());
  }
  // The current directory's line may be the longest there is.
  ExpectTarget(Jev({"x25"}, "c/" + longest.substr(1)), 'C', line_of(255));
}

TEST_F(SearchTest, LinesThatNameNoDirectoryAreNeverTargets) {
  // A zero byte, a lone carriage return and a "/" cannot be in a name, nor
  // can a line with an empty name, "." or ".." be a walk's; lone line feeds
  // end lines as CR LF does; the last line has no line end at all.
  tree_.WriteFile("c/vud.dat", "\\\r\n" + std::string("\\ab\0cd", 6) +
                                   "\r\n\\ab\rcd\r\n\\ab/../../cd\r\n"
                                   "\\ab\\..\\up\r\n\\ab\\\\gap\r\n"
                                   "\\ab\\.\\dot\r\n\\ab\\\r\n..\\..\r\n"
                                   "\\abcd\n\\ab\\tail");
  struct {
    std::string fragment;
    const char* target;
  } cases[] = {
      {"ab", "\\abcd"},  {"cd", "\\abcd"},     {"tail", "\\ab\\tail"},
      {"b\rc", nullptr}, {"d\n\\ab", nullptr}, {"/..", nullptr},
      {"up", nullptr},   {"gap", nullptr},      {"dot", nullptr},
      {"b\\", "\\ab\\tail"}, {".\\..", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fragment);
    ExpectOutcome(Jev({c.fragment}, "c"), 'C', c.target);
  }
}

TEST_F(SearchTest, ADirectoryTooDeepForTheIndexHasNoLineInIt) {
  const std::string deep = "c/" + std::string(200, 'd') + "/" +
                           std::string(100, 'e');  // 301 characters below C
  tree_.MakeDirs(deep);
  WriteIndex("c", {"\\", "\\frag"});
  ExpectMiss(Jev({"frag"}, deep));
  ExpectTarget(Jev({".."}, deep), 'C', "..");
}

TEST_F(SearchTest, ADriveWithoutAnIndexSaysSo) {
  // Standard output as it always was; standard error says what to do.
  ExpectMiss(Jev({"apps"}, "c"), kNoData, NoIndex('C'));
  ExpectTarget(Jev({"\\"}, "c"), 'C', "\\");  // a shortcut needs no index
}

TEST_F(SearchTest, AMessageThatNamesAPathDrivesNoTerminal) {
  const std::string red = "h\x1b[31mred\x07";
  tree_.MakeDirs(red);
  drives_ += ";H=" + tree_.Path(red);
  ProcessResult run = Jev({"apps"}, red);
  EXPECT_EQ(run.out, std::string(kNoData) + kNotFound);
  EXPECT_EQ(run.err, "jev.exe: drive H: (" + tree_.Path("h") +
                         "\\x1b[31mred\\x07) has no index yet: `vud /rescan` "
                         "makes one\n");
}

TEST_F(SearchTest, OtherDrivesAreSearchedInLetterOrderFromTheirRoots) {
  // The current directory of C is not in its index, so C gives no target,
  // though a search of C from its root would.
  tree_.MakeDirs("c/new");
  WriteIndex("c", {"\\", "\\frag.c"});
  WriteIndex("d", {"\\", "\\frag.d"});
  WriteIndex("f", {"\\", "\\frag.f", "\\frag.f2"});
  // Drive E has no index; G's directory is missing; Q is not in the table.
  struct {
    const char* search_path;
    std::string messages;  // before the target or the not-found message
    char drive;
    const char* target;  // null: no drive gives a target
    std::string said;    // on standard error
  } cases[] = {
      {"FDC", "", 'D', "\\frag.d", ""},  // in letter order, whatever the file's
      {"FC", "", 'F', "\\frag.f", ""},   // from the root: the first match on F
      {"C", "", 0, nullptr, ""},         // the current drive is not searched again
      {"", "", 0, nullptr, ""},
      {"FE", kNoData, 'F', "\\frag.f", NoIndex('E')},
      {"GE", std::string(kNoData) + kNoData, 0, nullptr,  // one per drive
       NoIndex('E') + NotReady('G')},
      // No such drive: the drive selected before is searched again, here
      // the current one, from its root.
      {"Q", "", 'C', "\\frag.c", ""},
      {"QF", "", 'F', "\\frag.f", ""},
      {"EQ", std::string(kNoData) + kNoData, 0, nullptr,  // E, then E again
       NoIndex('E')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search_path);
    WriteSearchPath(c.search_path);
    ExpectOutcome(Jev({"frag"}, "c/new"), c.drive, c.target, c.messages,
                  c.said + (c.target != nullptr ? "" : NewerNote("c/new")));
  }
}

// Drive C holds \\bin (with the program), \\sub and \\target, and its
// index lacks \\sub. From C:\\sub, a search path naming a drive that does
// not exist searches C again from its root; one that names F first searches
// F twice.
TEST_F(SearchTest, ADriveThatCannotBeSelectedSearchesTheDriveBeforeItAgain) {
  for (const char* d : {"c/bin", "c/sub", "c/target"}) tree_.MakeDirs(d);
  tree_.WriteFile("c/bin/jev.exe", "");
  tree_.WriteFile("c/bin/vud.env", "VUD Search Path=Q\r\n");
  WriteIndex("c", {"\\", "\\target", "\\bin"});
  struct {
    const char* search_path;
    std::vector<std::string> f_index;  // empty: none
    std::string messages;
    const char* target;  // on C; null: no target
    std::string said;
  } cases[] = {
      {"Q", {}, "", "\\target", ""},
      {"QF", {"\\", "\\other"}, kNotFound, nullptr, ""},
      {"QF", {}, std::string(kNoData) + kNoData + kNotFound, nullptr, NoIndex('F')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search_path + std::string(c.f_index.empty() ? "" : ", F indexed"));
    tree_.WriteFile("c/bin/vud.env",
                    std::string("VUD Search Path=") + c.search_path + "\r\n");
    std::filesystem::remove(tree_.Path("f/vud.dat"));
    if (!c.f_index.empty()) WriteIndex("f", c.f_index);
    tree_.WriteFile("c/bin/hoz.cmd", kOldTarget);
    ProcessResult run = Jev({"target"}, "c/sub", {"c/bin"});
    EXPECT_EQ(run.exit_status, c.target != nullptr ? 0 : 1);
    EXPECT_EQ(run.out, c.messages);
    EXPECT_EQ(run.err, c.said + (c.target != nullptr ? "" : NewerNote("c/sub")));
    EXPECT_EQ(tree_.ReadFile("c/bin/hoz.cmd"),
              c.target != nullptr ? TargetScript('C', c.target) : kHeaderOnly);
  }
}

TEST_F(SearchTest, RepeatedRunsCycleThroughEveryMatch) {
  const std::vector<std::string> lines = {
      "\\", "\\src", "\\a", "\\a\\src", "\\a\\b", "\\a\\b\\src.old", "\\z"};
  WriteIndex("c", lines);
  for (const std::string& line : lines) {
    std::string dir = line.substr(1);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    tree_.MakeDirs("c/" + dir);
  }
  // Each run starts where the one before it took the shell.
  std::string working = "c";
  std::vector<std::string> targets;
  for (int run = 0; run < 4; ++run) {
    ASSERT_EQ(Jev({"src"}, working).exit_status, 0);
    std::string target = TargetOf(tree_.ReadFile("t/hoz.cmd"));
    targets.push_back(target);
    std::replace(target.begin(), target.end(), '\\', '/');
    working = "c" + target;
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"\\src", "\\a\\src",
                                               "\\a\\b\\src.old", "\\src"}));
}

TEST_F(SearchTest, TheTargetScriptGoesBesideTheProgramOrWhereTheSeekRan) {
  WriteIndex("c", {"\\", "\\work", "\\work\\src"});
  WriteIndex("d", {"\\", "\\src"});
  tree_.MakeDirs("c/work/src");
  // With the program nowhere, the settings file is the one in the current
  // directory of the search's start.
  tree_.WriteFile("c/new/vud.env", "VUD Search Path=D\r\n");
  struct {
    const char* working;
    const char* program;  // where a "jev.exe" marker is, besides T
    std::vector<std::string> path;
    const char* fragment;
    const char* script;  // where the target script lands
    char drive;
    const char* target;
  } cases[] = {
      {"c/work", "c/work", {"t"}, "src", "c/work/hoz.cmd", 'C', "\\work\\src"},
      {"c/work", nullptr, {"t"}, "src", "t/hoz.cmd", 'C', "\\work\\src"},
      {"c/work", nullptr, {}, "src", "c/work/hoz.cmd", 'C', "\\work\\src"},
      {"c/work/src", nullptr, {}, "\\", "c/work/src/hoz.cmd", 'C', "\\"},
      // Found on D, from its root, with the program nowhere: in D's root.
      {"c/new", nullptr, {}, "src", "d/hoz.cmd", 'D', "\\src"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    if (c.program != nullptr)
      tree_.WriteFile(std::string(c.program) + "/jev.exe", "");
    ProcessResult run = Jev({c.fragment}, c.working, c.path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(tree_.ReadFile(c.script), TargetScript(c.drive, c.target));
    std::filesystem::remove(tree_.Path(c.script));
    if (c.program != nullptr)
      std::filesystem::remove(tree_.Path(std::string(c.program) + "/jev.exe"));
  }
}

TEST_F(SearchTest, AScriptThatCannotBeWrittenGivesStatusTwo) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root to run as another user";
  WriteIndex("c", {"\\", "\\frag"});
  WriteSearchPath("E");  // no index: a seek there would say so
  tree_.WriteFile("t/hoz.cmd", kOldTarget);
  std::filesystem::permissions(
      tree_.Path("t/hoz.cmd"),
      std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
  // The first hit ends the search, written or not; so does a miss whose
  // header-only script cannot be written.
  const std::string says_why =
      "jev.exe: cannot write " + tree_.Path("t/hoz.cmd") + ": Permission denied\n";
  ProcessResult hit = Jev({"frag"}, "c", {"t"}, true);
  EXPECT_EQ(hit.exit_status, 2);
  EXPECT_EQ(hit.out, "");
  EXPECT_EQ(hit.err, says_why);
  ProcessResult miss = Jev({"nothing"}, "c", {"t"}, true);
  EXPECT_EQ(miss.exit_status, 2);
  EXPECT_EQ(miss.out, std::string(kNoData) + kNotFound);
  EXPECT_EQ(miss.err, NoIndex('E') + says_why);
  EXPECT_EQ(tree_.ReadFile("t/hoz.cmd"), kOldTarget);
}

// A file of the user's own where the target script would go, beside
// jev.exe or in the current directory, is never written over: the run says
// so, as the reset does, and ends with status 2.
TEST_F(SearchTest, ATargetIsNeverWrittenOverAFileOfTheUsersOwn) {
  WriteIndex("c", {"\\", "\\alpha"});
  const std::string mine = "my own notes\n";
  struct {
    std::vector<std::string> path;
    const char* file;  // the user's, where the script would go
  } cases[] = {{{"t"}, "t/hoz.cmd"}, {{}, "c/hoz.cmd"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    tree_.WriteFile(c.file, mine);
    ProcessResult run =
        RunProcess(TreeCommand(tree_, JEV_EXE, {"alpha"}, drives_, "c", c.path, false));
    const std::string says_why = "jev.exe: cannot write " + tree_.Path(c.file) +
                                 ": it is no hand-off script, and it stays as "
                                 "it is\n";
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out, "");
    ASSERT_GE(run.err.size(), says_why.size());  // after the warning, if any
    EXPECT_EQ(run.err.substr(run.err.size() - says_why.size()), says_why);
    EXPECT_EQ(tree_.ReadFile(c.file), mine);
    std::filesystem::remove(tree_.Path(c.file));
  }
}

// A host that cannot open what the search needs fails the run with the
// reason: the index or the settings are never taken for missing ones, and
// no file elsewhere stands in for them.
TEST_F(SearchTest, ASearchThatTheHostFailsFailsWithTheReason) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' own runtime fails with so few descriptors";
#endif
  WriteIndex("c", {"\\", "\\other"});
  WriteIndex("d", {"\\", "\\alpha"});
  WriteSearchPath("");
  tree_.WriteFile("c/vud.env", "VUD Search Path=D\r\n");  // not the program's
  for (int descriptors : {4, 5, 6, 7}) {
    SCOPED_TRACE(descriptors);
    Command command = TreeCommand(tree_, JEV_EXE, {}, drives_, "c", {"t"}, false);
    command.argv = {"/bin/sh", "-c",
                    "ulimit -n " + std::to_string(descriptors) +
                        " && exec \"$0\" alpha",
                    JEV_EXE};
    ProcessResult run = RunProcess(command);
    EXPECT_EQ(run.exit_status, 2);
    // With a few descriptors more the search ends, and only the reset fails.
    EXPECT_TRUE(run.out.empty() || run.out == kNotFound) << run.out;
    EXPECT_NE(run.err.find(": Too many open files\n"), std::string::npos) << run.err;
    EXPECT_NE(TargetOf(tree_.ReadFile("t/hoz.cmd")), "\\alpha");
    EXPECT_FALSE(tree_.Exists("c/hoz.cmd"));
  }
}

}  // namespace
}  // namespace vud
