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

}  // namespace
}  // namespace vud
