#include "index/line_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "tests/support/platform_fixture.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

class LineDirectoryTest : public PlatformFixture {
 protected:
  LineDirectoryTest() {
    // Siblings that fold alike, at the top and below it; a link and a
    // file that fold as they do are no directories of a walk.
    for (const char* d : {"c/a/FOO", "c/a/Foo", "c/b/foo", "c/A/x", "c/a/x",
                          "c/a/y", "c/B/foo/deep"})
      tree_.MakeDirs(d);
    fs::create_directory_symlink(tree_.Path("c/b"), tree_.Path("c/a/fOO"));
    tree_.WriteFile("c/a/foO", "");
  }

  std::vector<std::string> Directories(const std::string& line) {
    std::vector<std::string> found;
    EXPECT_EQ(FindLineDirectories(platform_.get(), 3, line, &found), NO_ERROR)
        << line;
    return found;
  }

  std::string CurrentDirectoryOf(uint32_t drive) {
    char below[256];
    uint32_t length = sizeof below;
    EXPECT_EQ(platform_->DosQueryCurrentDir(drive, below, &length), NO_ERROR);
    return below;
  }

  // Where the line of that rank leads, and how the step went.
  std::string Entered(const std::string& line, size_t rank, ApiRet* rc) {
    *rc = EnterLineDirectory(platform_.get(), 3, line, [rank](size_t* k) {
      *k = rank;
      return true;
    });
    return CurrentDirectoryOf(3);
  }
};

using Found = std::vector<std::string>;

