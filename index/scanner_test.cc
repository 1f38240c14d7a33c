#include "index/scanner.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"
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
// a directory, or to open one, for an I/O error or for want of memory. A
// directory that cannot be read is left out with all below it, named,
// and the walk goes on: the new index is written, and the status and the
// closing message say what it misses. A host that fails stops the walk:
// the old index stays, and the run says where and why.
TEST(ScannerTest, DirectoriesThatCannotBeReadAreLeftOutAndAFailingHostStops) {
  const char kOld[] = "\\\r\n\\old\r\n";
  struct Broken {
    const char* path;
    bool listing;  // else opening it
  };
  struct {
    std::vector<Broken> broken;
    HostError::Kind kind;
    const char* reason;
    const char* index;  // null: the old one stays
    const char* closing;
  } cases[] = {
      {{{"/drive/first/inner", true}}, HostError::kUnreadable, "Input/output error",
       "\\\r\n\\first\r\n\\last\r\n\\last\\deep\r\n",
       "Scan complete, but 1 directory could not be read: it and all below it "
       "are missing.\n"},
      {{{"/drive/first/inner", false}, {"/drive/last", true}},
       HostError::kUnreadable, "Stale file handle",
       "\\\r\n\\first\r\n",
       "Scan complete, but 2 directories could not be read: they and all below "
       "them are missing.\n"},
      {{{"/drive/last", false}}, HostError::kFailed, "Cannot allocate memory",
       nullptr, ""},
      {{{"/drive", true}}, HostError::kUnreadable, "Input/output error", nullptr,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.broken[0].path);
    FakeHost host;
    host.AddDirectory("/drive/first/inner/a");
    host.AddDirectory("/drive/first/inner/b");
    host.AddDirectory("/drive/last/deep");
    host.AddFile("/drive/vud.dat", kOld);
    for (const Broken& broken : c.broken) {
      FakeHost::Node* node = host.Find(broken.path);
      (broken.listing ? node->list_failure : node->open_failure) = c.reason;
      node->failure_kind = c.kind;
    }
    host.SetEnvironment("VUD_DRIVES", "C=/drive");
    host.set_working_directory("/drive");
    std::vector<std::string> warnings;
    Platform platform(&host, ReadDriveTable(&host, &warnings));
    RunState state;
    state.platform = &platform;
    state.console = std::tmpfile();
    state.rescan_set[2] = true;
    EXPECT_EQ(RescanDrives(&state), 2);
    std::rewind(state.console);
    std::string console;
    for (int ch; (ch = std::fgetc(state.console)) != EOF;)
      console += static_cast<char>(ch);
    std::fclose(state.console);
    std::vector<std::string> problems;
    if (c.index == nullptr) {
      EXPECT_EQ(host.Find("/drive/vud.dat")->content, kOld);
      problems.push_back(std::string("the rescan stopped at ") +
                         c.broken[0].path + ": " + c.reason +
                         "; /drive/vud.dat was left as it was");
    } else {
      EXPECT_EQ(host.Find("/drive/vud.dat")->content, c.index);
      for (const Broken& broken : c.broken)
        problems.push_back(std::string("cannot read ") + broken.path + ": " +
                           c.reason +
                           "; it is left out of the index with all below it");
    }
    EXPECT_EQ(state.problems, problems);
    const std::string closing = std::string(79, ' ') + "\r" + c.closing;
    EXPECT_EQ(console.substr(console.size() - closing.size()), closing);
    char below[256];
    uint32_t length = sizeof below;
    ASSERT_EQ(platform.DosQueryCurrentDir(3, below, &length), NO_ERROR);
    EXPECT_STREQ(below, "");  // the walk went back up to the root
  }
}

struct FakeRescan {
  int status;
  std::string index;  // null: none was written
  std::string console;
  std::vector<std::string> problems;
};

