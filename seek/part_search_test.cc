#include "seek/part_search.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/index_file.h"
#include "seek/seeker.h"
#include "tests/support/platform_fixture.h"

namespace vud {
namespace {

// An index held in memory, read as the host reads a file; from `fails_at`
// on its bytes cannot be read.
class BytesFile : public HostFile {
 public:
  explicit BytesFile(const std::string& bytes, uint64_t fails_at = UINT64_MAX)
      : bytes_(bytes), fails_at_(fails_at) {}
  long Read(char* buffer, size_t size) override {
    long n = ReadAt(position_, buffer, size, &failure_);
    if (n > 0) position_ += static_cast<uint64_t>(n);
    return n;
  }
  bool ReadsAt() const override { return true; }
  long ReadAt(uint64_t offset, char* buffer, size_t size,
              HostError* error) const override {
    if (offset + size > fails_at_) {
      *error = HostError(HostError::kUnreadable, "Input/output error");
      return -1;
    }
    if (offset >= bytes_.size()) return 0;
    size = std::min<size_t>(size, bytes_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, bytes_.data() + offset, size);
    return static_cast<long>(size);
  }
  bool SizeNow(uint64_t* size) override {
    *size = bytes_.size();
    return true;
  }
  bool Write(const char*, size_t) override { return false; }
  bool Rewind() override {
    position_ = 0;
    return true;
  }
  bool Close() override { return true; }

 private:
  const std::string& bytes_;
  uint64_t fails_at_;
  uint64_t position_ = 0;
};

// The seek's search for `fragment` after the line `key` of `rank`, on one
// stream (threads 1) or in parts on threads.
SeekOutcome Seek(const std::string& bytes, const std::string& key, size_t rank,
                 const std::string& fragment, size_t threads,
                 uint64_t fails_at = UINT64_MAX) {
  TextFile index(std::make_unique<BytesFile>(bytes, fails_at),
                 FileAccess::kRead, "/c/vud.dat");
  LineQuery anchor(key.data(), key.size(), key.size());
  anchor.whole = true;
  LineQuery candidate(fragment.data(), fragment.size(), kLongestIndexLine);
  candidate.accepts = CanNameADirectory;
  const SeekLines lines{anchor, rank, candidate};
  return threads == 1 ? FindTarget(&index, lines)
                      : FindTargetInParts(index, bytes.size(), lines, threads);
}

void ExpectSame(const SeekOutcome& one, const SeekOutcome& parts) {
  EXPECT_EQ(static_cast<int>(one.found), static_cast<int>(parts.found));
  EXPECT_EQ(one.text, parts.text);
  EXPECT_EQ(one.offset, parts.offset);
  EXPECT_EQ(one.failed, parts.failed);
  EXPECT_EQ(one.failure.path, parts.failure.path);
  EXPECT_EQ(one.failure.reason, parts.failure.reason);
}

// An index of lines made of few pieces (`key` among them, when it is
// not empty), so that needles and anchors meet
// often: lines equal to each other (as where names fold alike), lines too
// long for an index or for a search, carriage returns inside a line, lines
// that end in a lone line feed or in two carriage returns, a last line
// without its line end.
std::string RandomIndex(std::mt19937* random, const std::string& key,
                        bool long_lines, std::vector<std::string>* texts) {
  static const char* const kPieces[] = {"\\", "a", "b", "ab", "\\a", "\\b", "~a"};
  static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r\r\n"};
  std::uniform_int_distribution<int> percent(0, 99);
  const int lines = 1 + (*random)() % 60;
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    std::string text;
    const int roll = percent(*random);
    if (long_lines && roll < 4) {
      // Past the longest line that a search gives, or just within it.
      const size_t length = TextFile::kLongestLine - 2 + (*random)() % 5;
      text.assign(length, 'a');
      text[0] = '\\';
    } else if (roll < 6) {
      text.assign(kLongestIndexLine - 1 + (*random)() % 3, 'b');
      text[0] = '\\';
    } else if (roll < 20 && !key.empty()) {
      text = key;
    } else if (roll < 30 && !texts->empty()) {
      text = (*texts)[(*random)() % texts->size()];
    } else {
      for (int n = (*random)() % 6; n >= 0; --n)
        text += kPieces[(*random)() % (sizeof kPieces / sizeof *kPieces)];
      if (percent(*random) < 3) text.insert(text.size() / 2, "\r");
    }
    texts->push_back(text);
    bytes += text;
    if (i + 1 < lines || percent(*random) < 70)
      bytes += kEnds[(*random)() % (sizeof kEnds / sizeof *kEnds)];
  }
  return bytes;
}

TEST(PartSearchTest, FindsWhatOneStreamFindsInRandomIndexes) {
  std::mt19937 random(2512);
  for (int round = 0; round < 100; ++round) {
    // An anchor whose line the index holds often, or never; a fragment
    // that a line holds, or that none does.
    static const char* const kKeys[] = {"\\zz", "\\", "\\a", "\\a", "\\ab", "a"};
    const std::string key = kKeys[round % 6];
    std::vector<std::string> texts;
    const std::string bytes =
        RandomIndex(&random, round % 6 == 0 ? std::string() : key,
                    round % 5 == 0, &texts);
    for (int ask = 0; ask < 3; ++ask) {
      const std::string& line = texts[random() % texts.size()];
      const size_t rank = random() % 3;
      std::string fragment = random() % 6 == 0 ? std::string("~z") : line;
      if (fragment.size() > 3) fragment = fragment.substr(random() % 3, 1 + random() % 3);
      if (fragment.empty()) fragment = "a";
      const SeekOutcome one = Seek(bytes, key, rank, fragment, 1);
      for (size_t threads : {2, 3, 8}) {
        SCOPED_TRACE("round " + std::to_string(round) + ", key \"" + key +
                     "\" of rank " + std::to_string(rank) + ", fragment \"" +
                     fragment + "\", " + std::to_string(threads) + " threads");
        ExpectSame(one, Seek(bytes, key, rank, fragment, threads));
      }
    }
  }
}

// A file that cannot be read on from some place fails the search in parts
// where it fails the one stream: when the target lies beyond that place.
TEST(PartSearchTest, FailsWhereOneStreamFails) {
  std::string bytes = "\\\r\n";
  for (int i = 0; bytes.size() < 400000; ++i)
    bytes += "\\filler\\line" + std::to_string(i) + "\r\n";
  const uint64_t early = bytes.size();
  bytes += "\\x\\early\r\n\\x\\anchor\r\n\\x\\soon\r\n";
  for (int i = 0; bytes.size() < 800000; ++i)
    bytes += "\\more\\line" + std::to_string(i) + "\r\n";
  bytes += "\\x\\late\r\n";
  const uint64_t fails_at = early + 300000;
  const struct {
    const char* key;
    const char* fragment;
    Found found;
  } cases[] = {
      {"\\x\\anchor", "soon", Found::kTarget},  // before the bad bytes
      {"\\x\\anchor", "early", Found::kNone},   // would wrap past them
      {"\\x\\anchor", "late", Found::kNone},    // lies past them
      {"\\x\\gone", "soon", Found::kNone},      // no anchor before them
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.fragment);
    const SeekOutcome one = Seek(bytes, c.key, 0, c.fragment, 1, fails_at);
    EXPECT_EQ(static_cast<int>(one.found), static_cast<int>(c.found));
    EXPECT_EQ(one.failed, c.found != Found::kTarget);
    for (size_t threads : {2, 5})
      ExpectSame(one, Seek(bytes, c.key, 0, c.fragment, threads, fails_at));
  }
}

