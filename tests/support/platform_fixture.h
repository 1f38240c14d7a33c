// A platform on the real host over a temporary tree: drives C and D are
// directories of the tree, and the working directory and PATH are the test's.
#ifndef VUD_TESTS_SUPPORT_PLATFORM_FIXTURE_H_
#define VUD_TESTS_SUPPORT_PLATFORM_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "install/run_state.h"
#include "tests/support/temp_tree.h"
#include "tests/support/test_host.h"

namespace vud {

// The letters of the drives a set holds, in drive order ("CDE").
inline std::string DriveLetters(const DriveSet& set) {
  std::string letters;
  for (int i = 0; i < kDriveCount; ++i)
    if (set[i]) letters += static_cast<char>('A' + i);
  return letters;
}

class PlatformFixture : public ::testing::Test {
 protected:
  PlatformFixture() {
    tree_.MakeDirs("c");
    tree_.MakeDirs("d");
    drives_ = "C=" + tree_.Path("c") + ";D=" + tree_.Path("d");
  }

  // Starts a run with the working directory and PATH given, both below the
  // tree ("c/tools"; PATH entries separated by ":").
  RunState& Start(const std::string& working = "c",
                  const std::vector<std::string>& path = {}) {
    host_.SetEnvironment("VUD_DRIVES", drives_);
    std::string path_variable;
    for (const std::string& entry : path)
      path_variable += (path_variable.empty() ? "" : ":") + tree_.Path(entry);
    host_.SetEnvironment("PATH", path_variable);
    host_.set_working_directory(tree_.Path(working));
    std::vector<std::string> warnings;
    state_ = std::make_unique<RunState>();
    platform_ = std::make_unique<Platform>(&host_,
                                           ReadDriveTable(&host_, &warnings));
    state_->platform = platform_.get();
    state_->console = stdout;
    return *state_;
  }

  TempTree tree_;
  TestHost host_;
  std::string drives_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<RunState> state_;
};

}  // namespace vud

#endif  // VUD_TESTS_SUPPORT_PLATFORM_FIXTURE_H_
