#include "shell/completion.h"

#include <gtest/gtest.h>

#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

using Candidates = std::vector<std::string>;

class CompletionTest : public PlatformFixture {
 protected:
  Candidates Complete(const std::string& word, const std::string& working = "c") {
    return CompleteWord(Start(working).platform, word);
  }
};

TEST_F(CompletionTest, OptionsForAnEmptyWordOrOneThatBeginsWithASlash) {
  tree_.WriteFile("c/vud.dat", "\\\r\n\\rescan\r\n");
  struct {
    const char* word;
    Candidates expected;
  } cases[] = {
      {"", {"/rescan", "/rescan:all", "/include:", "/warranty", "/license"}},
      {"/", {"/rescan", "/rescan:all", "/include:", "/warranty", "/license"}},
      {"/RE", {"/rescan", "/rescan:all"}},
      {"/rescan:", {"/rescan:all"}},
      {"/Inc", {"/include:"}},
      {"/include:cd", {}},
      {"/x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.word), c.expected) << c.word;
}

TEST_F(CompletionTest, IndexPathsOfTheCurrentDriveThatHoldTheFragment) {
  tree_.WriteFile("c/vud.dat",
                  "\\\r\n\\work\r\n\\work\\src\r\n\\home\\src lib\r\n"
                  "stray\\src\r\n\\up\\..\\src\r\n\\empty\\\\src\r\n"
                  "\\here\\.\\src\r\n\\other\\src");  // the last line has no end
  tree_.WriteFile("d/vud.dat", "\\\r\n\\d-src\r\n");
  tree_.MakeDirs("d/x");
  struct {
    const char* word;
    const char* working;
    Candidates expected;
  } cases[] = {
      {"src", "c", {"\\work\\src", "\\home\\src lib", "\\other\\src"}},
      {"SRC", "c", {"\\work\\src", "\\home\\src lib", "\\other\\src"}},
      {"\\wo", "c", {"\\work", "\\work\\src"}},
      {"src", "d/x", {"\\d-src"}},
      {"nothing", "c", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Complete(c.word, c.working), c.expected) << c.word;
  tree_.MakeDirs("c/none");
  std::remove(tree_.Path("c/vud.dat").c_str());
  EXPECT_EQ(Complete("src"), Candidates{});
}

TEST_F(CompletionTest, LargeIndexGivesTheFirstMatchesAndSkipsOverlongLines) {
  // Many read buffers' worth of lines, one far longer than a buffer.
  std::string index = "\\\r\n\\" + std::string(200000, 'x') + "src\r\n";
  Candidates expected;
  for (int i = 0; i < 300000; ++i) {
    std::string line = "\\tree\\d" + std::to_string(i);
    if (i % 1000 == 7) {
      line += "\\src";
      if (expected.size() < kMaxCandidates) expected.push_back(line);
    }
    index += line + "\r\n";
  }
  tree_.WriteFile("c/vud.dat", index);
  Candidates found = Complete("src");
  EXPECT_EQ(found.size(), kMaxCandidates);
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace vud