TEST_F(LineDirectoryTest, TheLinesThatFoldAlikeNameTheDirectoriesInWalkOrder) {
  Start();
  const struct {
    const char* line;
    Found found;
  } cases[] = {
      {"\\", {""}},
      {"\\a", {"A", "a"}},
      {"\\a\\foo", {"a\\FOO", "a\\Foo"}},
      {"\\a\\x", {"A\\x", "a\\x"}},  // one below each of two alike parents
      {"\\a\\y", {"a\\y"}},
      {"\\b\\foo", {"B\\foo", "b\\foo"}},
      {"\\b\\foo\\deep", {"B\\foo\\deep"}},
      {"\\a\\gone", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Directories(c.line), c.found) << c.line;
  // No line of an index: "..", an empty name, no backslash in front.
  for (const char* odd : {"\\a\\..\\b", "\\a\\\\foo", "a\\foo", "", "\\a\\."}) {
    Found found = {"left over"};
    EXPECT_EQ(FindLineDirectories(platform_.get(), 3, odd, &found),
              ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(found.empty()) << odd;
  }
}

TEST_F(LineDirectoryTest, EnteringALineTakesItsRankAndAsksForItOnlyWhenItMatters) {
  Start();
  ApiRet rc;
  EXPECT_EQ(Entered("\\a\\foo", 0, &rc), "a\\FOO");
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(Entered("\\a\\foo", 1, &rc), "a\\Foo");
  EXPECT_EQ(rc, NO_ERROR);
  EXPECT_EQ(Entered("\\a\\x", 1, &rc), "a\\x");
  // A rank beyond the directories there are: that one is gone, and the
  // current directory stays.
  EXPECT_EQ(Entered("\\a\\foo", 2, &rc), "a\\x");
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
  bool asked = false;
  EXPECT_EQ(EnterLineDirectory(platform_.get(), 3, "\\a\\y",
                               [&asked](size_t*) { return asked = true; }),
            NO_ERROR);
  EXPECT_FALSE(asked);
  // No rank to tell, or none given: the first.
  EXPECT_EQ(EnterLineDirectory(platform_.get(), 3, "\\b\\foo",
                               [](size_t*) { return false; }),
            NO_ERROR);
  EXPECT_EQ(CurrentDirectoryOf(3), "B\\foo");
  EXPECT_EQ(EnterLineDirectory(platform_.get(), 3, "\\a\\foo", nullptr),
            NO_ERROR);
  EXPECT_EQ(CurrentDirectoryOf(3), "a\\FOO");
  // What no directory answers to fails as a lookup by name fails; a line
  // that is no index path names nothing at all.
  EXPECT_EQ(Entered("\\a\\gone", 0, &rc), "a\\FOO");
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Entered("\\a\\..\\b", 0, &rc), "a\\FOO");
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
}

TEST_F(LineDirectoryTest, TheCurrentDirectoryKnowsWhichOfItsLinesIsItsOwn) {
  const struct {
    const char* working;
    size_t rank;
  } cases[] = {{"c", 0},       {"c/a", 1},     {"c/A", 0},
               {"c/a/Foo", 1}, {"c/a/FOO", 0}, {"c/a/x", 1},
               {"c/b/foo", 1}, {"c/B/foo/deep", 0}};
  for (const auto& c : cases) {
    Start(c.working);
    size_t rank = 99;
    EXPECT_TRUE(RankOfCurrentDirectory(platform_.get(), 3, &rank)) << c.working;
    EXPECT_EQ(rank, c.rank) << c.working;
  }
  // A link is no directory of the walk, whatever it leads to.
  Start("c/a/fOO");
  size_t rank = 99;
  EXPECT_FALSE(RankOfCurrentDirectory(platform_.get(), 3, &rank));
}

TEST_F(LineDirectoryTest, ALinesRankIsCountedInItsIndex) {
  tree_.WriteFile("c/vud.dat",
                  "\\\r\n\\a\r\n\\a\\foo\r\n\\a\\foo\r\n\\b\r\n\\a\\foo\r\n");
  Start();
  auto index = [this] { return platform_->OpenText("\\vud.dat", FileAccess::kRead); };
  // The lines of "\\a\\foo" begin at 7, 15 and 27.
  const struct {
    uint64_t offset;
    bool found;
    size_t rank;
  } cases[] = {{7, true, 0}, {15, true, 1}, {27, true, 2}, {3, false, 0},
               {8, false, 0}, {99, false, 0}};
  const std::string bytes = tree_.ReadFile("c/vud.dat");
  for (const auto& c : cases) {
    size_t rank = 0, in_memory = 0, asked = 0;
    EXPECT_EQ(RankOfLineAt(index().get(), "\\a\\foo", c.offset, &rank), c.found)
        << c.offset;
    EXPECT_EQ(rank, c.found ? c.rank : 0u) << c.offset;
    EXPECT_EQ(RankOfLineIn(bytes.data(), bytes.size(), "\\a\\foo", c.offset,
                           &in_memory),
              c.found)
        << c.offset;
    EXPECT_EQ(RankInIndex(platform_.get(), 3, "\\a\\foo", c.offset)(&asked),
              c.found)
        << c.offset;
    EXPECT_EQ(in_memory + asked, c.found ? 2 * c.rank : 0u) << c.offset;
  }
  TextLine line;
  const std::vector<uint64_t> offsets = {7, 15, 27};
  for (size_t rank = 0; rank < offsets.size(); ++rank) {
    ASSERT_TRUE(FindLineOfRank(index().get(), "\\a\\foo", rank, &line));
    EXPECT_EQ(line.offset, offsets[rank]);
  }
  EXPECT_FALSE(FindLineOfRank(index().get(), "\\a\\foo", 3, &line));
}

// What a real host cannot show as root: the root of another file system
// is no directory of the walk, alone or beside others that fold alike; of
// several, neither is one that refuses to be entered, but one alone is
// taken as it is, and entering it says why it cannot be.
TEST(FakeLineDirectoryTest, AlikeSiblingsTheWalkLeavesOutHaveNoRank) {
  FakeHost host;
  host.AddDirectory("/drive/a/FOO")->refused = true;
  host.AddDirectory("/drive/a/Foo")->mounted = true;
  host.AddDirectory("/drive/a/foo");
  host.AddDirectory("/drive/b/Bar")->mounted = true;
  host.AddDirectory("/drive/c/Baz")->refused = true;
  host.SetEnvironment("VUD_DRIVES", "C=/drive");
  std::vector<std::string> warnings;
  Platform platform(&host, ReadDriveTable(&host, &warnings));
  std::vector<std::string> found;
  EXPECT_EQ(FindLineDirectories(&platform, 3, "\\a\\foo", &found), NO_ERROR);
  EXPECT_EQ(found, (std::vector<std::string>{"a\\foo"}));
  EXPECT_EQ(FindLineDirectories(&platform, 3, "\\b\\bar", &found), NO_ERROR);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(FindLineDirectories(&platform, 3, "\\c\\baz", &found), NO_ERROR);
  EXPECT_EQ(found, (std::vector<std::string>{"c\\Baz"}));
  EXPECT_EQ(EnterLineDirectory(&platform, 3, "\\c\\baz", nullptr),
            ERROR_ACCESS_DENIED);
}

// A short name is looked for by its spellings, not by a listing; it finds
// what a listing finds, and where the listing fails, it fails as that does.
TEST(FakeLineDirectoryTest, AShortNameFindsWhatAListingFinds) {
  FakeHost host;
  host.AddDirectory("/drive/x/ab");
  host.AddDirectory("/drive/y/aB");
  host.AddDirectory("/drive/y/Ab");
  host.AddFile("/drive/z/AB", "");
  host.AddDirectory("/drive/u/ab");
  FakeHost::Node* unlisted = host.Find("/drive/u");
  unlisted->list_failure = "Input/output error";
  unlisted->failure_kind = HostError::kUnreadable;
  host.SetEnvironment("VUD_DRIVES", "C=/drive");
  std::vector<std::string> warnings;
  Platform platform(&host, ReadDriveTable(&host, &warnings));
  const struct {
    const char* line;
    ApiRet rc;
    std::vector<std::string> found;
  } cases[] = {
      {"\\x\\ab", NO_ERROR, {"x\\ab"}},
      {"\\y\\ab", NO_ERROR, {"y\\Ab", "y\\aB"}},
      {"\\z\\ab", NO_ERROR, {}},
      {"\\u\\ab", ERROR_READ_FAULT, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    EXPECT_EQ(FindLineDirectories(&platform, 3, c.line, &found), c.rc) << c.line;
    EXPECT_EQ(found, c.found) << c.line;
  }
}

}  // namespace
}  // namespace vud
