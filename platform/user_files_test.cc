#include <gtest/gtest.h>

#include <memory>

#include "platform/fake_host.h"
#include "platform/platform.h"

namespace vud {
namespace {

// A machine held in memory: the programs in /usr/bin, drive C the user's
// home, drive Z the whole file system, and the user's state directory.
class UserFilesTest : public ::testing::Test {
 protected:
  UserFilesTest() {
    host_.AddFile("/usr/bin/jev.exe", "");
    host_.AddDirectory("/home/ann/work");
    host_.set_state_directory("/home/ann/.local/state/vud");
    host_.SetEnvironment("PATH", "/usr/bin");
    host_.SetEnvironment("VUD_DRIVES", "C=/home/ann;Z=/");
    host_.set_working_directory("/home/ann/work");
  }

  Platform& Start() {
    std::vector<std::string> warnings;
    platform_ = std::make_unique<Platform>(&host_,
                                           ReadDriveTable(&host_, &warnings));
    return *platform_;
  }

  std::string Search(uint32_t control, const char* file) {
    char buffer[256];
    ApiRet rc = platform_->DosSearchPath(
        control, control == SEARCH_ENVIRONMENT ? "PATH" : "", file, buffer,
        sizeof buffer);
    return rc == NO_ERROR ? buffer : rc == ERROR_FILE_NOT_FOUND
                                         ? "<none>"
                                         : "<failed>";
  }

  FakeHost host_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(UserFilesTest, AFileInADirectoryThatOthersMayWriteIsNeverFound) {
  host_.AddFile("/tmp/JEV.EXE", "");
  host_.AddFile("/tmp/vud.env", "VUD Search Path=Z\r\n");
  host_.Find("/tmp")->others_write = true;
  host_.set_working_directory("/tmp");
  host_.SetEnvironment("PATH", "/tmp:/usr/bin");
  Start();
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "jev.exe"), "<none>");
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "jev.exe"), "Z:\\usr\\bin\\jev.exe");
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "vud.env"), "<none>");
  host_.Find("/tmp")->others_write = false;
  EXPECT_EQ(Search(SEARCH_CUR_DIRECTORY, "jev.exe"), "Z:\\tmp\\JEV.EXE");
}

TEST_F(UserFilesTest, AHostThatFailsTheSearchFailsIt) {
  host_.AddFile("/opt/tools/other", "");
  host_.Find("/opt/tools")->list_failure = "Too many open files";
  host_.SetEnvironment("PATH", "/opt/tools:/usr/bin");
  Start();
  EXPECT_EQ(Search(SEARCH_ENVIRONMENT, "jev.exe"), "<failed>");
  EXPECT_EQ(platform_->last_failure().path, "/opt/tools");
  EXPECT_EQ(platform_->last_failure().reason, "Too many open files");
}

}  // namespace
}  // namespace vud
