#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake_host.h"

namespace vud {
namespace {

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

  FakeHost host_;
};

TEST_F(TextFileTest, WritesEachLineEndAsCarriageReturnAndLineFeed) {
  std::unique_ptr<TextFile> file = Open(FileAccess::kWrite);
  EXPECT_TRUE(file->Write("\\\n\\apps\n"));
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(host_.Find("/f")->content, "\\\r\n\\apps\r\n");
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

// Every line found by FindLineHolding from the start, in order.
std::vector<std::string> LinesHolding(TextFile* file, const std::string& needle,
                                      size_t longest) {
  std::vector<std::string> found;
  TextLine line;
  while (file->FindLineHolding(needle.data(), needle.size(), longest, &line))
    found.emplace_back(line.text, line.length);
  return found;
}

TEST_F(TextFileTest, FindsWholeLinesThatHoldTheNeedle) {
  using Lines = std::vector<std::string>;
  const std::string filler(65530, 'f');  // pushes the next lines across
  const std::string huge(70000, 'n');    // the 64 KiB buffer's end
  struct {
    std::string bytes, needle;
    size_t longest;
    Lines found;
  } cases[] = {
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    host_.AddFile("/f", "")->content = c.bytes;
    std::unique_ptr<TextFile> file = Open(FileAccess::kRead);
    EXPECT_EQ(LinesHolding(file.get(), c.needle, c.longest), c.found);
    ASSERT_TRUE(file->Rewind());
    EXPECT_EQ(LinesHolding(file.get(), c.needle, c.longest), c.found);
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

TEST_F(TextFileTest, CloseReportsAWriteThatFailed) {
  host_.AddFile("/f", "")->failing = true;
  std::unique_ptr<TextFile> file = Open(FileAccess::kWrite);
  file->Write("lost\n");
  EXPECT_FALSE(file->Close());
}

}  // namespace
}  // namespace vud
