#include "index/scanner.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/fake_host.h"
#include "platform/posix_read_ahead.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"

namespace vud {
namespace {

// A directory that cannot be entered, which root on a real host always can.
TEST(ScannerTest, DirectoryThatCannotBeEnteredIsLeftOutAndTheWalkGoesOn) {
  FakeHost host;
  host.AddDirectory("/drive/first/inner");
  host.AddDirectory("/drive/Locked/hidden");
  host.Find("/drive/Locked")->refused = true;
  host.AddDirectory("/drive/last/Deep");
  host.SetEnvironment("VUD_DRIVES", "C=/drive");
  host.set_working_directory("/drive");
  std::vector<std::string> warnings;
  Platform platform(&host, ReadDriveTable(&host, &warnings));

  RunState state;
  state.platform = &platform;
  state.console = std::tmpfile();
  state.rescan_set[2] = true;
  EXPECT_EQ(RescanDrives(&state), 0);
  EXPECT_EQ(host.Find("/drive/vud.dat")->content,
            "\\\r\n\\first\r\n\\first\\inner\r\n\\last\r\n\\last\\deep\r\n");

  std::rewind(state.console);
  std::string console;
  for (int c; (c = std::fgetc(state.console)) != EOF;)
    console += static_cast<char>(c);
  std::fclose(state.console);
  EXPECT_EQ(console.find("locked"), std::string::npos);
  EXPECT_NE(console.find("C:\\last\\deep\r"), std::string::npos);
}

// What a real disk does rarely and a test cannot make it do: fail to list
// a directory part-way, or to open one for want of memory. Neither is a
// directory that cannot be entered: the old index stays, and the run says
// where and why.
TEST(ScannerTest, HostThatFailsDuringTheWalkKeepsTheOldIndex) {
  const char kOld[] = "\\\r\n\\old\r\n";
  struct {
    const char* broken;
    bool listing;  // else opening it
    const char* reason;
  } cases[] = {
      {"/drive/first/inner", true, "Input/output error"},
      {"/drive/last", false, "Cannot allocate memory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken);
    FakeHost host;
    host.AddDirectory("/drive/first/inner/a");
    host.AddDirectory("/drive/first/inner/b");
    host.AddDirectory("/drive/last/deep");
    host.AddFile("/drive/vud.dat", kOld);
    (c.listing ? host.Find(c.broken)->list_failure
               : host.Find(c.broken)->open_failure) = c.reason;
    host.SetEnvironment("VUD_DRIVES", "C=/drive");
    host.set_working_directory("/drive");
    std::vector<std::string> warnings;
    Platform platform(&host, ReadDriveTable(&host, &warnings));
    RunState state;
    state.platform = &platform;
    state.console = std::tmpfile();
    state.rescan_set[2] = true;
    EXPECT_EQ(RescanDrives(&state), 2);
    std::fclose(state.console);
    EXPECT_EQ(host.Find("/drive/vud.dat")->content, kOld);
    EXPECT_EQ(state.problems,
              std::vector<std::string>{std::string("the rescan stopped at ") +
                                       c.broken + ": " + c.reason +
                                       "; /drive/vud.dat was left as it was"});
    char below[256];
    uint32_t length = sizeof below;
    ASSERT_EQ(platform.DosQueryCurrentDir(3, below, &length), NO_ERROR);
    EXPECT_STREQ(below, "");  // the walk went back up to the root
  }
}

size_t EntriesOf(const char* directory) {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    (void)entry;
    ++count;
  }
  return count;
}

// A console that notes the most threads that the process ran while a
// line was shown.
ssize_t NoteThreads(void* most, const char*, size_t size) {
  size_t* threads = static_cast<size_t*>(most);
  *threads = std::max(*threads, EntriesOf("/proc/self/task"));
  return static_cast<ssize_t>(size);
}

// The threads that read ahead of the walk run while it runs: once the
// rescan is over, none is left, and no descriptor is open that the walk
// alone would not have left open (the drive's root, its current
// directory).
TEST(ScannerTest, ReadingAheadLeavesNothingRunningOrOpen) {
  TempTree tree;
  tree.WriteFile("bin/jev.exe", "");
  for (int i = 0; i < 1500; ++i)
    tree.MakeDirs("c/a" + std::to_string(i % 7) + "/b" + std::to_string(i % 60) +
                  "/c" + std::to_string(i));
  struct Rescan {
    int status;
    size_t most_threads;
    size_t descriptors;
    std::string index;
  };
  auto rescan = [&](const char* threads) {
    TestHost host;
    host.SetEnvironment("VUD_DRIVES", "C=" + tree.Path("c"));
    host.SetEnvironment("PATH", tree.Path("bin"));
    host.SetEnvironment("VUD_SCAN_THREADS", threads);
    host.set_working_directory(tree.Path("c"));
    std::vector<std::string> warnings;
    Platform platform(&host, ReadDriveTable(&host, &warnings));
    Rescan done{};
    RunState state;
    state.platform = &platform;
    state.console = fopencookie(&done.most_threads, "w",
                                {nullptr, NoteThreads, nullptr, nullptr});
    state.rescan_set[2] = true;
    done.status = RescanDrives(&state);
    std::fclose(state.console);
    done.descriptors = EntriesOf("/proc/self/fd");
    done.index = tree.ReadFile("c/vud.dat");
    return done;
  };
  // Counted after a first rescan, since a sanitizer's runtime starts a
  // thread of its own with the first one started.
  rescan("4");
  const size_t threads_before = EntriesOf("/proc/self/task");
  Rescan alone = rescan("1");
  Rescan ahead = rescan("4");
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(ahead.status, 0);
  EXPECT_EQ(ahead.index, alone.index);
  EXPECT_EQ(alone.most_threads, threads_before);
#if VUD_RAW_LISTING
  EXPECT_GT(ahead.most_threads, threads_before);  // they did run
#endif
  EXPECT_EQ(EntriesOf("/proc/self/task"), threads_before);
  EXPECT_EQ(ahead.descriptors, alone.descriptors);
}

}  // namespace
}  // namespace vud
