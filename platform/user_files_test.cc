/*
 * Checks where the platform puts the user's own files, by running it against a host held in
 * memory. The first test calls the naming function directly; the others set up the host, build a
 * platform with Start(), act through DOS-style names, then look at host paths or the platform's
 * last failure to see which real file was touched. What the drive table is built from must be in
 * the host before Start(), while directory flags may change under a running platform.
 */
#include "platform/user_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "tests/support/fake_host.h"
#include "platform/platform.h"

namespace vud {
namespace {

// Since "/" turns into "-", a real "-" must be escaped, or "/mnt/usb-stick" and "/mnt/usb/stick"
// would share an index. "%" is escaped for the same reason: "/x%2d" gives "%252d", which "/x-"
// cannot produce.
TEST(UserIndexNameTest, EachRootHasANameOfItsOwn) {
  struct {
    std::string root;
    const char* name;
  } cases[] = {
      {"/", "index.dat"},
      {"/home/ann", "index-home-ann.dat"},
      {"/mnt/usb-stick", "index-mnt-usb%2dstick.dat"},
      {"/mnt/usb/stick", "index-mnt-usb-stick.dat"},
      {"/A b/caf\xc3\xa9", "index-A%20b-caf%c3%a9.dat"},
      {"/x%2d", "index-x%252d.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(UserIndexName(c.root), c.name) << c.root;
  // Roots that differ only in case, or only far past what a name can hold,
  // still differ; a name is never longer than a directory entry holds.
  std::string deep = "/" + std::string(300, 'd');
  // Written out, the index name for deep + "/one" would take 5 + 1 + 300 + 4 + 4 = 314 bytes, so
  // it is cut to 5 + 200 + 17 + 4 = 226. The 200 bytes kept are the same for both deep roots,
  // which leaves only the check sum to tell them apart.
  std::set<std::string> names = {UserIndexName("/Data"), UserIndexName("/data"),
                                 UserIndexName(deep + "/one"),
                                 UserIndexName(deep + "/two")};
  // The set drops duplicates, so four entries mean that no two names are equal.
  EXPECT_EQ(names.size(), 4u);
  for (const std::string& name : names) EXPECT_LE(name.size(), 255u) << name;
  EXPECT_EQ(UserIndexName(deep + "/one"), UserIndexName(deep + "/one"));
}

// A machine held in memory: the programs in /usr/bin, drive C the user's
// home, drive Z the whole file system, and the user's state directory.
class UserFilesTest : public ::testing::Test {
 protected:
  UserFilesTest() {
    host_.AddFile("/usr/bin/jev.exe", "");
    host_.AddDirectory("/home/ann/work");
    host_.set_state_directory("/home/ann/.local/state/vud");
    host_.SetEnvironment("PATH", "/usr/bin");
    host_.SetEnvironment("VUD_DRIVES", "C=/home/ann;Z=/");
    host_.set_working_directory("/home/ann/work");
  }

  // Replaces any earlier platform, so a test can change the drives and call this again to get a
  // new table over the same host files.
  Platform& Start() {
    std::vector<std::string> warnings;
    platform_ = std::make_unique<Platform>(&host_,
                                           ReadDriveTable(&host_, &warnings));
    return *platform_;
  }

  // Gives the path found, and keeps "not there" apart from every other error, which the last test
  // depends on.
  std::string Search(uint32_t control, const char* file) {
    char buffer[256];
    ApiRet rc = platform_->DosSearchPath(
        control, control == SEARCH_ENVIRONMENT ? "PATH" : "", file, buffer,
        sizeof buffer);
    return rc == NO_ERROR ? buffer : rc == ERROR_FILE_NOT_FOUND
                                         ? "<none>"
                                         : "<failed>";
  }

  bool Write(const char* name, const std::string& text) {
    std::unique_ptr<TextFile> file = platform_->OpenText(name, FileAccess::kReplace);
    if (file == nullptr) return false;
    file->Write(text.c_str());
    return file->Close();
  }

  std::string Read(const char* name) {
    std::unique_ptr<TextFile> file = platform_->OpenText(name, FileAccess::kRead);
    if (file == nullptr) return "<none>";
    char line[64];
    return file->ReadLine(line, sizeof line) ? line : "";
  }

  // Goes round the platform to the stored bytes, so line ends show here as "\r\n" where Read()
  // gives "\n".
  std::string Content(const std::string& path) {
    FakeHost::Node* node = host_.Find(path);
    return node == nullptr ? "<missing>" : node->content;
  }

  FakeHost host_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(UserFilesTest, ASharedInstallShowsEachUserTheirOwnFilesBesideThePrograms) {
  host_.set_shared_install("/usr/bin");
  host_.AddFile("/usr/bin/vud.env", "VUD Search Path=Q\r\n");  // nobody's
  Start();
  ASSERT_TRUE(platform_->SharedInstall());
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "jev.exe"), "Z:\\usr\\bin\\jev.exe");
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "vud.env"), "<none>");
  EXPECT_EQ(Read("z:\\usr\\bin\\vud.env"), "<none>");
  EXPECT_TRUE(Write("z:\\usr\\bin\\vud.env", "VUD Search Path=C\n"));
  // The name is matched without regard to case but stored as "hoz.cmd", so the later write through
  // the bare name replaces this same file.
  EXPECT_TRUE(Write("z:\\usr\\bin\\HOZ.CMD", "/* Hoz.CMD */\n"));
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "VUD.ENV"), "Z:\\usr\\bin\\vud.env");
  EXPECT_EQ(Read("z:\\usr\\bin\\vud.env"), "VUD Search Path=C\n");
  // The names alone, where the programs' directory was found nowhere.
  EXPECT_EQ(Read("vud.env"), "VUD Search Path=C\n");
  EXPECT_TRUE(Write("hoz.cmd", "/* Hoz.CMD */\n\"C:\"\n"));
  const std::string state = "/home/ann/.local/state/vud/";
  EXPECT_EQ(Content(state + "vud.env"), "VUD Search Path=C\r\n");
  EXPECT_EQ(Content(state + "hoz.cmd"), "/* Hoz.CMD */\r\n\"C:\"\r\n");
  EXPECT_EQ(Content("/usr/bin/vud.env"), "VUD Search Path=Q\r\n");
  EXPECT_EQ(host_.Find("/usr/bin/hoz.cmd"), nullptr);
  EXPECT_EQ(host_.Find("/home/ann/work/hoz.cmd"), nullptr);
}

