/*
 * Checks three things: how a drive table is read from the environment, which drive is given a host
 * path, and which host names can be written in the program's form. The table-reading tests share a
 * fixture with a temporary tree and a test host, and set the host's variables before each call to
 * ReadDriveTable whose result depends on them. The other tests use no host: they fill a table by
 * hand or pass plain strings.
 */
#include "platform/drive_table.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"

namespace vud {
namespace {

struct TableCase {
  const char* entries;       // VUD_DRIVES, with ROOT for the temporary tree
  const char* mapped;        // the letters mapped, in order
  const char* c_root;        // below ROOT, when C is mapped to the tree
  size_t warnings;
};

// The search starts again from the front after each replacement, so it ends only if `root` itself
// does not hold "ROOT".
std::string Expand(std::string text, const std::string& root) {
  for (size_t at; (at = text.find("ROOT")) != std::string::npos;)
    text.replace(at, 4, root);
  return text;
}

class DriveTableTest : public ::testing::Test {
 protected:
  DriveTableTest() {
    tree_.MakeDirs("a");
    tree_.MakeDirs("b");
    tree_.MakeDirs("home");
    // Leads to "a", so a root given as "link" must come back as the path of "a".
    std::filesystem::create_directory_symlink(tree_.Path("a"),
                                              tree_.Path("link"));
  }

  std::string MappedLetters(const DriveTable& table) {
    std::string letters;
    // Drive numbers start at 1 and table indexes at 0: C is drive 3 at index 2.
    for (uint32_t d = 1; d <= kDriveCount; ++d)
      if (table.drives[d - 1].mapped) letters += DriveLetter(d);
    return letters;
  }

  TempTree tree_;
  TestHost host_;
};

TEST_F(DriveTableTest, ReadsEntriesAndFallsBackToTheDefault) {
  // In the row with four warnings, "C=a" is relative, "CC" is two letters, "1" is no letter and
  // "D:/x" has no "=". None of them disturbs the valid first entry, so C keeps ROOT/a.
  const TableCase cases[] = {
      {"C=ROOT/a;D=ROOT/b", "CD", "a", 0},
      {"c=ROOT/a", "C", "a", 0},
      {"C=ROOT/a;C=ROOT/b", "C", "b", 0},     // a later entry replaces
      {"C=ROOT/link", "C", "a", 0},           // links resolved
      {"C=ROOT/a;", "C", "a", 0},             // an empty entry is no entry
      {"C=ROOT/a;C=a;CC=/x;1=/x;D:/x", "C", "a", 4},
      {"C=a;=/x", "CZ", "home", 2},           // nothing valid: the default
      {"", "CZ", "home", 0},
  };
  host_.SetEnvironment("HOME", tree_.Path("home"));
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.entries);
    host_.SetEnvironment("VUD_DRIVES", Expand(c.entries, tree_.root()));
    // Made anew for each row, so that its size counts the warnings of that row alone.
    std::vector<std::string> warnings;
    DriveTable table = ReadDriveTable(&host_, &warnings);
    EXPECT_EQ(MappedLetters(table), c.mapped);
    EXPECT_EQ(table.drives[2].root, tree_.Path(c.c_root));
    EXPECT_EQ(warnings.size(), c.warnings);
  }
}

TEST_F(DriveTableTest, DefaultTableMapsHomeOnlyWhenItIsAnAbsoluteDirectory) {
  std::vector<std::string> warnings;
  DriveTable table = ReadDriveTable(&host_, &warnings);  // HOME unset
  EXPECT_EQ(MappedLetters(table), "Z");
  EXPECT_EQ(table.drives[25].root, "/");
  EXPECT_TRUE(table.drives[25].ready);
  for (const char* home : {"home", "relative/path"}) {
    host_.SetEnvironment("HOME", home);
    EXPECT_EQ(MappedLetters(ReadDriveTable(&host_, &warnings)), "Z");
  }
  // An absolute path to nothing leaves C out of the default table, whereas an entry of VUD_DRIVES
  // with a missing directory is still mapped, only not ready.
  host_.SetEnvironment("HOME", tree_.Path("missing"));
  EXPECT_EQ(MappedLetters(ReadDriveTable(&host_, &warnings)), "Z");
  EXPECT_TRUE(warnings.empty());
}

TEST_F(DriveTableTest, MissingDirectoryGivesAMappedDriveThatIsNotReady) {
  host_.SetEnvironment("VUD_DRIVES", "D=" + tree_.Path("gone"));
  std::vector<std::string> warnings;
  DriveTable table = ReadDriveTable(&host_, &warnings);
  EXPECT_TRUE(table.drives[3].mapped);
  EXPECT_FALSE(table.drives[3].ready);
}

TEST(FindDriveHoldingTest, TakesWholeComponentsAndTheLongestRoot) {
  DriveTable table;
  auto map = [&](char letter, const char* root) {
    DriveMapping& m = table.drives[DriveNumberOfLetter(letter) - 1];
    m.mapped = m.ready = true;
    m.root = root;
  };
  map('Z', "/");
  map('D', "/srv/data");
  map('E', "/srv/data");  // the same root: the lower letter wins
  map('F', "/srv/dat");
  // "/srv/database" begins with the bytes of "/srv/data" and "/srv/dat", but neither ends there at
  // a "/", so only the root "/" of Z holds it.
  struct {
    const char* path;
    char letter;
    const char* below;
  } cases[] = {
      {"/srv/data", 'D', ""},
      {"/srv/data/x/y", 'D', "x/y"},
      {"/srv/database", 'Z', "srv/database"},
      {"/srv/dat/x", 'F', "x"},
      {"/", 'Z', ""},
  };
  for (const auto& c : cases) {
    uint32_t drive;
    std::string below;
    ASSERT_TRUE(FindDriveHolding(table, c.path, &drive, &below)) << c.path;
    EXPECT_EQ(DriveLetter(drive), c.letter) << c.path;
    EXPECT_EQ(below, c.below) << c.path;
  }
  // With no drive mapped to "/", a path outside "/srv/data" belongs to no drive.
  DriveTable only_d;
  only_d.drives[3] = table.drives[3];
  uint32_t drive;
  std::string below;
  EXPECT_FALSE(FindDriveHolding(only_d, "/srv/other", &drive, &below));
}

TEST(ProgramNameTest, RefusesWhatTheProgramCannotWrite) {
  EXPECT_TRUE(IsProgramName("Editor"));
  EXPECT_TRUE(IsProgramName("caf\xc3\xa9 au lait"));
  // A digit before the colon is no drive letter, so this does not read as a drive.
  EXPECT_TRUE(IsProgramName("1:2"));
  for (const char* name :
       {"a\\b", "a\rb", "a\nb", "c:", "C:x", "a/b", "/etc", "../.."})
    EXPECT_FALSE(IsProgramName(name)) << name;
  std::string program;
  EXPECT_TRUE(ToProgramPath("Apps/Editor", &program));
  EXPECT_EQ(program, "Apps\\Editor");
  // A separator at the end is dropped.
  EXPECT_TRUE(ToProgramPath("Apps/", &program));
  EXPECT_EQ(program, "Apps");
  EXPECT_FALSE(ToProgramPath("Apps/a\\b", &program));
}

}  // namespace
}  // namespace vud
