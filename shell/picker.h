// The picker: every directory that repeated jumps with the same fragments
// could reach, in the order they would reach them (the current drive's
// index from the current directory on, then the other drives of the search
// path, each from its root), narrowed as the user types, drawn inline on
// the terminal, the best match of the query first. It writes no file and
// takes no lock: jev.exe and its files stay as they are, and jumps in other
// shells go on meanwhile.
#ifndef VUD_SHELL_PICKER_H_
#define VUD_SHELL_PICKER_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/drive_table.h"
#include "platform/host.h"
#include "shell/jump.h"

namespace vud {

struct PickRequest {
  std::vector<std::string> fragments;  // as typed; each must occur
  bool filter = false;   // print the choices that the query selects
  std::string query;     // for the filter
};

struct PickOutcome {
  JumpResult result;        // the status, the directory chosen, messages
  int ended_by_signal = 0;  // the signal that ended the picker, if one did
};

// The command-line form of a request, "[--filter QUERY] [FRAGMENT...]";
// false, with the reason, when it is not of that form.
bool ParsePickRequest(const std::vector<std::string>& args,
                      PickRequest* request, std::string* problem);

// Runs the request. The picker's messages (those of a jump that finds no
// index or no directory) go to `console`; the filter's list to `list`,
// ranked, one host directory a line. With one choice only, that one is
// chosen at once; with none, it is a jump's miss, and when the lines found
// name only directories that are gone, what a jump to one of them says.
// Esc, Ctrl-C, Ctrl-G, and Ctrl-D on the empty query leave with the status
// of a miss and no directory.
PickOutcome RunPick(Host* host, const DriveTable& table,
                    const PickRequest& request, std::FILE* console,
                    std::FILE* list);

}  // namespace vud

#endif  // VUD_SHELL_PICKER_H_
