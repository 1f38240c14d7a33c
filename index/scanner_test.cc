#include "index/scanner.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/fake_host.h"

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

}  // namespace
}  // namespace vud