// A rescan of drive C, "/drive" of the host, in `threads` threads.
FakeRescan RescanFake(FakeHost* host, const char* threads) {
  host->SetEnvironment("VUD_DRIVES", "C=/drive");
  host->SetEnvironment("VUD_SCAN_THREADS", threads);
  host->set_working_directory("/drive");
  std::vector<std::string> warnings;
  Platform platform(host, ReadDriveTable(host, &warnings));
  RunState state;
  state.platform = &platform;
  state.console = std::tmpfile();
  state.rescan_set[2] = true;
  FakeRescan rescan;
  rescan.status = RescanDrives(&state);
  std::rewind(state.console);
  for (int c; (c = std::fgetc(state.console)) != EOF;)
    rescan.console += static_cast<char>(c);
  std::fclose(state.console);
  FakeHost::Node* index = host->Find("/drive/vud.dat");
  rescan.index = index != nullptr ? index->content : "(none)";
  rescan.problems = state.problems;
  return rescan;
}

// What the host can do to a walk and a test on a real disk cannot make it
// do, at random places of random trees: directories that cannot be opened
// or listed for an I/O error, for no memory or none entered at all, others
// mounted, names that fold alike, deep chains and wide levels. The walk in
// threads writes the same index, the same console and the same problems,
// and stops at the same place with the same words, as the walk in one.
TEST(ScannerTest, WalkInThreadsWritesWhatOneThreadWritesWhateverTheHostDoes) {
  const char* const names[] = {"a", "A", "b", "Src", "src", "SRC", "x y",
                               ".dot", "caf\xc3\xa9", "Z"};
  const HostError::Kind kinds[] = {HostError::kUnreadable,
                                   HostError::kUnreadable, HostError::kFailed};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("tree " + std::to_string(seed));
    std::mt19937 random(seed);
    auto below = [&random](size_t n) {
      return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    FakeHost host;
    host.AddFile("/drive/vud.dat", "\\\r\n\\old\r\n");
    std::vector<std::string> dirs = {"/drive"};
    const size_t count = 20 + below(400);
    for (size_t made = 0; dirs.size() < count; ++made) {
      // Mostly below the newest, which makes chains; now and then anywhere,
      // which makes wide levels.
      const std::string& parent = below(4) == 0
                                      ? dirs[below(dirs.size())]
                                      : dirs[dirs.size() - 1 - below(
                                                 std::min<size_t>(dirs.size(), 8))];
      std::string path = parent + "/" + names[below(10)];
      if (below(3) == 0) path += std::to_string(made);
      if (host.Find(path) != nullptr) continue;
      host.AddDirectory(path);
      dirs.push_back(path);
    }
    for (size_t faults = below(4); faults > 0; --faults) {
      FakeHost::Node* node = host.Find(dirs[1 + below(dirs.size() - 1)]);
      switch (below(5)) {
        case 0: node->refused = true; break;
        case 1: node->mounted = true; break;
        default:
          (below(2) == 0 ? node->open_failure : node->list_failure) =
              "it failed";
          node->failure_kind = kinds[below(3)];
      }
    }
    // And where the host tells the directories without subdirectories,
    // which neither walk then lists.
    for (bool tells_leaves : {false, true}) {
      SCOPED_TRACE(tells_leaves ? "leaves told" : "every directory listed");
      host.set_tells_leaves(tells_leaves);
      const FakeRescan alone = RescanFake(&host, "1");
      host.Find("/drive/vud.dat")->content = "\\\r\n\\old\r\n";
      for (const char* threads : {"2", "3", "5"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const FakeRescan walked = RescanFake(&host, threads);
        host.Find("/drive/vud.dat")->content = "\\\r\n\\old\r\n";
        EXPECT_EQ(walked.status, alone.status);
        EXPECT_EQ(walked.index, alone.index);
        EXPECT_EQ(walked.console, alone.console);
        EXPECT_EQ(walked.problems, alone.problems);
      }
    }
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
  EXPECT_GT(ahead.most_threads, threads_before);  // they did run
  EXPECT_EQ(EntriesOf("/proc/self/task"), threads_before);
  EXPECT_EQ(ahead.descriptors, alone.descriptors);
}

}  // namespace
}  // namespace vud