// The whole seek of a drive, through the real host, gives the same target,
// hand-off script, problems and console output with threads as without.
class SeekDriveInPartsTest : public PlatformFixture {
 protected:
  struct Run {
    SeekResult result;
    std::string script;
    uint64_t offset;
    std::vector<std::string> problems;
    std::string note;
    std::string console;
  };

  Run Seek(const std::string& working, const std::string& fragment,
           const char* threads) {
    host_.SetEnvironment("VUD_SEEK_THREADS", threads);
    host_.SetEnvironment("VUD_SEEK_PART_BYTES", "1");
    RunState& state = Start(working, {"c/tools"});
    std::FILE* console = std::tmpfile();
    state.console = console;
    char argument[kLongestArgument + 1] = {};
    std::strncpy(argument, fragment.c_str(), kLongestArgument);
    Run run{SeekDrive(&state, argument), state.written_target,
            state.target_line_offset, state.problems, state.unindexed_note, ""};
    std::rewind(console);
    for (int c; (c = std::fgetc(console)) != EOF;) run.console += static_cast<char>(c);
    std::fclose(console);
    return run;
  }
};

TEST_F(SeekDriveInPartsTest, GivesWhatOneThreadGives) {
  tree_.WriteFile("c/tools/jev.exe", "");
  for (const char* d : {"c/a/FOO/x", "c/a/Foo/x", "c/b", "c/new"}) tree_.MakeDirs(d);
  std::string index = "\\\r\n\\a\r\n\\a\\foo\r\n\\a\\foo\\x\r\n";
  for (int i = 0; i < 200; ++i) index += "\\b\\filler" + std::to_string(i) + "\r\n";
  index += "\\a\\foo\r\n\\a\\foo\\x\r\n\\b\r\n";
  tree_.WriteFile("c/vud.dat", index);
  const struct {
    const char* working;
    const char* fragment;
  } cases[] = {
      {"c", "x"},          {"c/a/FOO", "x"},  {"c/a/Foo", "x"},
      {"c/a/Foo/x", "x"},  {"c/b", "foo"},    {"c/b", "filler1"},
      {"c/a/Foo", "zzz"},  {"c/new", "x"},    {"c", "\\b\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.working) + " " + c.fragment);
    const Run one = Seek(c.working, c.fragment, "1");
    const Run parts = Seek(c.working, c.fragment, "4");
    EXPECT_EQ(static_cast<int>(one.result), static_cast<int>(parts.result));
    EXPECT_EQ(one.script, parts.script);
    EXPECT_EQ(one.offset, parts.offset);
    EXPECT_EQ(one.problems, parts.problems);
    EXPECT_EQ(one.note, parts.note);
    EXPECT_EQ(one.console, parts.console);
  }
}

}  // namespace
}  // namespace vud
