#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
#include "host/posix_host.h"
#include "tests/support/temp_tree.h"

namespace vud {
namespace {

// Every line found by FindLineHolding from the start, in order.
std::vector<std::string> LinesHolding(TextFile* file, const std::string& needle,
                                      size_t longest) {
  std::vector<std::string> found;
  TextLine line;
  while (file->FindLineHolding(needle.data(), needle.size(), longest, &line))
    found.emplace_back(line.text, line.length);
  return found;
}

// A file, a search for the lines that hold the needle, and what it finds.
struct HoldingCase {
  std::string bytes, needle;
  size_t longest;
  std::vector<std::string> found;
};

class TextFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<TextFile> Open(FileAccess access) {
    HostError error;
    std::unique_ptr<HostDir> dir = host_.OpenDirectory("/", &error);
    return std::make_unique<TextFile>(
        host_.OpenFile(dir.get(), "f", access, &error), access);
  }
  std::string ReadAll() {
    std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
    std::string text;
    char buffer[7];  // small, so that reads cross the pieces of a line end
    for (long n; (n = file->Read(buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<size_t>(n));
    return text;
  }
  void SetFile(const std::string& bytes) {
    host_.AddFile("/f", "")->content = bytes;
  }
  // The case's lines are found from the start, and again after a rewind.
  void ExpectLinesHolding(const HoldingCase& c) {
    SetFile(c.bytes);
    std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
    EXPECT_EQ(LinesHolding(file.get(), c.needle, c.longest), c.found);
    ASSERT_TRUE(file->Rewind());
    EXPECT_EQ(LinesHolding(file.get(), c.needle, c.longest), c.found);
    // The same search over the bytes in memory finds the same lines.
    const LineQuery query(c.needle.data(), c.needle.size(), c.longest);
    std::vector<std::string> in_memory;
    TextLine line;
    for (size_t from = 0; FindLineIn(c.bytes.data(), c.bytes.size(), &from, query, &line);)
      in_memory.emplace_back(line.text, line.length);
    EXPECT_EQ(in_memory, c.found);
  }

  FakeHost host_;
};

TEST_F(TextFileTest, WritesEachLineEndAsCarriageReturnAndLineFeed) {
  std::unique_ptr<TextFile> file = Open(FileAccess::kWrite);
  EXPECT_TRUE(file->Write("\\\n\\apps\n"));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(host_.Find("/f")->content, "\\\r\n\\apps\r\n");
}

// Whole blocks at block-aligned offsets, whichever byte of a line end the
// block ends on, and the bytes exactly those of the lines.
TEST_F(TextFileTest, WritesWholeBlocksWhereverALineEndFalls) {
  constexpr size_t kBlock = 64 * 1024;
  for (size_t first_line : {kBlock - 3, kBlock - 2, kBlock - 1, kBlock}) {
    SCOPED_TRACE(first_line);
    std::string text = std::string(first_line, 'a') + "\n" +
                       std::string(kBlock + 5, 'b') + "\n" + "c\n";
    std::unique_ptr<TextFile> file = Open(FileAccess::kWrite);
    ASSERT_TRUE(file->Write(text.data(), text.size()));
    ASSERT_TRUE(file->Close());
    const FakeHost::Node* written = host_.Find("/f");
    EXPECT_EQ(written->content, std::string(first_line, 'a') + "\r\n" +
                                    std::string(kBlock + 5, 'b') + "\r\n" +
                                    "c\r\n");
    ASSERT_FALSE(written->write_sizes.empty());
    for (size_t i = 0; i + 1 < written->write_sizes.size(); ++i)
      EXPECT_EQ(written->write_sizes[i], kBlock);
    EXPECT_LE(written->write_sizes.back(), kBlock);
  }
}

TEST_F(TextFileTest, ReadsCrLfAndLoneLfAsOneLineEnd) {
  struct {
    std::string bytes, text;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb", "a\nb"},
      {"a\rb\r", "a\rb\r"},  // a carriage return alone is text
      {"a\r\r\n", "a\r\n"},
      {std::string(65535, 'x') + "\r\n" + "y", std::string(65535, 'x') + "\ny"},
  };
  for (const auto& c : cases) {
    host_.AddFile("/f", c.bytes)->content = c.bytes;
    EXPECT_EQ(ReadAll(), c.text);
  }
}

TEST_F(TextFileTest, ReadLineStopsAtTheLineEndOrTheLimit) {
  host_.AddFile("/f", "first\r\nsecond line\r\n");
  std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
  char line[8];
  ASSERT_TRUE(file->ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "first\n");
  ASSERT_TRUE(file->ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "second ");
  ASSERT_TRUE(file->ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "line\n");
  EXPECT_FALSE(file->ReadLine(line, sizeof line));
  ASSERT_TRUE(file->Rewind());
  ASSERT_TRUE(file->ReadLine(line, sizeof line));
  EXPECT_STREQ(line, "first\n");
}

TEST_F(TextFileTest, FindsWholeLinesThatHoldTheNeedle) {
  const std::string filler(65530, 'f');  // pushes the next lines across
  const std::string huge(70000, 'n');    // the 64 KiB buffer's end
  const HoldingCase cases[] = {
      {"\\\r\n\\ab\r\n\\b\r\n", "b", 256, {"\\ab", "\\b"}},
      {"a\nb\nab", "b", 256, {"b", "ab"}},  // lone LF; last line unended
      {"ab\r\nc\r\n", "b\r", 256, {}},       // the CR LF is no text
      {"ab\r\nc\r\n", "b\nc", 256, {}},      // no line holds a line end
      {"x\ra\rb\r\n", "a\rb", 256, {"x\ra\rb"}},  // a lone CR is text
      {"a\r\n\r\nb", "", 256, {"a", "", "b"}},
      {"nnn\r\nnn\r\nn\r\n", "n", 2, {"nn", "n"}},
      {filler + "\r\nneedle\r\n" + filler + "ne\r\nedle\r\n", "needle", 256,
       {"needle"}},
      {filler + "\r\n" + huge + "\r\nn\r\n" + huge, "n", SIZE_MAX, {"n"}},
  };
  for (const HoldingCase& c : cases) {
    SCOPED_TRACE(c.needle);
    ExpectLinesHolding(c);
  }
}

TEST_F(TextFileTest, FindsTheLineThatIsTheTextAndGoesOnAfterIt) {
  host_.AddFile("/f", "\\apps\\x\r\n\\x\\apps\r\n\\apps\r\n\\b\n\\apps");
  std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
  TextLine line;
  ASSERT_TRUE(file->FindLineEqualTo("\\apps", 5, &line));
  EXPECT_EQ(std::string(line.text, line.length), "\\apps");
  ASSERT_TRUE(file->FindLineHolding("", 0, 256, &line));
  EXPECT_EQ(std::string(line.text, line.length), "\\b");
  ASSERT_TRUE(file->FindLineEqualTo("\\apps", 5, &line));  // the last line
  EXPECT_FALSE(file->FindLineEqualTo("\\apps", 5, &line));
}

// The same searches and reads with the file read into the stream's buffer
// (0) and shown in place in views of every kind of size: one byte, a few,
// the fake host's own, more than the whole file.
class TextFileViewTest : public TextFileTest,
                         public ::testing::WithParamInterface<size_t> {
 protected:
  TextFileViewTest() { host_.set_view_window(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Windows, TextFileViewTest,
                         ::testing::Values(0, 1, 2, 3, 7, 61, 1 << 20));

TEST_P(TextFileViewTest, FindsTheSameLinesWhereverTheViewsEnd) {
  const std::string longest(TextFile::kLongestLine, 'n');
  const HoldingCase cases[] = {
      {"\\\r\n\\ab\r\n\\b\r\n", "b", 256, {"\\ab", "\\b"}},
      {"a\nb\nab", "b", 256, {"b", "ab"}},  // lone LF; last line unended
      {"ab\r\nc\r\n", "b\r", 256, {}},
      {"ab\r", "b\r", 256, {"ab\r"}},  // an unended line keeps its CR
      {"x\ra\rb\r\n", "a\rb", 256, {"x\ra\rb"}},
      {"a\r\n\r\nb\n\n", "", 256, {"a", "", "b", ""}},
      {"needle\r\nneedle", "needle", 6, {"needle", "needle"}},
      {"needles\r\nneedle", "needle", 6, {"needle"}},
      {std::string("a\0b\r\na\0b", 8), std::string("\0b", 2), 256,
       {std::string("a\0b", 3), std::string("a\0b", 3)}},
      // 65,535 bytes before the line feed are a line; one more is not.
      {longest + "\nn\r\n" + longest + "n\n" + longest + "\r\nn", "n",
       SIZE_MAX, {longest, "n", "n"}},
      {longest + "n", "n", SIZE_MAX, {}},
      {"x\n" + longest, "n", SIZE_MAX, {longest}},
  };
  for (const HoldingCase& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 40));
    ExpectLinesHolding(c);
  }
}

TEST_P(TextFileViewTest, ReadsTheSameTextWhereverTheViewsEnd) {
  const std::string bytes = "a\r\nbb\r\r\nccc\r\nd\re\r\r";
  for (size_t at = 0; at < 8; ++at) {
    SetFile(std::string(at, 'x') + bytes);
    EXPECT_EQ(ReadAll(), std::string(at, 'x') + "a\nbb\r\nccc\nd\re\r\r");
  }
}

// Where each line found begins in the file, and which of two searches
// finds it: the first line that either takes, both when it is one line.
TEST_P(TextFileViewTest, FindLineOfGivesTheFirstLineOfEitherQuery) {
  SetFile("\\\r\n\\b\\key\r\n\\a\r\n\\key\r\n\\key\\a\r\n\\z\n\\a\\key");
  std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
  LineQuery key("\\key", 4, 4);
  key.whole = true;
  LineQuery holding_a("a", 1, 256);
  struct Found {
    int which;
    std::string text;
    uint64_t offset;
    bool operator==(const Found& o) const {
      return which == o.which && text == o.text && offset == o.offset;
    }
  };
  std::vector<Found> found;
  TextLine line;
  for (int which; (which = file->FindLineOf(key, holding_a, &line)) != 0;)
    found.push_back({which, std::string(line.text, line.length), line.offset});
  const std::vector<Found> expected = {
      {kSecondQuery, "\\a", 11},
      {kFirstQuery, "\\key", 15},
      {kSecondQuery, "\\key\\a", 21},
      {kSecondQuery, "\\a\\key", 32},
  };
  EXPECT_TRUE(found == expected);
  ASSERT_TRUE(file->Rewind());
  LineQuery both("key", 3, 256);
  ASSERT_EQ(file->FindLineOf(holding_a, both, &line), kSecondQuery);
  EXPECT_EQ(std::string(line.text, line.length), "\\b\\key");
  LineQuery line_feed("\n", 1, 256);
  EXPECT_EQ(file->FindLineOf(line_feed, holding_a, &line), kSecondQuery);
  EXPECT_EQ(file->FindLineOf(holding_a, line_feed, &line), kFirstQuery);
  EXPECT_EQ(std::string(line.text, line.length), "\\key\\a");

  SetFile("\\x\r\n\\key\r\n");
  file = Open(FileAccess::kRead);
  LineQuery holding_k("k", 1, 256);
  EXPECT_EQ(file->FindLineOf(key, holding_k, &line),
            kFirstQuery | kSecondQuery);
  EXPECT_EQ(line.offset, 4u);
}

// A file larger than the views of a real host, its lines of every length
// up to a few hundred bytes, so that lines and needles fall across the ends
// of its views: every line that holds the needle is found whole, again
// after a rewind, and reading gives the whole text.
TEST(TextFileOnTheHostTest, FindsEveryLineAcrossTheEndsOfTheViews) {
  TempTree tree;
  std::string bytes, text;
  std::vector<std::string> holding;
  uint64_t state = 3;
  while (bytes.size() < 1500 * 1024) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    std::string line(static_cast<size_t>(state >> 55), 'p');
    if ((state >> 20) % 7 == 0) {
      line.insert(line.size() / 2, "needle");
      holding.push_back(line);
    }
    bytes += line + "\r\n";
    text += line + "\n";
  }
  tree.WriteFile("f", bytes);
  PosixHost host;
  HostError error;
  std::unique_ptr<HostDir> dir = host.OpenDirectory(tree.root(), &error);
  ASSERT_NE(dir, nullptr);
  auto file = std::make_unique<TextFile>(
      host.OpenFile(dir.get(), "f", FileAccess::kRead, &error),
      FileAccess::kRead);
  EXPECT_TRUE(LinesHolding(file.get(), "needle", 1024) == holding);
  ASSERT_TRUE(file->Rewind());
  EXPECT_TRUE(LinesHolding(file.get(), "needle", 1024) == holding);
  ASSERT_TRUE(file->Rewind());
  std::string read(text.size() + 1, '\0');
  size_t size = 0;
  for (long n; (n = file->Read(&read[size], 4093)) > 0;)
    size += static_cast<size_t>(n);
  read.resize(size);
  EXPECT_TRUE(read == text);
}

// Another process cuts the file short or writes it anew while a search
// reads it, at a different point each round (a mapping would end the
// reader with SIGBUS here): the search goes on over what the file holds
// then, and gives lines of the old text or of the new, the last one cut
// short where the file now ends.
TEST(TextFileOnTheHostTest, ReadsOnWhenTheFileIsCutShortOrWrittenAnew) {
  TempTree tree;
  std::string old_text;
  for (int i = 0; old_text.size() < 192 * 1024; ++i)
    old_text += "\\work\\needle" + std::to_string(i) + "\r\n";
  const std::string new_text = "\\new\\needle\r\n\\new\\other\r\n";
  // A line of either text: "\\work\\needle" and digits, or "\\new\\needle";
  // the last one read may end early, or in its carriage return.
  auto line_of_either = [](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string work = "\\work\\needle";
    return line == "\\new\\needle" ||
           (line.compare(0, work.size(), work) == 0 &&
            line.find_first_not_of("0123456789", work.size()) == std::string::npos);
  };
  PosixHost host;
  HostError error;
  std::unique_ptr<HostDir> dir = host.OpenDirectory(tree.root(), &error);
  ASSERT_NE(dir, nullptr);
  for (int round = 0; round < 300; ++round) {
    tree.WriteFile("f", old_text);
    auto file = std::make_unique<TextFile>(
        host.OpenFile(dir.get(), "f", FileAccess::kRead, &error),
        FileAccess::kRead);
    TextLine first;
    ASSERT_TRUE(file->FindLineHolding("needle0", 7, 64, &first));
    if (round % 3 == 2) {
      tree.WriteFile("f", new_text);  // truncated, then written anew
    } else {
      const off_t cut = round % 3 == 0 ? 0 : round * 4093 % 200000;
      ASSERT_EQ(truncate(tree.Path("f").c_str(), cut), 0);
    }
    for (const std::string& line : LinesHolding(file.get(), "needle", 64))
      ASSERT_TRUE(line_of_either(line))
          << "round " << round << ": " << line;
  }
}

// A replacement takes the name whether the old file is there at the close
// or was removed meanwhile (the host then cannot swap the names), and
// leaves no other file behind.
TEST(TextFileOnTheHostTest, ReplacementLeavesOnlyTheNewFile) {
  for (FileAccess access : {FileAccess::kReplace, FileAccess::kReplaceUnsynced,
                            FileAccess::kReplaceOften}) {
    for (bool old_removed : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(access)) +
                   (old_removed ? ", old file removed" : ""));
      TempTree tree;
      tree.WriteFile("f", "old\r\n");
      PosixHost host;
      HostError error;
      std::unique_ptr<HostDir> dir = host.OpenDirectory(tree.root(), &error);
      ASSERT_NE(dir, nullptr);
      auto file = std::make_unique<TextFile>(
          host.OpenFile(dir.get(), "f", access, &error), access);
      file->Write("new\n");
      if (old_removed) std::filesystem::remove(tree.Path("f"));
      ASSERT_TRUE(file->Close());
      EXPECT_EQ(tree.ReadFile("f"), "new\r\n");
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(tree.root()))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"f"});
    }
  }
}