TEST_F(UserFilesTest, AnInstallOfTheUsersOwnKeepsItsFilesBesideThePrograms) {
  Start();
  EXPECT_FALSE(platform_->SharedInstall());
  EXPECT_TRUE(Write("z:\\usr\\bin\\vud.env", "VUD Search Path=C\n"));
  EXPECT_TRUE(Write("hoz.cmd", "/* Hoz.CMD */\n"));
  EXPECT_EQ(Content("/usr/bin/vud.env"), "VUD Search Path=C\r\n");
  EXPECT_EQ(Content("/home/ann/work/hoz.cmd"), "/* Hoz.CMD */\r\n");
  // Opening for a write creates the state directory, so its absence shows that neither write was
  // sent there.
  EXPECT_EQ(host_.Find("/home/ann/.local/state/vud"), nullptr);
}

TEST_F(UserFilesTest, TheIndexOfARootThatRefusesANewFileIsTheUsersOwn) {
  host_.AddFile("/vud.dat", "\\\r\n\\root's\r\n");
  // The root already holds an index, yet it must not be overwritten in place: a refusal of new
  // files alone sends the write to the user's copy.
  host_.Find("/")->no_new_files = true;
  Start();
  EXPECT_EQ(Read("z:\\vud.dat"), "\\\n");  // the root's, while there is no copy
  ASSERT_TRUE(Write("z:\\VUD.DAT", "\\\n\\mine\n"));
  const std::string copy = "/home/ann/.local/state/vud/index.dat";
  EXPECT_EQ(Content(copy), "\\\r\n\\mine\r\n");
  EXPECT_EQ(Content("/vud.dat"), "\\\r\n\\root's\r\n");
  std::unique_ptr<TextFile> index = platform_->OpenText("z:\\vud.dat", FileAccess::kRead);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->host_path(), copy);
  // The same root under another letter is the same index.
  host_.SetEnvironment("VUD_DRIVES", "C=/home/ann;Y=/");
  Start();
  // Drives count from A as 1, so 25 is Y, and the name without a letter below resolves to that
  // drive's root.
  ASSERT_EQ(platform_->DosSetDefaultDisk(25), NO_ERROR);
  TextLine line;
  index = platform_->OpenText("\\vud.dat", FileAccess::kRead);
  ASSERT_NE(index, nullptr);
  EXPECT_TRUE(index->FindLineEqualTo("\\mine", 5, &line));
  index.reset();
  // Once the root takes the index, the copy would only hide it, and goes.
  host_.Find("/")->no_new_files = false;
  // The copy is removed only when closing the new root index succeeds, so a failed write would
  // leave the user's copy to be read.
  ASSERT_TRUE(Write("y:\\vud.dat", "\\\n\\new\n"));
  EXPECT_EQ(Content("/vud.dat"), "\\\r\n\\new\r\n");
  EXPECT_EQ(host_.Find(copy), nullptr);
  EXPECT_EQ(Read("y:\\vud.dat"), "\\\n");
}

TEST_F(UserFilesTest, AFileInADirectoryThatOthersMayWriteIsNeverFound) {
  host_.AddFile("/tmp/JEV.EXE", "");
  host_.AddFile("/tmp/vud.env", "VUD Search Path=Z\r\n");
  host_.Find("/tmp")->others_write = true;
  host_.set_working_directory("/tmp");
  host_.SetEnvironment("PATH", "/tmp:/usr/bin");
  Start();
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "jev.exe"), "<none>");
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "jev.exe"), "Z:\\usr\\bin\\jev.exe");
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "vud.env"), "<none>");
  // No new Start() here: the next search must see the changed flag, so the answer cannot be one
  // remembered from before.
  host_.Find("/tmp")->others_write = false;
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "jev.exe"), "Z:\\tmp\\JEV.EXE");
}

TEST_F(UserFilesTest, AHostThatFailsTheSearchFailsIt) {
  host_.AddFile("/opt/tools/other", "");
  host_.Find("/opt/tools")->list_failure = "Too many open files";
  host_.SetEnvironment("PATH", "/opt/tools:/usr/bin");
  Start();
  // The second directory does hold jev.exe, but a directory that cannot be listed ends the search
  // rather than being passed over, and the failure names that directory.
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "jev.exe"), "<failed>");
  EXPECT_EQ(platform_->last_failure().path, "/opt/tools");
  EXPECT_EQ(platform_->last_failure().reason, "Too many open files");
}

}  // namespace
}  // namespace vud
