/*
 * Checks the Platform calls against real directories in a temporary tree, with VUD_DRIVES naming
 * which of them are drives. A test of the fixture first shapes the tree and the environment, then
 * calls Start, which reads the drive table and builds a new Platform; the helpers go through
 * platform_, so they need that call first. What a call did is read back through the current
 * directory, a listing or the tree itself. Tests that need another host, or the host layer alone,
 * build their own objects: one host opens paths name by name, and FakeHost marks directories as
 * refused or mounted.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>

#include "tests/support/fake_host.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

// Drives C and D over a temporary tree, on the real host.
class PlatformTest : public ::testing::Test {
 protected:
  // Makes the two roots and the environment but no Platform, so a test can still add directories
  // or replace VUD_DRIVES before Start reads them.
  PlatformTest() {
    tree_.MakeDirs("c");
    tree_.MakeDirs("d");
    host_.SetEnvironment("VUD_DRIVES",
                         "C=" + tree_.Path("c") + ";D=" + tree_.Path("d"));
    host_.set_working_directory(tree_.Path("c"));
  }

  // The platform as it starts with the working directory given.
  Platform& Start(const std::string& working = "c") {
    // Must come before the Platform is built, because its constructor picks the starting drive
    // from the host's working directory.
    host_.set_working_directory(tree_.Path(working));
    std::vector<std::string> warnings;
    // The drive table is read here, so a change of VUD_DRIVES counts from the next Start on. A
    // second Start replaces the Platform, and with it the current directories and open listings of
    // the first. The warnings are not checked.
    platform_ = std::make_unique<Platform>(&host_,
                                           ReadDriveTable(&host_, &warnings));
    return *platform_;
  }

  std::string CurrentDir(uint32_t drive = 0) {
    char buffer[256];
    // Tells the call how much room there is: 255 characters and the zero byte. Drive 0, the
    // default argument, asks for the default drive.
    uint32_t length = sizeof buffer;
    EXPECT_EQ(platform_->DosQueryCurrentDir(drive, buffer, &length), NO_ERROR);
    return buffer;
  }

  // Gives the number counted from 1 for A, so C is 3 and D is 4.
  uint32_t DefaultDrive() {
    uint32_t drive, map;
    platform_->DosQueryCurrentDisk(&drive, &map);
    return drive;
  }

  // Every name the listing of the current directory gives, in its order.
  std::vector<std::string> List() {
    std::vector<std::string> names;
    // HDIR_CREATE asks for a new listing, and DosFindFirst puts its handle in place of it. That
    // handle is what DosFindNext and DosFindClose must be given.
    uint32_t handle = HDIR_CREATE, count = 1;
    FileFindBuf found;
    ApiRet rc = platform_->DosFindFirst("*.*", &handle,
                                        MUST_HAVE_DIRECTORY | FILE_HIDDEN,
                                        &found, sizeof found, &count,
                                        FIL_STANDARD);
    while (rc == NO_ERROR) {
      names.push_back(found.achName);
      rc = platform_->DosFindNext(handle, &found, sizeof found, &count);
    }
    // Running out of names is the one good end; another code would mean a listing cut short. A
    // directory without subdirectories gives this code from DosFindFirst already, and its handle
    // must still close without an error.
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    EXPECT_EQ(platform_->DosFindClose(handle), NO_ERROR);
    return names;
  }

  // The host's own order of the subdirectories of a directory of the tree.
  std::string Search(uint32_t control, const char* path, const char* file) {
    // Filled beforehand, so that the check for an empty text after a failure shows that
    // DosSearchPath cleared the buffer itself.
    char buffer[256] = "garbage";
    ApiRet rc = platform_->DosSearchPath(control, path, file, buffer,
                                         sizeof buffer);
    if (rc != NO_ERROR) {
      EXPECT_STREQ(buffer, "");
    }
    return rc == NO_ERROR ? buffer : "<none>";
  }

  // Members are destroyed in reverse order, so platform_, which keeps a plain pointer to host_,
  // goes before the host, and the host before the tree.
  TempTree tree_;
  TestHost host_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(PlatformTest, StartsOnTheDriveThatHoldsTheWorkingDirectory) {
  tree_.MakeDirs("d/Sub/Deeper");
  Start("d/Sub/Deeper");
  EXPECT_EQ(DefaultDrive(), 4u);
  EXPECT_EQ(CurrentDir(), "Sub\\Deeper");
  EXPECT_EQ(CurrentDir(3), "");
  uint32_t drive, map;
  platform_->DosQueryCurrentDisk(&drive, &map);
  // Bit 0 is drive A, so C and D are bits 2 and 3 and the map is 4 + 8 = 12.
  EXPECT_EQ(map, (1u << 2) | (1u << 3));

  Start("");  // held by no drive: the lowest letter, at its root
  EXPECT_EQ(DefaultDrive(), 3u);
  EXPECT_EQ(CurrentDir(), "");
}

// The directory c/inner/x lies beneath all three roots. E and F beat C because their root is the
// longer one, and of these two equals the lower letter wins, which gives drive 5. The current
// directory is then counted from that root, "x" and not "inner\x", while C stays at its own root.
TEST_F(PlatformTest, NestedRootsGiveTheWorkingDirectoryToTheLongestRoot) {
  tree_.MakeDirs("c/inner/x");
  host_.SetEnvironment("VUD_DRIVES", "C=" + tree_.Path("c") +
                                         ";E=" + tree_.Path("c/inner") +
                                         ";F=" + tree_.Path("c/inner"));
  Start("c/inner/x");
  EXPECT_EQ(DefaultDrive(), 5u);
  EXPECT_EQ(CurrentDir(), "x");
  EXPECT_EQ(CurrentDir(3), "");
}

TEST_F(PlatformTest, AnyDriveWhoseRootHoldsTheWorkingDirectoryCanStartThere) {
  tree_.MakeDirs("c/inner/x");
  host_.SetEnvironment("VUD_DRIVES", "C=" + tree_.Path("c") +
                                         ";D=" + tree_.Path("d") +
                                         ";E=" + tree_.Path("c/inner"));
  Start("c/inner/x");
  EXPECT_EQ(CurrentDir(3), "");
  // E took the working directory at the start, but C's root holds it too and can be moved there on
  // request. D's root does not hold it, so the call for drive 4 gives false and leaves D at its
  // root.
  EXPECT_TRUE(platform_->EnterWorkingDirectory(3));
  EXPECT_EQ(CurrentDir(3), "inner\\x");
  EXPECT_FALSE(platform_->EnterWorkingDirectory(4));
  EXPECT_EQ(CurrentDir(4), "");
  // A path with a drive letter but no leading backslash starts from that drive's own current
  // directory: from "inner\x" two steps up reach the root of C, though the default drive is E.
  ASSERT_EQ(platform_->DosSetCurrentDir("c:..\\.."), NO_ERROR);
  EXPECT_EQ(CurrentDir(3), "");
}

// Each component is looked up by itself, and the current directory then holds the name as the host
// stores it, not as it was typed: "data" lands in "Data". The bytes C3 A9 and C3 89 are the small
// and the capital e with an acute accent in UTF-8; as only A to Z fold, "CAF" finds "caf" but the
// accented letters do not find each other.
TEST_F(PlatformTest, LooksUpNamesExactlyFirstThenWithoutRegardToCase) {
  tree_.MakeDirs("c/Apps/Editor");
  tree_.MakeDirs("c/apps");
  tree_.MakeDirs("c/Data");
  tree_.MakeDirs("c/Mixed/caf\xc3\xa9");
  Start();
  struct {
    const char* path;
    const char* lands;
  } cases[] = {
      {"apps", "apps"},  // exact, though "Apps" folds the same
      {"Apps", "Apps"},
      {"APPS", "Apps"},  // several fold the same: the first in byte order
      {"data", "Data"},
      {"\\data\\..\\apps\\..\\Apps\\editor", "Apps\\Editor"},
      {"mixed\\CAF\xc3\xa9", "Mixed\\caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    // Most of the cases are relative paths, so each has to start from the root and not from where
    // the case before it landed.
    ASSERT_EQ(platform_->DosSetCurrentDir("\\"), NO_ERROR);
    EXPECT_EQ(platform_->DosSetCurrentDir(c.path), NO_ERROR) << c.path;
    EXPECT_EQ(CurrentDir(), c.lands) << c.path;
  }
  // Bytes outside A to Z must match exactly.
  EXPECT_NE(platform_->DosSetCurrentDir("\\mixed\\CAF\xc3\x89"), NO_ERROR);
}

TEST_F(PlatformTest, DotDotNeverLeavesTheDriveAndAFailureChangesNothing) {
  tree_.MakeDirs("c/a/b");
  tree_.WriteFile("c/a/file", "");
  Start();
  // At the root ".." is an error, not a step that stays in place.
  EXPECT_EQ(platform_->DosSetCurrentDir(".."), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CurrentDir(), "");
  ASSERT_EQ(platform_->DosSetCurrentDir("a\\b"), NO_ERROR);
  // From "a\b" the first path could take two of its three steps, and "\a\b\c" fails at its last
  // name. The others name a missing directory, a file, an unknown drive, or no directory at all.
  // The check after the loop finds "a\b" again, so no part of a failed path is kept.
  for (const char* bad : {"..\\..\\..", "missing", "..\\file", "\\a\\b\\c",
                          "q:\\", "", "c:"})
    EXPECT_NE(platform_->DosSetCurrentDir(bad), NO_ERROR) << bad;
  EXPECT_EQ(CurrentDir(), "a\\b");
  EXPECT_EQ(platform_->DosSetCurrentDir("..\\.."), NO_ERROR);
  EXPECT_EQ(CurrentDir(), "");
}

// No host name holds a "/", so a name that does names nothing: it never
// reaches the host as a path of several components, nor as an absolute one.
TEST_F(PlatformTest, NamesHoldingASlashNameNothing) {
  tree_.MakeDirs("c/sub/deeper");
  tree_.WriteFile("c/sub/jev.exe", "");
  tree_.WriteFile("outside/secret", "not yours\n");
  // A link to the host's root: if "lnk/etc/passwd" reached the host as one path, it would lead out
  // of the drive.
  fs::create_directory_symlink("/", tree_.Path("c/lnk"));
  Start("c/sub");
  // Many of these would resolve if the host read them as paths of its own: "deeper/.." is the
  // current directory and "../.." the parent of the drive's root. The current directory is checked
  // after each, so that a wrong step is seen at the name that made it.
  for (const char* name :
       {"deeper/..", "../..", "..\\..\\..\\..", "\\./../..", "\\sub/../..",
        "lnk/.", "\\lnk/.", "/", "/etc", "\\/etc", "deeper/", "c:sub/.."}) {
    EXPECT_NE(platform_->DosSetCurrentDir(name), NO_ERROR) << name;
    EXPECT_EQ(CurrentDir(), "sub") << name;
  }
  for (const char* name : {"../../outside/secret", "\\lnk/etc/passwd",
                           "\\sub/jev.exe", "/etc/passwd", "c:\\sub/jev.exe"})
    EXPECT_EQ(platform_->OpenText(name, FileAccess::kRead), nullptr) << name;
  // The directory "deeper" exists, so the host could create this file if it were handed the name
  // whole. The tree is looked at as well, since a null result alone would not show that nothing
  // was made.
  EXPECT_EQ(platform_->OpenText("deeper/new", FileAccess::kWrite), nullptr);
  EXPECT_FALSE(tree_.Exists("c/sub/deeper/new"));
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "", "./jev.exe"), "<none>");
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "", "jev.exe"), "C:\\sub\\jev.exe");

  // The host itself takes one entry of the directory, never a path.
  HostError error;
  // From here on the host is called directly, without the Platform's splitting of names in
  // between, so its own refusal is what is tested.
  std::unique_ptr<HostDir> c = host_.OpenDirectory(tree_.Path("c"), &error);
  ASSERT_NE(c, nullptr);
  for (const char* name : {"/etc", "sub/..", "..", ".", ""})
    EXPECT_EQ(host_.OpenSubdirectory(c.get(), name, &error), nullptr) << name;
  for (const char* name : {"/etc/passwd", "../outside/secret"}) {
    EXPECT_EQ(host_.OpenFile(c.get(), name, FileAccess::kRead, &error), nullptr)
        << name;
    EXPECT_EQ(host_.TypeOf(c.get(), name), HostEntryType::kNone) << name;
  }
}

// The host as it is where the kernel cannot keep a whole path beneath a
// directory in one call: it goes one name at a time.
class ComponentWalkHost : public TestHost {
 public:
  ComponentWalkHost() { OpenBeneathByComponents(); }
};

// A level of the current directory that is opened only when it is needed,
// long after its path was taken, is opened beneath the drive's root and off
// links, however the host's tree has changed meanwhile.
TEST_F(PlatformTest, LevelsOpenedLaterStayBeneathTheRootAndOffLinks) {
  ComponentWalkHost by_components;
  // The body renames directories, so each pass has a tree and a Platform of its own. The cast
  // gives both pointers in the braced list one type, which the loop needs.
  for (TestHost* host : {&host_, static_cast<TestHost*>(&by_components)}) {
    SCOPED_TRACE(host == &host_ ? "at once" : "by components");
    TempTree tree;
    tree.MakeDirs("c/a/b");
    tree.MakeDirs("outside/a/b");
    tree.MakeDirs("outside/a/escaped");
    host->SetEnvironment("VUD_DRIVES", "C=" + tree.Path("c"));
    host->set_working_directory(tree.Path("c/a/b"));
    std::vector<std::string> warnings;
    Platform platform(host, ReadDriveTable(host, &warnings));
    // The Platform took "a\b" as text from the working directory and has not opened "a" yet.
    // Putting a link to a directory outside in its place now means that following it would leave
    // the drive, both for the listing and for the step up.
    fs::rename(tree.Path("c/a"), tree.Path("c/a-real"));
    fs::create_directory_symlink(tree.Path("outside/a"), tree.Path("c/a"));

    uint32_t handle = HDIR_CREATE, count = 1;
    FileFindBuf found;
    EXPECT_NE(platform.DosFindFirst("*.*", &handle, MUST_HAVE_DIRECTORY, &found,
                                    sizeof found, &count, FIL_STANDARD),
              NO_ERROR);
    platform.DosFindClose(handle);
    EXPECT_NE(platform.DosSetCurrentDir(".."), NO_ERROR);
    // Two steps up reach the root, and "a" is then looked up anew and is the link. The directory
    // "escaped" exists only behind that link, so a file made there would prove that it was
    // followed.
    EXPECT_EQ(platform.OpenText("..\\..\\a\\escaped\\x", FileAccess::kWrite),
              nullptr);
    EXPECT_FALSE(tree.Exists("outside/a/escaped/x"));
    char below[256];
    uint32_t length = sizeof below;
    // The text of the current directory is unchanged by the failed calls, though its directory
    // cannot be opened at the moment.
    ASSERT_EQ(platform.DosQueryCurrentDir(0, below, &length), NO_ERROR);
    EXPECT_STREQ(below, "a\\b");

    fs::remove(tree.Path("c/a"));
    fs::rename(tree.Path("c/a-real"), tree.Path("c/a"));
    EXPECT_EQ(platform.DosSetCurrentDir(".."), NO_ERROR);  // it is back
  }
}

TEST_F(PlatformTest, EachDriveKeepsItsOwnCurrentDirectory) {
  tree_.MakeDirs("c/x");
  tree_.MakeDirs("d/y/z");
  Start();
  ASSERT_EQ(platform_->DosSetCurrentDir("x"), NO_ERROR);
  // Changes the current directory of D but not the default drive, which the next check still finds
  // to be C.
  ASSERT_EQ(platform_->DosSetCurrentDir("D:\\Y\\Z"), NO_ERROR);
  EXPECT_EQ(DefaultDrive(), 3u);
  EXPECT_EQ(CurrentDir(4), "y\\z");
  ASSERT_EQ(platform_->DosSetDefaultDisk(4), NO_ERROR);
  EXPECT_EQ(CurrentDir(), "y\\z");
  ASSERT_EQ(platform_->DosSetCurrentDir(".."), NO_ERROR);
  EXPECT_EQ(CurrentDir(3), "x");
  EXPECT_EQ(CurrentDir(), "y");
  // Drive E is not in the table, and the failed call leaves D as the default.
  EXPECT_EQ(platform_->DosSetDefaultDisk(5), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DefaultDrive(), 4u);
  std::string host_path;
  ASSERT_TRUE(platform_->HostPathOfCurrentDir(3, &host_path));
  EXPECT_EQ(host_path, tree_.Path("c/x"));
}

TEST_F(PlatformTest, DriveWhoseDirectoryIsMissingCanBeSelectedButNotUsed) {
  host_.SetEnvironment("VUD_DRIVES", "C=" + tree_.Path("c") +
                                         ";E=" + tree_.Path("gone"));
  Start();
  // Selecting a drive needs just its place in the table. The calls below have to open its root, so
  // even a change to "\" fails.
  EXPECT_EQ(platform_->DosSetDefaultDisk(5), NO_ERROR);
  EXPECT_NE(platform_->DosSetCurrentDir("\\"), NO_ERROR);
  uint32_t handle = HDIR_CREATE, count = 1;
  FileFindBuf found;
  EXPECT_NE(platform_->DosFindFirst("*.*", &handle, MUST_HAVE_DIRECTORY,
                                    &found, sizeof found, &count, FIL_STANDARD),
            NO_ERROR);
  EXPECT_EQ(platform_->OpenText("\\vud.dat", FileAccess::kWrite), nullptr);
}

TEST_F(PlatformTest, QueryFailsWhenTheDirectoryDoesNotFitTheBuffer) {
  std::string name255(255, 'n');
  tree_.MakeDirs("c/" + name255 + "/x");
  Start();
  ASSERT_EQ(platform_->DosSetCurrentDir(name255.c_str()), NO_ERROR);
  EXPECT_EQ(CurrentDir(), name255);  // 255 characters and the zero byte fit
  // Entering the directory works, because the limit belongs to the query's buffer: 255 + 1 + 1
  // characters and the zero byte make 258, more than the 256 there are.
  ASSERT_EQ(platform_->DosSetCurrentDir("x"), NO_ERROR);
  char buffer[256];
  uint32_t length = sizeof buffer;
  EXPECT_EQ(platform_->DosQueryCurrentDir(0, buffer, &length),
            ERROR_BUFFER_OVERFLOW);
  ASSERT_EQ(platform_->DosSetCurrentDir(".."), NO_ERROR);
  EXPECT_EQ(CurrentDir(), name255);
}

// Made in an order of their own, listed by name: A to Z read as a to z,
// then byte order between names that fold alike.
TEST_F(PlatformTest, ListsSubdirectoriesInNameOrderAndNothingElse) {
  for (const char* name : {"Zeta", "alpha", ".hidden", "b", "Mid dle", "9",
                           "Alpha", "_x", "ALPHA"})
    tree_.MakeDirs(std::string("c/") + name);
  // The host allows these names, but the listing leaves them out: a backslash or a drive's colon
  // would be read as part of a path, and a line end would split a line of text.
  for (const char* name : {"back\\slash", "car\rriage", "line\nfeed", "c:x"})
    tree_.MakeDirs(std::string("c/") + name);
  tree_.WriteFile("c/file.txt", "");
  fs::create_directory_symlink(tree_.Path("c/alpha"), tree_.Path("c/link"));
  Start();
  // Folding to small letters decides where "_x" goes: the underscore (5F) comes before "a" (61)
  // but after "Z" (5A), so folding to capitals would put it last. The three spellings of "alpha"
  // then follow byte order, capitals first. The file and the link to a directory are missing.
  EXPECT_EQ(List(), (std::vector<std::string>{".hidden", "9", "_x", "ALPHA",
                                              "Alpha", "alpha", "b", "Mid dle",
                                              "Zeta"}));
}

TEST_F(PlatformTest, ListingsStayOpenWhileTheWalkGoesDownAndUp) {
  for (const char* name : {"a/1", "a/2", "b", "c"})
    tree_.MakeDirs(std::string("c/") + name);
  Start();
  const std::vector<std::string> outer = {"a", "b", "c"};
  uint32_t handle = HDIR_CREATE, count = 1;
  FileFindBuf found;
  ApiRet rc = platform_->DosFindFirst("*.*", &handle, MUST_HAVE_DIRECTORY,
                                      &found, sizeof found, &count,
                                      FIL_STANDARD);
  std::vector<std::string> seen;
  while (rc == NO_ERROR) {
    seen.push_back(found.achName);
    ASSERT_EQ(platform_->DosSetCurrentDir(found.achName), NO_ERROR);
    // Opens and closes a second listing one level down while the outer handle is still in use. The
    // step back up must follow, since the next name of the outer listing is entered relative to
    // the root.
    EXPECT_EQ(List().size(), seen.back() == "a" ? 2u : 0u);
    ASSERT_EQ(platform_->DosSetCurrentDir(".."), NO_ERROR);
    rc = platform_->DosFindNext(handle, &found, sizeof found, &count);
  }
  EXPECT_EQ(platform_->DosFindClose(handle), NO_ERROR);
  EXPECT_EQ(seen, outer);
  EXPECT_EQ(List(), outer);  // the same directory listed again, from the top
  EXPECT_EQ(platform_->DosFindClose(handle), ERROR_INVALID_HANDLE);
}

TEST_F(PlatformTest, ListingLeavesOutADirectoryOfAnotherFileSystem) {
  tree_.MakeDirs("c/mounted");
  tree_.MakeDirs("c/plain");
  std::string mount = "mount -t tmpfs -o size=1m vud-test " +
                      tree_.Path("c/mounted") + " 2>/dev/null";
  // Mounting takes rights that the user running the tests may lack, so a failure skips the test.
  if (std::system(mount.c_str()) != 0)
    GTEST_SKIP() << "cannot mount a file system here";
  Start();
  // The names are kept and the file system is unmounted before they are compared, so the mount is
  // gone by the time the tree is destroyed.
  std::vector<std::string> listed = List();
  std::system(("umount " + tree_.Path("c/mounted")).c_str());
  EXPECT_EQ(listed, std::vector<std::string>{"plain"});
}

TEST_F(PlatformTest, SearchPathGivesFullyQualifiedNamesInTheProgramsForm) {
  tree_.WriteFile("c/Tools/JEV.EXE", "");
  tree_.WriteFile("c/bin/jev.exe", "");
  tree_.WriteFile("d/jev.exe", "");
  tree_.WriteFile("elsewhere/jev.exe", "");
  tree_.MakeDirs("c/Tools/Sub");
  fs::create_directory_symlink(tree_.Path("c/Tools"), tree_.Path("d/ln"));
  Start("c/Tools");
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "", "jev.exe"), "C:\\Tools\\JEV.EXE");
  // The search looks in the current directory alone: the parent holds the file, but from "Sub" it
  // is not found.
  ASSERT_EQ(platform_->DosSetCurrentDir("sub"), NO_ERROR);
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "", "jev.exe"), "<none>");

  struct {
    std::string path, found;
  } cases[] = {
      {tree_.Path("c/bin") + ":" + tree_.Path("d"), "C:\\bin\\jev.exe"},
      {tree_.Path("d") + ":" + tree_.Path("c/bin"), "D:\\jev.exe"},
      // Outside every drive, relative or empty: skipped.
      {tree_.Path("elsewhere") + "::bin:" + tree_.Path("d"), "D:\\jev.exe"},
      {tree_.Path("d/ln"), "C:\\Tools\\JEV.EXE"},  // links resolved
      {tree_.Path("elsewhere"), "<none>"},
      {"", "<none>"},
  };
  for (const auto& c : cases) {
    // Set after Start, because the variable is read at each search.
    host_.SetEnvironment("PATH", c.path);
    EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "PATH", "jev.exe"), c.found) << c.path;
  }
}

TEST_F(PlatformTest, SearchPathFailsWhenTheNameDoesNotFitTheBuffer) {
  std::string deep = std::string(200, 'd') + "/" + std::string(50, 'e');
  tree_.WriteFile("c/" + deep + "/jev.exe", "");
  Start("c/" + deep);
  // The directory fits a 256-byte buffer, but the full name does not: 3 for "C:\", 251 for the
  // directory, 1 for a backslash and 7 for the file make 262 characters.
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "", "jev.exe"), "<none>");
}

TEST_F(PlatformTest, OpensFilesByTheProgramsNames) {
  tree_.MakeDirs("c/Tools/Sub");
  tree_.WriteFile("c/Tools/HOZ.CMD", "old");
  tree_.WriteFile("d/vud.dat", "on d");
  Start("c/Tools/Sub");
  // The ASSERT in here leaves just this lambda, not the test. Close is checked too, as it is the
  // last point where a failed write can show.
  auto write = [&](const char* name, const char* text) {
    std::unique_ptr<TextFile> file =
        platform_->OpenText(name, FileAccess::kWrite);
    ASSERT_NE(file, nullptr) << name;
    file->Write(text);
    EXPECT_TRUE(file->Close());
  };
  write("\\vud.dat", "root\n");
  write("here.txt", "here\n");
  // Must reuse HOZ.CMD and replace its old text; a second file in small letters beside it would be
  // a wrong result on a host that tells case apart. The text comes back with a carriage return
  // before each newline.
  write("c:\\tools\\hoz.cmd", "found\n");  // the file that folds the same
  EXPECT_EQ(tree_.ReadFile("c/vud.dat"), "root\r\n");
  EXPECT_EQ(tree_.ReadFile("c/Tools/Sub/here.txt"), "here\r\n");
  EXPECT_EQ(tree_.ReadFile("c/Tools/HOZ.CMD"), "found\r\n");
  EXPECT_FALSE(tree_.Exists("c/Tools/hoz.cmd"));
  // A missing directory, ".." at a root, a directory that folds the same,
  // no name, no drive.
  for (const char* bad :
       {"c:\\missing\\x.txt", "d:..\\new.txt", "\\TOOLS", "\\", "q:\\x"})
    EXPECT_EQ(platform_->OpenText(bad, FileAccess::kWrite), nullptr) << bad;

  // With D as the default, a path without a letter must read D's file and not the one just written
  // in the root of C.
  ASSERT_EQ(platform_->DosSetDefaultDisk(4), NO_ERROR);
  std::unique_ptr<TextFile> file =
      platform_->OpenText("\\VUD.DAT", FileAccess::kRead);
  ASSERT_NE(file, nullptr);
  char line[16];
  ASSERT_TRUE(file->ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "on d");
  EXPECT_EQ(platform_->OpenText("\\none", FileAccess::kRead), nullptr);
}

TEST_F(PlatformTest, AnOpenFileTellsWhenItWasWrittenAndWhose) {
  const std::time_t before = std::time(nullptr);
  tree_.WriteFile("c/vud.dat", "\\\r\n");
  Start();
  // Opens the file anew at each call, so that the second call sees the time set in between.
  auto written = [&] {
    std::unique_ptr<HostFile> file =
        platform_->OpenFile("c:\\VUD.DAT", FileAccess::kRead);
    FileFacts facts;
    EXPECT_NE(file, nullptr);
    EXPECT_TRUE(file != nullptr && file->Facts(&facts));
    EXPECT_TRUE(facts.users_own);
    return facts.written_at;
  };
  const int64_t first = written();
  EXPECT_GE(first, static_cast<int64_t>(before));
  // Not time(), which the kernel keeps to its last tick: a file may be
  // stamped from its finer clock, in the next second already.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  EXPECT_LE(first, std::chrono::duration_cast<std::chrono::seconds>(now).count());
  const fs::path file = tree_.Path("c/vud.dat");
  fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(48));
  // Shifting the stamp by whole hours leaves its fraction of a second alone, so the difference in
  // whole seconds is exactly 172800.
  EXPECT_EQ(first - written(), 48 * 3600);
}

// In memory, where the host has it: a file system that keeps a directory's
// link count as two plus its subdirectories. A link to a directory, a file
// or a hidden directory counts as the listing counts it.
TEST(PosixHostTest, TellsADirectoryThatHoldsNoSubdirectoryWithoutListingIt) {
  std::error_code no_memory_file_system;
  if (!fs::is_directory("/dev/shm", no_memory_file_system))
    GTEST_SKIP() << "no file system in memory here";
  TempTree tree("/dev/shm");
  tree.MakeDirs("top/empty");
  tree.WriteFile("top/files/a.txt", "");
  tree.MakeDirs("top/parent/child");
  tree.MakeDirs("top/linked");
  fs::create_directory_symlink(tree.Path("top/parent"),
                               tree.Path("top/linked/to-parent"));
  tree.MakeDirs("top/hidden/.git");
  struct Case {
    const char* dir;
    bool holds_none;
  } const cases[] = {
      {"top/empty", true},   {"top/files", true},   {"top/linked", true},
      {"top/parent", false}, {"top/hidden", false}, {"top", false},
  };
  // Uses the host without a Platform. For "top" the link count would be 2 + 5 = 7, and for
  // "top/empty" it is 2, which means no subdirectory.
  TestHost host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    HostError error;
    std::unique_ptr<HostDir> dir = host.OpenDirectory(tree.Path(c.dir), &error);
    ASSERT_NE(dir, nullptr) << error.reason;
    EXPECT_EQ(host.HoldsNoSubdirectory(dir.get()), c.holds_none);
  }
}

// What a real host cannot show when the tests run as root: a directory that
// refuses to be entered, and one that is the root of another file system.
TEST(FakePlatformTest, ListsADirectoryThatCannotBeEnteredButDoesNotEnterIt) {
  FakeHost host;
  host.AddDirectory("/drive/open");
  host.AddDirectory("/drive/locked")->refused = true;
  host.AddDirectory("/drive/mount")->mounted = true;
  host.SetEnvironment("VUD_DRIVES", "C=/drive");
  host.set_working_directory("/drive");
  std::vector<std::string> warnings;
  Platform platform(&host, ReadDriveTable(&host, &warnings));
  uint32_t handle = HDIR_CREATE, count = 1;
  FileFindBuf found;
  std::vector<std::string> names;
  for (ApiRet rc = platform.DosFindFirst("*.*", &handle, MUST_HAVE_DIRECTORY,
                                         &found, sizeof found, &count,
                                         FIL_STANDARD);
       rc == NO_ERROR;
       rc = platform.DosFindNext(handle, &found, sizeof found, &count))
    names.push_back(found.achName);
  platform.DosFindClose(handle);
  // The locked directory is listed, as finding its name does not take entering it, while the root
  // of another file system is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"locked", "open"}));
  EXPECT_EQ(platform.DosSetCurrentDir("locked"), ERROR_ACCESS_DENIED);
  // The refused step before left the current directory at the root, so its neighbour can still be
  // entered.
  EXPECT_EQ(platform.DosSetCurrentDir("open"), NO_ERROR);
}

}  // namespace
}  // namespace vud
