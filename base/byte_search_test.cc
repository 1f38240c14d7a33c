#include "base/byte_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vud {
namespace {

const VectorWidth kWidths[] = {VectorWidth::kPortable, VectorWidth::kSse2,
                               VectorWidth::kAvx2};

// The first place of the needle by comparing at every place.
size_t PlainFind(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle);
}

// The needle's place in a copy of the haystack of exactly its size, so that
// a read past either end is caught by the address sanitizer.
size_t FindInExactCopy(const std::string& haystack, const std::string& needle,
                       VectorWidth width) {
  std::unique_ptr<char[]> copy(new char[haystack.size()]);
  std::memcpy(copy.get(), haystack.data(), haystack.size());
  const char* data = copy.get();
  Needle prepared(needle.data(), needle.size(), width);
  const char* found = prepared.FindIn(data, haystack.size());
  return found == nullptr ? std::string::npos
                          : static_cast<size_t>(found - data);
}

uint64_t Next(uint64_t* state) {
  *state = *state * 6364136223846793005ull + 1442695040888963407ull;
  return *state >> 33;
}

// Haystacks of every size around the widths of the vectors and their
// rounds, of few bytes so that the filter bytes agree often where the
// needle is not; needles taken from them (at their start, middle, end) and
// made up, of lengths up to past a vector.
TEST(ByteSearchTest, EveryWidthFindsTheFirstPlaceAsThePlainSearchDoes) {
  uint64_t state = 7;
  const char alphabet[] = "ab\\a\r";
  for (VectorWidth width : kWidths) {
    if (!Runs(width)) continue;
    SCOPED_TRACE(static_cast<int>(width));
    for (size_t size = 0; size < 300; size += size < 140 ? 1 : 7) {
      std::string haystack(size, ' ');
      for (char& c : haystack) c = alphabet[Next(&state) % 5];
      for (size_t length = 0; length <= 40; ++length) {
        std::vector<std::string> needles;
        if (length <= size) {
          needles.push_back(haystack.substr(size - length));
          needles.push_back(haystack.substr((size - length) / 2, length));
          needles.push_back(haystack.substr(0, length));
        }
        std::string made(length, ' ');
        for (char& c : made) c = alphabet[Next(&state) % 5];
        needles.push_back(made);
        for (const std::string& needle : needles)
          ASSERT_EQ(FindInExactCopy(haystack, needle, width),
                    PlainFind(haystack, needle))
              << "size " << size << " needle \"" << needle << "\"";
      }
    }
  }
}

// The place at the very end of a long haystack, found only by the last
// vector, which overlaps places that were tested before it.
TEST(ByteSearchTest, FindsTheNeedleInTheLastPlacesOfALongBuffer) {
  for (VectorWidth width : kWidths) {
    if (!Runs(width)) continue;
    for (size_t size = 1000; size < 1140; ++size) {
      for (const std::string needle : {"~", "q~", "x\\yz", "the-end"}) {
        std::string haystack(size - needle.size(), 'e');
        haystack += needle;
        ASSERT_EQ(FindInExactCopy(haystack, needle, width),
                  size - needle.size());
        haystack.back() = 'e';
        ASSERT_EQ(FindInExactCopy(haystack, needle, width), std::string::npos);
      }
    }
  }
}

TEST(ByteSearchTest, FiltersOnTheRarestBytesOfPathText) {
  struct {
    std::string needle;
    std::set<char> filter;  // the bytes the filter tests
  } cases[] = {
      {"\\projects.2024\\clients\\anchor", {'j', '4'}},
      {"the-quick-brown-fox-jumps-over", {'q', 'j'}},
      {"es\\ret", {'t', 'r'}},  // never the backslash
      {"\\\\", {'\\'}},
      {"~", {'~'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needle);
    Needle needle(c.needle.data(), c.needle.size());
    std::set<char> filter = {c.needle[needle.rare()], c.needle[needle.other()]};
    EXPECT_EQ(filter, c.filter);
    EXPECT_TRUE(c.needle.size() == 1 || needle.rare() != needle.other());
  }
}

TEST(ByteSearchTest, RanksTheBackslashAboveLettersAndLettersAboveTheRest) {
  EXPECT_EQ(ByteRank('\\'), 255u);
  EXPECT_GT(ByteRank('e'), ByteRank('q'));
  EXPECT_GT(ByteRank('q'), ByteRank(0xc3));
  EXPECT_GT(ByteRank(0xc3), ByteRank('~'));
  EXPECT_EQ(ByteRank('A'), 0u);  // folded text has none
}

}  // namespace
}  // namespace vud
