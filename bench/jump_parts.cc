// jump_parts: what each part of one jump costs inside vud-handoff, for
// bench/jump.
//
//   jump_parts --rounds N --programs DIR FRAGMENT
//
// Run in the current directory of a jump, with VUD_DRIVES as the jump
// sees it and DIR the directory of jev.exe and vud-handoff. Each part runs
// N times in a row in this one process, as the jump runs it, and the
// median microseconds of one call are printed, a line "NAME MICROSECONDS"
// each. The parts: the drive table read, the platform made over it (the
// working directory), the program's own path, the hand-off lock taken and
// let go, the jev.exe looked for (where the script goes), the rank of the
// current directory among the directories that fold alike, the index read
// through for the fragment, the settings read (only a search that misses
// on the current drive reads them), the script written, the script
// followed to the host directory, and the whole jump in process.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "index/index_file.h"
#include "index/line_directory.h"
#include "install/hand_off.h"
#include "install/locate.h"
#include "install/settings.h"
#include "platform/drive_table.h"
#include "base/fold.h"
#include "host/posix_host.h"
#include "seek/seeker.h"
#include "shell/jump.h"
#include "shell/runner.h"

namespace {

double NowMicroseconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e6 +
         static_cast<double>(t.tv_nsec) * 1e-3;
}

// The median of `rounds` calls of `part`, in microseconds.
double Median(int rounds, const std::function<void()>& part) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    double start = NowMicroseconds();
    part();
    times.push_back(NowMicroseconds() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

[[noreturn]] void Fail(const char* why) {
  std::fprintf(stderr, "jump_parts: %s\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 || std::strcmp(argv[1], "--rounds") != 0 ||
      std::strcmp(argv[3], "--programs") != 0)
    Fail("usage: jump_parts --rounds N --programs DIR FRAGMENT");
  const int rounds = std::atoi(argv[2]);
  const std::string programs = argv[4];
  std::string fragment = argv[5];
  if (rounds < 1) Fail("--rounds takes a number above 0");
  vud::FoldInPlace(&fragment[0], fragment.size());

  vud::PosixHost host;
  host.PutFirstOnPath(programs);
  std::vector<std::string> warnings;
  const vud::DriveTable table = vud::ReadDriveTable(&host, &warnings);
  vud::Platform platform(&host, table);
  vud::RunState state;
  state.platform = &platform;
  std::FILE* quiet = vud::PosixHost::DiscardingStream();
  if (quiet == nullptr) Fail("cannot open a stream to discard output into");
  state.console = quiet;
  uint32_t drive = 0, drive_map = 0;
  platform.DosQueryCurrentDisk(&drive, &drive_map);

  // The target of the fragment, once, to write and to follow below.
  char key[vud::kLongestIndexLine + 1];
  if (!vud::CurrentDirectoryLine(&platform, drive, key))
    Fail("the current directory has no index line");
  if (vud::SeekDrive(&state, fragment.c_str()) !=
      vud::SeekResult::kScriptWritten)
    Fail("the fragment leads nowhere from here");
  const std::string script = state.written_target;
  vud::HandOffRequest request;
  std::string problem;
  if (!vud::ParseHandOff(script, &request, &problem)) Fail("no script written");

  auto print = [](const char* name, double us) {
    std::printf("%s %.1f\n", name, us);
  };
  print("drive-table", Median(rounds, [&] {
          std::vector<std::string> ignored;
          vud::ReadDriveTable(&host, &ignored);
        }));
  print("platform", Median(rounds, [&] { vud::Platform made(&host, table); }));
  print("own-path", Median(rounds, [&] {
          vud::PosixHost fresh;  // which asks once and keeps the answer
          std::string self;
          fresh.ProgramPath(&self);
        }));
  print("lock", Median(rounds, [&] {
          std::unique_ptr<vud::HostLock> lock =
              platform.LockUserFile("hand-off.lock", 3000);
          if (lock == nullptr) Fail("cannot take the lock");
        }));
  print("locate", Median(rounds, [&] {
          char located[vud::kLocatedSize];
          vud::LocateSibling(&platform, vud::kProgramName, vud::kHandOffName,
                             located);
        }));
  print("rank", Median(rounds, [&] {
          size_t rank;
          vud::RankOfCurrentDirectory(&platform, drive, &rank);
        }));
  print("index-read", Median(rounds, [&] {
          std::unique_ptr<vud::TextFile> index =
              platform.OpenText(vud::kIndexName, vud::FileAccess::kRead);
          if (index == nullptr) Fail("cannot open the index");
          vud::TextLine line;
          // Every line that holds the fragment, to the end: what a seek
          // from the current directory reads at the most.
          while (vud::FindNextCandidate(index.get(), fragment.c_str(), &line)) {
          }
        }));
  print("settings", Median(rounds, [&] { vud::ReadSearchPath(&platform); }));
  print("script-write", Median(rounds, [&] {
          if (vud::WriteHandOff(&state, request.drive, request.path.c_str()) !=
              vud::WriteResult::kWritten)
            Fail("cannot write the script");
        }));
  print("seek", Median(rounds, [&] {
          if (vud::SeekDrive(&state, fragment.c_str()) !=
              vud::SeekResult::kScriptWritten)
            Fail("the fragment leads nowhere from here");
        }));
  print("follow", Median(rounds, [&] {
          vud::Platform fresh(&host, table);
          if (vud::FollowScript(&fresh, script).refused)
            Fail("the script leads nowhere");
        }));
  print("whole-jump", Median(rounds, [&] {
          std::vector<std::string> args = {programs + "/" + vud::kProgramName,
                                           argv[5]};
          vud::ArgumentVector arguments(std::move(args));
          vud::JumpResult jump =
              vud::RunJump(&host, table, arguments.argc(), arguments.argv(),
                           quiet, programs);
          if (jump.directory.empty()) Fail("the jump leads nowhere");
        }));
  std::fclose(quiet);
  return 0;
}
