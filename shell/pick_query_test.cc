#include "shell/pick_query.h"

#include <gtest/gtest.h>

namespace vud {
namespace {

// A query word as "'text" (exact), "^text", "text$", or plain "text".
std::string Spelled(const Query& query) {
  std::string spelled;
  for (const QueryWord& word : query) {
    if (!spelled.empty()) spelled += ' ';
    if (word.at_start) spelled += '^';
    else if (word.exact) spelled += '\'';
    spelled += word.text;
    if (word.at_end) spelled += '$';
  }
  return spelled;
}

TEST(PickQueryTest, WordsAreReadWithTheirMarks) {
  struct Case {
    const char* typed;
    const char* words;
  } cases[] = {
      {"  Alib  Beta/SRC ", "alib beta\\src"},
      {"'Lib", "'lib"},
      {"^/home", "^\\home"},
      {"src$", "'src$"},
      {"^src$", "^src$"},
      {"'src$", "'src$"},
      {"' ^ $ ''", "' ^ $ ''"},  // a mark alone is a byte; so is the second
      {"^'a", "^'a"},
      {"a$$", "'a$$"},
      {"", ""},
      {"Caf\xc3\x89", "caf\xc3\x89"},  // only A to Z fold
  };
  for (const Case& c : cases) {
    const Query query = ParseQuery(c.typed);
    EXPECT_EQ(Spelled(query), c.words) << c.typed;
    for (const QueryWord& word : query) EXPECT_FALSE(word.text.empty());
  }
  const Query plain = ParseQuery("alib");
  EXPECT_FALSE(plain[0].exact);
  EXPECT_TRUE(ParseQuery("'alib")[0].exact);
}

TEST(PickQueryTest, ANarrowerQueryIsOneWhoseRowsAllMatchTheWiderOne) {
  struct Case {
    const char* narrower;
    const char* wider;
    bool narrows;
  } cases[] = {
      {"alib", "al", true},
      {"alib", "aib", true},   // letters in order, whatever is between
      {"alib", "la", false},
      {"'alib", "ali", true},
      {"'alib", "'li", true},
      {"alib", "'al", false},  // letters in order need not be a run
      {"^alib", "^al", true},
      {"^alib", "'lib", true},
      {"'alib", "^al", false},
      {"alib$", "ib$", true},
      {"alib$", "al$", false},
      {"^ab$", "^a", true},
      {"x alib", "al", true},  // any word may imply it
      {"al", "al x", false},   // every word must be implied
      {"al x", "x al", true},
      {"al", "", true},
      {"", "a", false},
      {"'", "'a", false},      // "'" is a byte there, not a mark
  };
  for (const Case& c : cases)
    EXPECT_EQ(Narrows(ParseQuery(c.narrower), ParseQuery(c.wider)), c.narrows)
        << c.narrower << " / " << c.wider;
}

}  // namespace
}  // namespace vud
