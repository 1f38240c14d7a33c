#include "shell/pick_list.h"

#include <gtest/gtest.h>

#include <random>

namespace vud {
namespace {

std::string IndexOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> Offered(const PickList& list) {
  std::vector<std::string> offered;
  for (size_t i = 0; i < list.size(); ++i) {
    const Choice& c = list.at(i);
    offered.emplace_back(list.TextOf(c), c.length);
  }
  return offered;
}

TEST(PickListTest, LinesComeInTheOrderOfRepeatedJumps) {
  // From the anchor on, wrapping round to it; then the next index from its
  // root, whose line comes last. Lines that are no index path never come.
  const std::string c = IndexOf({"\\", "\\src", "\\a", "\\a\\src", "\\b\\src",
                                 "src-no-backslash", "\\c\\src\r\\x",
                                 std::string("\\d\\src\0", 7), "\\e\\src"});
  const std::string d = IndexOf({"\\", "\\d\\src", "\\e"});
  PickList list(1);
  ASSERT_TRUE(list.AddIndex({3, c.data(), c.size()}, "\\a\\src", WordSet({"src"})));
  ASSERT_TRUE(list.AddIndex({4, d.data(), d.size()}, "\\", WordSet({"src"})));
  EXPECT_EQ(Offered(list), (std::vector<std::string>{
                               "\\b\\src", "\\e\\src", "\\src", "\\a\\src",
                               "\\d\\src"}));
  EXPECT_EQ(list.DriveOf(list.at(0)), 3u);
  EXPECT_EQ(list.DriveOf(list.at(4)), 4u);

  PickList every(1);
  ASSERT_TRUE(every.AddIndex({4, d.data(), d.size()}, "\\", WordSet({})));
  EXPECT_EQ(Offered(every), (std::vector<std::string>{"\\d\\src", "\\e", "\\"}));
  PickList unanchored(1);
  ASSERT_TRUE(unanchored.AddIndex({4, d.data(), d.size()}, "\\gone", WordSet({})));
  EXPECT_EQ(Offered(unanchored), (std::vector<std::string>{"\\", "\\d\\src", "\\e"}));
}

TEST(PickListTest, TypingNarrowsBackspaceWidensAndGoneLinesStayOut) {
  const std::string c = IndexOf({"\\", "\\src", "\\src\\lib", "\\src\\app",
                                 "\\doc\\lib", "\\lib"});
  PickList list(1);
  ASSERT_TRUE(list.AddIndex({3, c.data(), c.size()}, "\\", WordSet({})));
  list.SetQuery("Li");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src\\lib", "\\doc\\lib", "\\lib"}));
  list.SetQuery("li s");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src\\lib"}));
  list.SetQuery("li");
  list.Drop(1);  // \doc\lib is gone
  list.SetQuery("");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src", "\\src\\lib", "\\src\\app",
                                                     "\\lib", "\\"}));
  list.SetQuery("/lib");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src\\lib", "\\lib"}));
  list.SetQuery("zz");
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.all(), 5u);
}

// Over a large made-up index, with many threads and one, every query gives
// what a plain test of each line gives, in the same order, and the lists
// kept stay within two lists of every line.
TEST(PickListTest, ManyThreadsGiveWhatOneLineAtATimeGives) {
  std::mt19937 random(7);
  const char* names[] = {"src", "lib", "a", "bb", "kiosk", "x86", "doc", "z"};
  std::vector<std::string> lines = {"\\"};
  for (int i = 0; i < 120000; ++i) {
    std::string line;
    for (int depth = 1 + static_cast<int>(random() % 5); depth > 0; --depth)
      line += std::string("\\") + names[random() % 8];
    lines.push_back(line + std::to_string(i % 97));
  }
  const std::string text = IndexOf(lines);
  const std::string anchor = lines[70000];
  auto expected = [&](const std::vector<std::string>& words) {
    std::vector<std::string> found, wrapped;
    bool after = false;
    for (const std::string& line : lines) {
      bool holds = true;
      for (const std::string& w : words) holds = holds && line.find(w) != std::string::npos;
      if (holds) (after ? found : wrapped).push_back(line);
      if (line == anchor && !after) after = true;
    }
    found.insert(found.end(), wrapped.begin(), wrapped.end());
    return found;
  };
  for (int threads : {1, 8}) {
    PickList list(threads);
    ASSERT_TRUE(list.AddIndex({3, text.data(), text.size()}, anchor, WordSet({"\\"})));
    EXPECT_EQ(Offered(list), expected({"\\"}));
    for (const char* query : {"k", "ki", "kio", "kiosk", "kiosk 1", "kiosk 12",
                              "kiosk 1", "a", "a\\", "a\\b", "", "z", "zz"}) {
      list.SetQuery(query);
      ASSERT_EQ(Offered(list), expected(QueryWords(query))) << query;
      EXPECT_LE(list.kept_entries(), 2 * list.all()) << query;
    }
  }
}

}  // namespace
}  // namespace vud
