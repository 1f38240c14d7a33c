// What `vud --help` and `vud --version` answer, in vud-handoff, which every
// shell's `vud` calls: the usage with examples and exit statuses, then this
// host's set-up as the program sees it.
#ifndef VUD_SHELL_HELP_H_
#define VUD_SHELL_HELP_H_

#include <cstdint>
#include <string>

#include "platform/drive_table.h"
#include "platform/host.h"

namespace vud {

// "VUD version 1.1" and a line end.
std::string VersionText();

// The usage of `vud`, then the set-up: where the programs are, each drive of
// the table with its host directory and whether it has an index, of how many
// directories, written when (local time, and how long before `now`, in
// seconds since 1970), and the stored search path.
std::string HelpText(Host* host, const DriveTable& table,
                     const std::string& program_directory, int64_t now);

// The age of something written at `then`, as `now` sees it: "just now",
// "5 minutes ago", "1 hour ago", "3 days ago".
std::string AgeText(int64_t then, int64_t now);

}  // namespace vud

#endif  // VUD_SHELL_HELP_H_
