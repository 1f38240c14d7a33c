/*
 * Runs programs as child processes for tests, through fork and execve, with the environment given
 * and nothing inherited. RunProcess covers a whole run: it feeds the input and gathers both
 * outputs through pipes, then reaps the child. RunningProcess leaves its child at work with the
 * streams on /dev/null and holds its pid, where -1 means already reaped. Both build their
 * arguments with OtherUser and decode the wait status with Record.
 */
#include "tests/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace vud {

namespace {

// The pointers lead into the strings themselves, so `strings` must outlive the result unchanged.
// The null at the end is what ends the list for execve.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes to their end and writes the input, without deadlock.
void Exchange(int in, int out, int err, const std::string& input,
              ProcessResult* result) {
  size_t written = 0;
  if (input.empty()) {
    close(in);
    in = -1;
  }
  while (out >= 0 || err >= 0 || in >= 0) {
    // An end already closed is -1, which poll skips with revents 0, so each stream keeps its place
    // in the array until the last round.
    pollfd fds[3] = {{out, POLLIN, 0}, {err, POLLIN, 0}, {in, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    char buffer[65536];
    int* ends[2] = {&out, &err};
    std::string* texts[2] = {&result->out, &result->err};
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not POLLIN alone: a hang-up may come as POLLHUP, and the read
      // that then returns 0 closes this end.
      if (*ends[i] < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(*ends[i], buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(*ends[i]);
        *ends[i] = -1;
      }
    }
    if (in >= 0 && fds[2].revents != 0) {
      ssize_t n = write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n <= 0 || written == input.size()) {
        close(in);
        in = -1;
      }
    }
  }
}

// The command's arguments, behind setpriv when it runs as another user.
std::vector<std::string> OtherUser(const Command& command) {
  std::vector<std::string> argv = command.argv;
  // as_user wins over as_other_user, and 0 counts as set. With as_user 1000, {"/bin/ls"} becomes
  // /usr/bin/setpriv --reuid=1000 --regid=1000 --clear-groups -- /bin/ls.
  int user = command.as_user >= 0 ? command.as_user
             : command.as_other_user ? 65534
                                     : -1;
  if (user >= 0) {
    std::string id = std::to_string(user);
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + id,
                               "--regid=" + id, "--clear-groups", "--"});
  }
  return argv;
}

// Records how a process ended.
void Record(int status, ProcessResult* result) {
  if (WIFEXITED(status)) result->exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

// Waits for the process and records how it ended.
void Ending(pid_t pid, ProcessResult* result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Record(status, result);
}

}  // namespace

bool RunningAsRoot() { return geteuid() == 0; }

// An earlier name wins even if a later one lies in an earlier directory. For the list "/a::/b",
// start takes 0, 3 and 4; the empty entry at 3 has end equal to start and is skipped.
std::string FindProgram(const std::vector<std::string>& names) {
  const char* path = getenv("PATH");
  std::string list = path != nullptr ? path : "/usr/bin:/bin";
  for (const std::string& name : names) {
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      std::string candidate = list.substr(start, end - start) + "/" + name;
      if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
  }
  return "";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

ProcessResult RunProcess(const Command& command) {
  std::vector<std::string> argv = OtherUser(command);
  std::vector<std::string> environment = command.environment;
  signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not stop us
  int in[2], out[2], err[2];
  // Close-on-exec, so that a child started by another thread holds none of
  // these open.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 ||
      pipe2(err, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  // Everything the child needs is made before the fork: a test may run
  // threads of its own, and the child must not allocate.
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> environment_pointers = Pointers(environment);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The caller sees a failed chdir as exit status 126 and a failed execve as 127. _exit leaves
    // alone the stdio buffers and exit handlers copied from the test.
    if (!command.working_directory.empty() &&
        chdir(command.working_directory.c_str()) != 0)
      _exit(126);
    execve(argv_pointers[0], argv_pointers.data(), environment_pointers.data());
    _exit(127);
  }
  // As long as the parent held the write ends of out and err, its reads would never meet their
  // end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProcessResult result;
  Exchange(in[1], out[0], err[0], command.input, &result);
  Ending(pid, &result);
  return result;
}

RunningProcess::RunningProcess(const Command& command,
                               const std::string& error_file) {
  std::vector<std::string> argv = OtherUser(command);
  std::vector<std::string> environment = command.environment;
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> environment_pointers = Pointers(environment);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    if (!error_file.empty()) {
      // Opened before the chdir, so a relative name counts from the test's working directory, and
      // before setpriv changes the user.
      int err = open(error_file.c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (err < 0 || dup2(err, 2) < 0) _exit(126);
    }
    if (!command.working_directory.empty() &&
        chdir(command.working_directory.c_str()) != 0)
      _exit(126);
    execve(argv_pointers[0], argv_pointers.data(), environment_pointers.data());
    _exit(127);
  }
}

RunningProcess::~RunningProcess() {
  if (pid_ < 0) return;
  kill(pid_, SIGKILL);
  Wait();
}

void RunningProcess::Signal(int signal_number) {
  // kill with -1 would reach every process the test may signal, hence the check.
  if (pid_ >= 0) kill(pid_, signal_number);
}

bool RunningProcess::AwaitStop() {
  if (pid_ < 0) return false;
  int status = 0;
  while (waitpid(pid_, &status, WUNTRACED) < 0)
    if (errno != EINTR) return false;
  if (WIFSTOPPED(status)) return true;
  // waitpid has reaped the child here, so its status cannot be asked for again. It is kept for
  // Wait, and clearing pid_ stops later signals to a number the system may reuse.
  Record(status, &ended_);
  pid_ = -1;
  return false;
}

ProcessResult RunningProcess::Wait() {
  ProcessResult result = ended_;
  if (pid_ >= 0) Ending(pid_, &result);
  pid_ = -1;
  return result;
}

}  // namespace vud
