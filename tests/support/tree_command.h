// The command for a run of a program over drives in a temporary tree: its
// working directory and the directories of its PATH lie in the tree, and
// its environment holds nothing else but the drive table and HOME.
#ifndef VUD_TESTS_SUPPORT_TREE_COMMAND_H_
#define VUD_TESTS_SUPPORT_TREE_COMMAND_H_

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace vud {

// `working` and the entries of `path` are below the tree ("c/work"); HOME
// is the tree's "c".
inline Command TreeCommand(const TempTree& tree, const std::string& program,
                           const std::vector<std::string>& args,
                           const std::string& drives,
                           const std::string& working,
                           const std::vector<std::string>& path,
                           bool as_other_user) {
  Command command;
  command.argv = {program};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.working_directory = tree.Path(working);
  std::string path_variable;
  for (const std::string& entry : path)
    path_variable += (path_variable.empty() ? "" : ":") + tree.Path(entry);
  command.environment = {"VUD_DRIVES=" + drives, "PATH=" + path_variable,
                         "HOME=" + tree.Path("c")};
  command.as_other_user = as_other_user;
  return command;
}

}  // namespace vud

#endif  // VUD_TESTS_SUPPORT_TREE_COMMAND_H_
