/*
 * Checks what CompleteWord returns for a typed word, against index files and directories that each
 * test lays out in a temporary tree. The tests write a vud.dat for a drive, make the directories
 * its lines name or leave some out, then compare the whole candidate list, so order counts as much
 * as content. Together they cover the choice between fixed words and the index, the lookup of
 * directories on disk, the fallback to the search path and the limit on candidates.
 */
#include "shell/completion.h"

#include <gtest/gtest.h>

#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

using Candidates = std::vector<std::string>;

class CompletionTest : public PlatformFixture {
 protected:
  // The first component of `working` decides the drive whose index is searched first: "d/x" starts
  // on d.
  Candidates Complete(const std::string& word, const std::string& working = "c",
                      Completed form = Completed::kHostPath) {
    return CompleteWord(Start(working, {"c/bin"}).platform, word, form);
  }
};

TEST_F(CompletionTest, OptionsAndTheFunctionsWordsThatTheWordBegins) {
  // The line \-lead holds "-" as well as "-le", yet "-" gives only the function's words, since the
  // index is searched only when no fixed word was begun.
  tree_.WriteFile("c/vud.dat", "\\\r\n\\rescan\r\n\\-lead\r\n");
  tree_.MakeDirs("c/rescan");
  tree_.MakeDirs("c/-Lead");
  // Must keep the order of CompletedOptions, because the vectors are compared element by element.
  const Candidates options = {"/rescan", "/rescan:all", "/include:", "/warranty",
                              "/license"};
  Candidates all = {"--help", "--version", "-i"};
  all.insert(all.end(), options.begin(), options.end());
  struct {
    const char* word;
    Candidates expected;
  } cases[] = {
      {"", all},
      {"/", options},
      {"/RE", {"/rescan", "/rescan:all"}},
      {"/rescan:", {"/rescan:all"}},
      {"/Inc", {"/include:"}},
      {"/include:cd", {}},
      {"/x", {}},
      {"-", {"--help", "--version", "-i"}},
      {"--H", {"--help"}},
      {"-le", {tree_.Path("c/-Lead")}},  // no word of the function: a fragment
  };
  for (const auto& c : cases) EXPECT_EQ(Complete(c.word), c.expected) << c.word;
}

TEST_F(CompletionTest, AFragmentGivesTheDirectoriesItReachesAsNamedOnDisk) {
  // \gone\src is a valid index line without a directory, so it shows up only in the kIndexLine
  // case, which never looks at the disk.
  tree_.WriteFile("c/vud.dat",
                  "\\\r\n\\work\r\n\\work\\src\r\n\\home\\src lib\r\n"
                  "\\gone\\src\r\nstray\\src\r\n\\up\\..\\src\r\n"
                  "\\empty\\\\src\r\n\\here\\.\\src\r\n"
                  "\\other\\src");  // no line end
  // The lines with "..", "." or an empty name lead to directories that
  // are there, yet name none of the walk's.
  for (const char* d : {"c/Work/Src", "c/Home/Src Lib", "c/other/src", "d/x",
                        "d/D-Src", "c/up", "c/src", "c/empty/src", "c/here"})
    tree_.MakeDirs(d);
  tree_.WriteFile("d/vud.dat", "\\\r\n\\d-src\r\n\\x\r\n");
  const Candidates on_c = {tree_.Path("c/Work/Src"), tree_.Path("c/Home/Src Lib"),
                           tree_.Path("c/other/src")};
  struct {
    const char* word;
    const char* working;
    Completed form;
    Candidates expected;
  } cases[] = {
      {"src", "c", Completed::kHostPath, on_c},  // what is gone is passed over
      {"SRC", "c/Work", Completed::kHostPath, on_c},
      {"\\wo", "c", Completed::kHostPath,
       {tree_.Path("c/Work"), tree_.Path("c/Work/Src")}},
      {"src", "d/x", Completed::kHostPath, {tree_.Path("d/D-Src")}},
      {"nothing", "c", Completed::kHostPath, {}},
      {"src", "c", Completed::kIndexLine,
       {"\\work\\src", "\\home\\src lib", "\\gone\\src", "\\other\\src"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Complete(c.word, c.working, c.form), c.expected) << c.word;
  // The index of d still holds \d-src, so an empty result also shows that d is not searched
  // without a search path naming it.
  std::remove(tree_.Path("c/vud.dat").c_str());
  EXPECT_EQ(Complete("src"), Candidates{});
}

TEST_F(CompletionTest, SiblingsWhoseNamesFoldAlikeEachHaveTheirLine) {
  for (const char* d : {"c/a/FOO", "c/a/Foo", "c/b/foo"}) tree_.MakeDirs(d);
  // The two equal lines get ranks 0 and 1, which lead to FOO and Foo; \b\foo is a different text
  // and starts again at rank 0.
  tree_.WriteFile("c/vud.dat", "\\\r\n\\a\r\n\\a\\foo\r\n\\a\\foo\r\n"
                               "\\b\r\n\\b\\foo\r\n");
  EXPECT_EQ(Complete("foo"),
            (Candidates{tree_.Path("c/a/FOO"), tree_.Path("c/a/Foo"),
                        tree_.Path("c/b/foo")}));
}

TEST_F(CompletionTest, WithNoneOnTheCurrentDriveTheSearchPathIsCompleted) {
  tree_.WriteFile("c/bin/jev.exe", "");
  tree_.WriteFile("c/bin/vud.env", "VUD Search Path=CD\r\n");
  tree_.WriteFile("c/vud.dat", "\\\r\n\\bin\r\n\\both\r\n");
  tree_.WriteFile("d/vud.dat", "\\\r\n\\only-d\r\n\\both\r\n");
  for (const char* d : {"c/both", "d/only-d", "d/both"}) tree_.MakeDirs(d);
  // No line of c holds "only", so the search goes on to d; "both" is found on c, which ends it
  // there.
  EXPECT_EQ(Complete("only"), Candidates{tree_.Path("d/only-d")});
  EXPECT_EQ(Complete("both"), Candidates{tree_.Path("c/both")});
}

TEST_F(CompletionTest, LargeIndexGivesTheFirstMatchesThereAndSkipsOverlongLines) {
  // Many read buffers' worth of lines, one far longer than a buffer; the
  // first matches are gone from the tree.
  std::string index = "\\\r\n\\" + std::string(200000, 'x') + "src\r\n";
  Candidates expected;
  for (int i = 0; i < 300000; ++i) {
    std::string line = "tree\\d" + std::to_string(i);
    // Matches fall at 7, 1007, 2007 and so on. The twenty up to 19007 have no directory and must
    // not use up the limit, so the expected hundred run from 20007 to 119007.
    if (i % 1000 == 7) {
      line += "\\src";
      if (i > 20000 && expected.size() < kMaxCandidates) {
        tree_.MakeDirs("c/tree/d" + std::to_string(i) + "/src");
        expected.push_back(tree_.Path("c/tree/d" + std::to_string(i) + "/src"));
      }
    }
    index += "\\" + line + "\r\n";
  }
  tree_.WriteFile("c/vud.dat", index);
  Candidates found = Complete("src");
  EXPECT_EQ(found.size(), kMaxCandidates);
  EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace vud
