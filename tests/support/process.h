// Runs a program as a child process and collects what it printed.
#ifndef VUD_TESTS_SUPPORT_PROCESS_H_
#define VUD_TESTS_SUPPORT_PROCESS_H_

#include <string>
#include <vector>

namespace vud {

struct Command {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::string working_directory;
  std::vector<std::string> environment;  // "NAME=value", nothing else
  std::string input;                     // standard input
  bool as_other_user = false;  // run as "nobody", where root could do anything
  int as_user = -1;            // or as this user id (and group id), if set
};

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit by itself
  int signal = 0;        // the signal that ended it, if one did
  std::string out;
  std::string err;
};

ProcessResult RunProcess(const Command& command);

// A process left running, for a test that signals it while it works. Its
// output goes nowhere, or its standard error to `error_file` when one is
// named, and its input is empty.
class RunningProcess {
 public:
  explicit RunningProcess(const Command& command,
                          const std::string& error_file = "");
  ~RunningProcess();  // kills it if it still runs
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  void Signal(int signal_number);
  // Waits until it stops (SIGSTOP, which the tests' programs raise at the
  // point that VUD_STOP_AT names); false when it ended instead.
  bool AwaitStop();
  // Waits for its end: the exit status or the signal, no output.
  ProcessResult Wait();

 private:
  int pid_ = -1;
  ProcessResult ended_;  // how it ended, once AwaitStop saw its end
};

// True when the tests run as root, where permissions stop nothing.
bool RunningAsRoot();

// The first of the names found as a program on the test's own PATH, as a
// path; "" when none is.
std::string FindProgram(const std::vector<std::string>& names);

// The lines of what a program printed, each without its "\n" (a "\r"
// before it stays).
std::vector<std::string> Lines(const std::string& text);

}  // namespace vud

#endif  // VUD_TESTS_SUPPORT_PROCESS_H_
