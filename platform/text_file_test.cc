#include "platform/text_file.h"

#include <gtest/gtest.h>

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

TEST_F(TextFileTest, CloseReportsAWriteThatFailed) {
  host_.AddFile("/f", "")->failing = true;
  std::unique_ptr<TextFile> file = Open(FileAccess::kWrite);
  file->Write("lost\n");
  EXPECT_FALSE(file->Close());
}

}  // namespace
}  // namespace vud
