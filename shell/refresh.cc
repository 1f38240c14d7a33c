/*
 * Finds the drives whose index opens for reading and belongs to the user, then rescans them all in
 * one run of the program's own command line within this process.
 */
#include "shell/refresh.h"

#include <memory>

#include "cli/arguments.h"
#include "cli/dispatch.h"
#include "index/index_file.h"
#include "platform/platform.h"
#include "install/run_state.h"

namespace vud {

std::string DrivesIndexedByTheUser(Host* host, const DriveTable& table) {
  Platform platform(host, table);
  std::string letters;
  for (uint32_t drive = 1; drive <= kDriveCount; ++drive) {
    // Drive numbers start at 1 for A, the table's entries at 0.
    if (!table.drives[drive - 1].ready) continue;
    std::string name = IndexNameOn(drive);
    std::unique_ptr<HostFile> index =
        platform.OpenFile(name.c_str(), FileAccess::kRead);
    FileFacts facts;
    if (index != nullptr && index->Facts(&facts) && facts.users_own)
      letters += DriveLetter(drive);
  }
  return letters;
}

RefreshResult RefreshIndexes(Host* host, const DriveTable& table,
                             const std::string& jev, std::FILE* console) {
  RefreshResult result;
  result.drives = DrivesIndexedByTheUser(host, table);
  // Going on would pass a bare "/rescan:" that names no drive; the status stays 0.
  if (result.drives.empty()) return result;
  Platform platform(host, table);
  RunState state;
  state.platform = &platform;
  state.console = console;
  // Drives C and D give the one argument "/rescan:CD".
  ArgumentVector arguments({jev, "/rescan:" + result.drives});
  result.status = RunJev(&state, arguments.argc(), arguments.argv());
  result.messages = state.problems;
  return result;
}

}  // namespace vud
