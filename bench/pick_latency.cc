// pick_latency: times the picker from a keystroke to its finished redraw,
// through a pseudo-terminal, for bench/pick.
//
//   pick_latency [--rounds N] [--cwd DIR] --query TEXT -- PROGRAM ARGS...
//
// Starts the program with a new pseudo-terminal of 40 rows and 120 columns
// as its controlling terminal, waits for its first frame, then in each round
// types the query a character at a time, moves the selection down three
// rows and up again, and takes the query back with Backspace, each key sent
// only when the frame of the one before is finished (a frame ends by showing
// the cursor again). Then Esc. Prints the time to the first frame, the
// median, 99th percentile and slowest key, the median first character of a
// round (a search of every line), and the program's peak memory:
//   open MS keys N median MS p99 MS max MS first MS peak KIB
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kFrameEnd[] = "\x1b[?25h";

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "pick_latency: %s\n", why);
  std::exit(2);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads from the terminal's master side until a frame has ended.
void AwaitFrame(int master) {
  std::string seen;
  const double limit = Now() + 120;
  for (;;) {
    if (seen.find(kFrameEnd) != std::string::npos) return;
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 1000) < 0 || Now() > limit) Fail("no frame came");
    if ((p.revents & (POLLIN | POLLHUP)) == 0) continue;
    char bytes[65536];
    ssize_t n = read(master, bytes, sizeof bytes);
    if (n <= 0) Fail("the program ended before its frame");
    seen.append(bytes, static_cast<size_t>(n));
    // Only the end of what came matters.
    if (seen.size() > 64) seen.erase(0, seen.size() - 64);
  }
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20;
  std::string cwd, query;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (i + 1 >= argc) Fail("an option without its value");
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--cwd") == 0) cwd = argv[++i];
    else if (std::strcmp(argv[i], "--query") == 0) query = argv[++i];
    else Fail("unknown option");
  }
  if (i + 1 >= argc || query.empty() || rounds < 1)
    Fail("usage: pick_latency [--rounds N] [--cwd DIR] --query TEXT -- PROGRAM ARGS...");
  char** program = argv + i + 1;

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    Fail("no pseudo-terminal");
  const char* slave_name = ptsname(master);
  struct winsize size = {40, 120, 0, 0};
  ioctl(master, TIOCSWINSZ, &size);

  const double started = Now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int slave = open(slave_name, O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(slave, 0);
    dup2(null, 1);
    dup2(null, 2);
    close(master);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execvp(program[0], program);
    _exit(127);
  }
  if (pid < 0) Fail("cannot start the program");
  AwaitFrame(master);
  const double open_ms = (Now() - started) * 1e3;

  std::vector<double> all, first;
  auto key = [&](const std::string& bytes, bool is_first) {
    const double start = Now();
    if (write(master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      Fail("cannot type");
    AwaitFrame(master);
    const double ms = (Now() - start) * 1e3;
    all.push_back(ms);
    if (is_first) first.push_back(ms);
  };
  for (int round = 0; round < rounds; ++round) {
    for (size_t c = 0; c < query.size(); ++c) key(std::string(1, query[c]), c == 0);
    for (int k = 0; k < 3; ++k) key("\x1b[B", false);
    for (int k = 0; k < 3; ++k) key("\x1b[A", false);
    for (size_t c = 0; c < query.size(); ++c) key("\x7f", false);
  }
  if (write(master, "\x1b", 1) != 1) Fail("cannot type");
  int status = 0;
  rusage usage;
  // The terminal must be read while the program writes its last bytes.
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    char bytes[4096];
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(master, bytes, sizeof bytes) <= 0) {
      wait4(pid, &status, 0, &usage);
      break;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
    Fail("the picker did not leave with status 1 on Esc");
  std::printf("open %.2f keys %zu median %.2f p99 %.2f max %.2f first %.2f peak %ld\n",
              open_ms, all.size(), Percentile(all, 0.5), Percentile(all, 0.99),
              *std::max_element(all.begin(), all.end()), Percentile(first, 0.5),
              usage.ru_maxrss);
  return 0;
}
