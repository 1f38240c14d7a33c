// Replays every input kept for the fuzz targets: the seed corpora and every
// input that once broke a target, so that a fault once found stays mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace vud {
namespace {

void ReplayAll(const std::string& target,
               void (*fuzz)(const uint8_t* data, size_t size)) {
  size_t replayed = 0;
  for (const char* kept : {"corpus", "regressions"}) {
    fs::path dir = fs::path(FUZZ_INPUTS) / kept / target;
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      std::string input = bytes.str();
      SCOPED_TRACE(entry.path().string());
      fuzz(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u);
}

TEST(FuzzReplayTest, SettingsReader) { ReplayAll("settings", FuzzSettingsReader); }
TEST(FuzzReplayTest, CommandLine) { ReplayAll("arguments", FuzzCommandLine); }
TEST(FuzzReplayTest, Seek) { ReplayAll("seek", FuzzSeek); }
TEST(FuzzReplayTest, HandOffRunner) { ReplayAll("handoff", FuzzHandOffRunner); }
TEST(FuzzReplayTest, HandOffReach) { ReplayAll("handoff", FuzzHandOffReach); }
TEST(FuzzReplayTest, Pick) { ReplayAll("pick", FuzzPick); }
TEST(FuzzReplayTest, AlikeCycle) { ReplayAll("alike", FuzzAlikeCycle); }
TEST(FuzzReplayTest, PickQuery) { ReplayAll("query", FuzzPickQuery); }

}  // namespace
}  // namespace vud
