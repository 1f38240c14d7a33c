/*
 * Drives PickList through adding indexes, setting queries, dropping lines and compacting, and
 * checks which rows come back and in what order. IndexOf makes the index bytes, and Offered reads
 * the list back as plain strings to compare. Hand-written indexes pin down visit order, ranking
 * and how positions move; a generated one is checked against a slow ranking made separately with
 * Scorer. Each index string is declared before the list that gets a pointer to its bytes, so it
 * outlives that list.
 */
#include "shell/pick_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "shell/pick_score.h"

namespace vud {
namespace {

// Ends each line with CR LF, the last one too. A NUL or a lone CR inside a line is kept, so
// malformed lines can be built.
std::string IndexOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::vector<std::string> Offered(PickList& list) {
  std::vector<std::string> offered;
  for (size_t i = 0; i < list.size(); ++i) {
    // The string is cut by the choice's length, not by a terminator.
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
  // The anchor is the fourth line, so the visit starts at \b\src, wraps after \e\src and ends with
  // \a\src itself. The root is left out for lacking "src"; the lines with no leading backslash, a
  // bare CR or a NUL are left out although they hold it.
  ASSERT_TRUE(list.AddIndex({3, c.data(), c.size()}, "\\c", "\\a\\src", WordSet({"src"})));
  ASSERT_TRUE(list.AddIndex({4, d.data(), d.size()}, "", "\\", WordSet({"src"})));
  EXPECT_EQ(Offered(list), (std::vector<std::string>{
                               "\\b\\src", "\\e\\src", "\\src", "\\a\\src",
                               "\\d\\src"}));
  EXPECT_EQ(list.DriveOf(list.at(0)), 3u);
  EXPECT_EQ(list.DriveOf(list.at(4)), 4u);
  EXPECT_EQ(list.ShownText(list.at(0)), "\\c\\b\\src");
  EXPECT_EQ(list.ShownText(list.at(4)), "\\d\\src");

  PickList every(1);
  ASSERT_TRUE(every.AddIndex({4, d.data(), d.size()}, "\\Mnt", "\\", WordSet({})));
  EXPECT_EQ(Offered(every), (std::vector<std::string>{"\\d\\src", "\\e", "\\"}));
  size_t head = 0;
  EXPECT_EQ(every.ShownText(every.at(2), &head), "\\Mnt");  // the root's row
  // The length of "\Mnt", where the drive's directory ends in the shown text.
  EXPECT_EQ(head, 4u);
  PickList unanchored(1);
  // An anchor that the index lacks leaves the lines in file order, from the first.
  ASSERT_TRUE(unanchored.AddIndex({4, d.data(), d.size()}, "", "\\gone", WordSet({})));
  EXPECT_EQ(Offered(unanchored), (std::vector<std::string>{"\\", "\\d\\src", "\\e"}));
}

TEST(PickListTest, TypingNarrowsAndRanksBackspaceWidensAndGoneLinesStayOut) {
  const std::string c = IndexOf({"\\", "\\src", "\\src\\lib", "\\src\\app",
                                 "\\doc\\lib", "\\lib"});
  PickList list(1);
  ASSERT_TRUE(list.AddIndex({3, c.data(), c.size()}, "\\c", "\\", WordSet({})));
  list.SetQuery("Li");  // letters in order, the best first, ties in visit order
  // \c\lib leaves out the fewest bytes. The other two rows are equally long and score the same, so
  // \src\lib stays ahead as the one visited first.
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\lib", "\\src\\lib", "\\doc\\lib"}));
  list.SetQuery("li s");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src\\lib"}));
  list.SetQuery("li");
  // The position counts in the ranked rows of the current query, not in the index.
  list.Drop(2);  // \doc\lib is gone
  size_t carried = 2;
  list.Compact({&carried});
  // The dropped row was the last, so the carried position now equals the list's size.
  EXPECT_EQ(carried, 2u);
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\lib", "\\src\\lib"}));
  // Widening goes back to visit order, root last, and must not bring \doc\lib back.
  list.SetQuery("");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src", "\\src\\lib", "\\src\\app",
                                                     "\\lib", "\\"}));
  list.SetQuery("/lib");
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\lib", "\\src\\lib"}));
  list.SetQuery("c/s");  // the drive's directory is part of every row
  EXPECT_EQ(Offered(list), (std::vector<std::string>{"\\src", "\\src\\lib", "\\src\\app"}));
  list.SetQuery("zz");
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.all(), 5u);
}