// The new file is made with the old one's mode, which the process's mask
// may cut; the replacement still has the old mode whole.
TEST(TextFileOnTheHostTest, ReplacementKeepsTheModeThatTheMaskWouldCut) {
  mode_t mask = umask(077);
  for (mode_t mode : {0600, 0640, 0755}) {
    TempTree tree;
    tree.WriteFile("f", "old\r\n");
    ASSERT_EQ(chmod(tree.Path("f").c_str(), mode), 0);
    PosixHost host;
    HostError error;
    std::unique_ptr<HostDir> dir = host.OpenDirectory(tree.root(), &error);
    ASSERT_NE(dir, nullptr);
    auto file = std::make_unique<TextFile>(
        host.OpenFile(dir.get(), "f", FileAccess::kReplaceOften, &error),
        FileAccess::kReplaceOften);
    file->Write("new\n");
    ASSERT_TRUE(file->Close());
    struct stat st;
    ASSERT_EQ(stat(tree.Path("f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  umask(mask);
}

// What runs killed while they replaced "f" left: a temporary file that
// bears its own inode number, and the old file that a run swapped names
// with, which bears the number of the file that now has the name. A
// replacement removes both, and nothing else; one that is made often
// leaves them to the others.
TEST(TextFileOnTheHostTest, ReplacementRemovesWhatKilledRunsLeft) {
  TempTree tree;
  auto inode_of = [&](const std::string& name) {
    struct stat st;
    EXPECT_EQ(stat(tree.Path(name).c_str(), &st), 0);
    return std::to_string(st.st_ino);
  };
  tree.WriteFile("f", "old\r\n");
  tree.WriteFile("killed", "half");
  std::string killed = "f.tmp" + inode_of("killed");
  std::filesystem::rename(tree.Path("killed"), tree.Path(killed));
  std::string swapped = "f.tmp" + inode_of("f");
  tree.WriteFile(swapped, "older\r\n");
  const std::string theirs[] = {"f.tmp1", "f.tmp" + inode_of(killed) + "0",
                                "g.tmp" + inode_of("f")};
  for (const std::string& name : theirs) tree.WriteFile(name, "mine");
  PosixHost host;
  HostError error;
  std::unique_ptr<HostDir> dir = host.OpenDirectory(tree.root(), &error);
  ASSERT_NE(dir, nullptr);
  for (FileAccess access : {FileAccess::kReplaceOften, FileAccess::kReplaceUnsynced}) {
    auto file = std::make_unique<TextFile>(
        host.OpenFile(dir.get(), "f", access, &error), access);
    file->Write("new\n");
    ASSERT_TRUE(file->Close());
    if (access == FileAccess::kReplaceOften) {
      EXPECT_EQ(tree.ReadFile(killed), "half");
      EXPECT_EQ(tree.ReadFile(swapped), "older\r\n");
      // The old file of a swap with the file that now has the name.
      std::string now = "f.tmp" + inode_of("f");
      std::filesystem::rename(tree.Path(swapped), tree.Path(now));
      swapped = now;
    }
  }
  EXPECT_FALSE(tree.Exists(killed));
  EXPECT_FALSE(tree.Exists(swapped));
  for (const std::string& name : theirs) EXPECT_EQ(tree.ReadFile(name), "mine");
}

// A query's own test of the lines it would take.
TEST_P(TextFileViewTest, PassesOverTheLinesThatTheQueryDoesNotAccept) {
  SetFile("\\ab\r\nab\r\n\\cab\r\nxab");
  std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
  LineQuery query("ab", 2, 256);
  query.accepts = [](const char* text, size_t length) {
    return length > 0 && text[0] == '\\';
  };
  std::vector<std::string> found;
  TextLine line;
  while (file->FindLine(query, &line))
    found.emplace_back(line.text, line.length);
  EXPECT_EQ(found, (std::vector<std::string>{"\\ab", "\\cab"}));
}

TEST_F(TextFileTest, CloseReportsAWriteThatFailed) {
  host_.AddFile("/f", "")->failing = true;
  std::unique_ptr<TextFile> file = Open(FileAccess::kWrite);
  file->Write("lost\n");
  EXPECT_FALSE(file->Close());
}

}  // namespace
}  // namespace vud
