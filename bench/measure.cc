// measure: times commands side by side for the benchmarks in bench/.
//
//   measure --runs N [--warmup W] [--before SHELL-COMMAND]
//     --name jev [--out FILE] [--in FILE] [--cwd DIR] [--status S] -- /path/jev.exe /rescan ';'
//     --name find --out list.txt -- find TREE -type d -print ';'
//
// Runs the commands in turn, round after round, so that they meet the same
// machine state; each round runs them in a new order. --before runs a
// command of /bin/sh before each run, untimed (to empty a cache, say).
// Prints, per command, the median and the fastest wall time, the peak
// resident memory, and the ratio of the first command's median to each
// other's. A command that exits with another status than its --status
// (0 unless told) stops the measurement.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Measured {
  std::string name;
  std::string out = "/dev/null";
  std::string in;  // standard input; the measurer's own when empty
  std::string cwd;
  int status = 0;  // the exit status it must give
  std::vector<std::string> argv;
  std::vector<double> seconds;
  long peak_kib = 0;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "measure: %s\n", why);
  std::fprintf(stderr,
               "usage: measure --runs N [--warmup W] [--before COMMAND]"
               " { --name NAME [--out FILE] [--in FILE] [--cwd DIR] [--status S]"
               " -- PROGRAM"
               " ARGS... ; } ...\n");
  std::exit(2);
}

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the command given with --before, if any; it must succeed.
void Prepare(const std::string& before) {
  if (before.empty()) return;
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", before.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "measure: the command before a run failed: %s\n",
                 before.c_str());
    std::exit(1);
  }
}

// Runs one command; gives its wall time and records its peak memory.
double RunOnce(Measured* m, const std::string& before) {
  Prepare(before);
  std::vector<char*> argv;
  for (std::string& a : m->argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  double start = Now();
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(m->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, 1) < 0) _exit(126);
    if (!m->in.empty()) {
      int in = open(m->in.c_str(), O_RDONLY);
      if (in < 0 || dup2(in, 0) < 0) _exit(126);
    }
    if (!m->cwd.empty() && chdir(m->cwd.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) Usage("cannot run");
  double elapsed = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != m->status) {
    std::fprintf(stderr, "measure: %s failed (status %d)\n", m->name.c_str(),
                 WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    std::exit(1);
  }
  m->peak_kib = std::max(m->peak_kib, usage.ru_maxrss);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 0, warmup = 1;
  std::string before;
  std::vector<Measured> commands;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(("no value for " + a).c_str());
      return argv[++i];
    };
    if (a == "--runs") {
      runs = std::atoi(value().c_str());
    } else if (a == "--warmup") {
      warmup = std::atoi(value().c_str());
    } else if (a == "--before") {
      before = value();
    } else if (a == "--name") {
      commands.emplace_back();
      commands.back().name = value();
    } else if (a == "--out" && !commands.empty()) {
      commands.back().out = value();
    } else if (a == "--in" && !commands.empty()) {
      commands.back().in = value();
    } else if (a == "--cwd" && !commands.empty()) {
      commands.back().cwd = value();
    } else if (a == "--status" && !commands.empty()) {
      commands.back().status = std::atoi(value().c_str());
    } else if (a == "--" && !commands.empty()) {
      while (++i < argc && std::strcmp(argv[i], ";") != 0)
        commands.back().argv.push_back(argv[i]);
      if (commands.back().argv.empty()) Usage("a command without a program");
    } else {
      Usage(("unknown argument " + a).c_str());
    }
  }
  if (runs < 1 || commands.empty()) Usage("nothing to measure");

  for (int w = 0; w < warmup; ++w)
    for (Measured& m : commands) RunOnce(&m, before);
  for (Measured& m : commands) m.peak_kib = 0;
  std::vector<size_t> order(commands.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (int r = 0; r < runs; ++r) {
    std::rotate(order.begin(), order.begin() + 1, order.end());
    for (size_t i : order)
      commands[i].seconds.push_back(RunOnce(&commands[i], before));
  }

  for (const Measured& m : commands)
    std::printf("%-10s median %9.2f ms  fastest %9.2f ms  peak %7ld KiB\n",
                m.name.c_str(), Median(m.seconds) * 1e3,
                *std::min_element(m.seconds.begin(), m.seconds.end()) * 1e3,
                m.peak_kib);
  const Measured& first = commands.front();
  for (size_t i = 1; i < commands.size(); ++i)
    std::printf("ratio %s/%s = %.3f\n", first.name.c_str(),
                commands[i].name.c_str(),
                Median(first.seconds) / Median(commands[i].seconds));
  return 0;
}