TEST(PickListTest, DroppedLinesGoAllAtOnceAndCarriedPositionsFollow) {
  std::vector<std::string> lines = {"\\"};
  for (int i = 0; i < 20; ++i) lines.push_back("\\d" + std::to_string(i));
  const std::string c = IndexOf(lines);
  PickList list(1);
  ASSERT_TRUE(list.AddIndex({3, c.data(), c.size()}, "", "\\", WordSet({})));
  // Positions stay put until Compact: with the root as anchor, position p is \d followed by p for
  // all five drops.
  for (size_t p : {0, 1, 5, 6, 7}) list.Drop(p);
  size_t before = 4, gone = 6, after = 9, past = 25;
  list.Compact({&before, &gone, &after, &past});
  EXPECT_EQ(before, 2u);  // \d4, two gone before it
  EXPECT_EQ(gone, 3u);    // \d6 is gone: \d8, the next that is not
  EXPECT_EQ(after, 4u);
  // Past the end, a position just loses the five dropped before it: 25 becomes 20, though only 16
  // rows remain.
  EXPECT_EQ(past, 20u);
  EXPECT_EQ(list.size(), 16u);
  EXPECT_EQ(std::string(list.TextOf(list.at(3)), list.at(3).length), "\\d8");
}

// Over a large made-up index, with many threads and one, every query gives
// what a plain test and score of each row gives, in the same order, and
// the lists kept stay within one list of every line.
TEST(PickListTest, ManyThreadsGiveWhatOneRowAtATimeGives) {
  std::mt19937 random(7);
  const char* names[] = {"src", "lib", "a", "bb", "kiosk", "x86", "doc", "z"};
  std::vector<std::string> lines = {"\\"};
  for (int i = 0; i < 60000; ++i) {
    std::string line;
    for (int depth = 1 + static_cast<int>(random() % 5); depth > 0; --depth)
      line += std::string("\\") + names[random() % 8];
    lines.push_back(line + std::to_string(i % 97));
  }
  const std::string text = IndexOf(lines);
  // Short lines can repeat, so this text may also stand earlier in the index; the first line equal
  // to it is the anchor.
  const std::string anchor = lines[40000];
  const std::string head = "\\Work\\c";
  auto expected = [&](const std::string& query) {
    Scorer scorer;
    const Query words = ParseQuery(query);
    std::vector<std::pair<int32_t, std::string>> found, wrapped;
    bool after = false;
    for (const std::string& line : lines) {
      const std::string row = head + (line == "\\" ? "" : line);
      const int32_t score = scorer.Score(words, row.data(), row.size());
      // The anchor itself lands in `wrapped`, as its last entry, because `after` is set only
      // below.
      if (line.find("\\b") != std::string::npos && score != kNoMatch)
        (after ? found : wrapped).emplace_back(score, line);
      if (line == anchor && !after) after = true;
    }
    found.insert(found.end(), wrapped.begin(), wrapped.end());
    // The sort is stable, so rows of equal score keep their visit order.
    if (!words.empty())
      std::stable_sort(found.begin(), found.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> ranked;
    for (const auto& f : found) ranked.push_back(f.second);
    return ranked;
  };
  // The order matters, since one list takes them in turn: letters typed on, one taken back ("kiosk
  // 12" to "kiosk 1"), then jumps to queries that do not narrow the last.
  const char* const queries[] = {"k", "ki", "kio", "kiosk", "kiosk 1", "kiosk 12",
                                 "kiosk 1", "a", "a/", "a/b", "", "'kio", "^/work/c/k",
                                 "1$", "'bb 'x8", "wc", "z", "zz"};
  // Scored once a row at a time, for both lists.
  std::vector<std::vector<std::string>> ranked;
  for (const char* query : queries) ranked.push_back(expected(query));
  for (int threads : {1, 8}) {
    PickList list(threads);
    ASSERT_TRUE(list.AddIndex({3, text.data(), text.size()}, head, anchor,
                              WordSet({"\\b"})));
    for (size_t i = 0; i < ranked.size(); ++i) {
      list.SetQuery(queries[i]);
      ASSERT_EQ(Offered(list), ranked[i]) << queries[i] << " threads " << threads;
      EXPECT_LE(list.kept_entries(), list.all()) << queries[i];
    }
  }
}

}  // namespace
}  // namespace vud
