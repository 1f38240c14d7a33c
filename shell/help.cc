/*
 * Builds the help answer as one string: a fixed usage text, then the set-up as it is found on the
 * host at the time of the call. HelpText makes one Platform from the host and the drive table and
 * lends it to the helpers for the programs, the drives and the search path. For a mapped drive the
 * text goes through IndexState, which opens the index and counts its lines, so the help reads
 * whole index files. The helpers return plain text with its line ends; escaping is done once, over
 * the joined set-up. The caller gives the time, so all ages are measured from one moment.
 */
#include "shell/help.h"

#include <ctime>
#include <memory>

#include "cli/screens.h"
#include "index/index_file.h"
#include "install/locate.h"
#include "install/settings.h"
#include "platform/platform.h"
#include "base/terminal_text.h"

namespace vud {

namespace {

const char kUsage[] =
    "Usage: vud FRAGMENT | SHORTCUT | OPTION\n"
    "\n"
    "  vud FRAGMENT      go to the next directory after this one whose path\n"
    "                    holds FRAGMENT; again: the one after that, and round\n"
    "  vud ..            up one level; ... two, and so on to eight dots: seven\n"
    "  vud '\\'           the root of the current drive\n"
    "  vud ~/Music       a path of the host that begins with /, ~, ./ or ../:\n"
    "                    cd there, as cd would\n"
    "  vud -i FRAGMENT   pick among every directory that vud FRAGMENT reaches,\n"
    "                    narrowed as you type\n"
    "  vud -             back to the previous directory, as cd - does\n"
    "  vud /rescan       index the current drive; /rescan:CD drives C and D,\n"
    "                    /rescan:all every drive from C to Z\n"
    "  vud /include:DE   search drives D and E too, each from its root, when\n"
    "                    the current drive has no match\n"
    "  vud /warranty     the warranty; vud /license the licence\n"
    "  vud --help, -h    this help (also vud alone); vud --version the version\n"
    "\n"
    "A fragment matches anywhere in a path, without regard to the case of A\n"
    "to Z; \"/\" or \"\\\" stands between the names, and a \"/\" at its end is\n"
    "dropped. Options match by their start, in either case (/RESCAN:ALL is\n"
    "/rescan:all); after --, a word is a fragment even if it begins with -.\n"
    "\n"
    "Examples:\n"
    "  vud /rescan       index the current drive, once, before the first jump\n"
    "  vud src           the next directory whose path holds src\n"
    "  vud beta/src      the next one whose path holds beta\\src\n"
    "  vud ...           two levels up\n"
    "\n"
    "Exit status: 0 done; 1 no directory found on any drive (or the picker\n"
    "left); 2 a file could not be written or a drive not read (a message\n"
    "says which and why), or a wrong call; 3 the hand-off was refused. On\n"
    "any but 0 the shell stays where it is.\n"
    "\n"
    "The manual page tells the rest: man vud\n";

std::string Letter(uint32_t drive) { return std::string(1, DriveLetter(drive)); }

// Only a count of exactly 1 takes the singular, so an empty index reads "0 directories".
std::string Plural(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string LocalTime(int64_t seconds) {
  std::time_t when = static_cast<std::time_t>(seconds);
  // localtime returns null for a time whose year it cannot represent, and strftime returns 0 when
  // the text does not fit; either way the words below stand in for the date. The result lies in
  // storage that the library shares between calls, so it is used at once.
  const std::tm* local = std::localtime(&when);
  char text[32];
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M",
                                        local) == 0)
    return "at an unknown time";
  return text;
}

// The index of a drive that a seek reads: where it is, when it was written
// and how many lines it holds, the last one counted even without its line
// end. False when it does not open; the platform's last failure says why.
struct IndexFacts {
  // ReadIndexFacts adds to this count without resetting it, so each call needs a fresh IndexFacts.
  int64_t lines = 0;
  FileFacts file;
  std::string host_path;
};

bool ReadIndexFacts(Platform* platform, uint32_t drive, IndexFacts* facts) {
  std::string name = IndexNameOn(drive);
  std::unique_ptr<HostFile> file =
      platform->OpenFile(name.c_str(), FileAccess::kRead, &facts->host_path);
  if (file == nullptr) return false;
  // An index whose facts cannot be had is still counted: -1 marks the time as unknown, and
  // IndexState then leaves the date out. This must come before the move below, which empties
  // `file`.
  if (!file->Facts(&facts->file)) facts->file.written_at = -1;
  TextFile index(std::move(file), FileAccess::kRead, facts->host_path);
  char buffer[64 * 1024];
  // Starting from a line end makes an empty file count 0 lines, as the check after the loop then
  // adds nothing.
  char last = '\n';
  for (long n; (n = index.Read(buffer, sizeof buffer)) > 0;) {
    for (long i = 0; i < n; ++i)
      if (buffer[i] == '\n') ++facts->lines;
    last = buffer[n - 1];
  }
  // For "a\nb" the loop counts one line end and leaves `last` at 'b', so this makes it 2 lines.
  if (last != '\n') ++facts->lines;
  return true;
}

// Returns a phrase without a final line end, which Drives adds. Drives are numbered from 1 but the
// table from 0, hence `drive - 1`.
std::string IndexState(Platform* platform, uint32_t drive, int64_t now) {
  // Asked first, so that a drive without its directory is not reported as one that merely lacks an
  // index, with advice to rescan it.
  if (!platform->drive_table().drives[drive - 1].ready)
    return "not ready: no directory there";
  IndexFacts facts;
  if (!ReadIndexFacts(platform, drive, &facts)) {
    // Read straight after the failed open, before another call on the platform could record a
    // failure of its own. A missing index is an ordinary state and gets the command that makes
    // one; other failures show their path and reason.
    const HostFailure& failure = platform->last_failure();
    if (!failure.missing)
      return "an index that cannot be read: " + failure.path + ": " +
             failure.reason;
    // Drive 3 gives 'a' + 2, so the advice reads "vud /rescan:c".
    return "no index yet: vud /rescan:" +
           std::string(1, static_cast<char>('a' + drive - 1));
  }
  std::string state =
      "an index of " + Plural(facts.lines, "directory", "directories");
  if (facts.file.written_at >= 0)
    state += ", written " + LocalTime(facts.file.written_at) + " (" +
             AgeText(facts.file.written_at, now) + ")";
  return state + ",\n       in " + facts.host_path;
}

std::string Drives(Platform* platform, Host* host, int64_t now) {
  // A variable that is set but empty counts as unset.
  const char* mapping = host->Environment("VUD_DRIVES");
  std::string text = mapping != nullptr && mapping[0] != '\0'
                         ? "  Drives, from VUD_DRIVES:\n"
                         : "  Drives (VUD_DRIVES is unset: C is the home "
                           "directory, Z the whole file system):\n";
  uint32_t current = 0, drive_map = 0;
  // The call fills in both values; only the current drive is used here, to mark its line in the
  // list.
  platform->DosQueryCurrentDisk(&current, &drive_map);
  for (uint32_t drive = 1; drive <= kDriveCount; ++drive) {
    const DriveMapping& mapped = platform->drive_table().drives[drive - 1];
    if (!mapped.mapped) continue;
    text += "    " + Letter(drive) + ": " + mapped.root +
            (drive == current ? "   (the current drive)" : "") + "\n       " +
            IndexState(platform, drive, now) + "\n";
  }
  return text;
}

std::string SearchPath(Platform* platform) {
  const StoredSearchPath stored = ReadSearchPath(platform);
  // A failed read is told apart from a search path that holds no drives, since both would
  // otherwise show as a bare "none".
  if (stored.result == ReadResult::kFailed)
    return "  Search path: none: " + stored.problem + "\n";
  std::string letters;
  // The flags count from 0 and the letters from 1, so index 3 gives DriveLetter(4). The separator
  // is made a std::string first because adding a char to a plain literal would move its pointer
  // instead of joining text.
  for (int i = 0; i < kDriveCount; ++i)
    if (stored.drives[i])
      letters += std::string(letters.empty() ? "" : " ") + DriveLetter(i + 1);
  if (letters.empty())
    return "  Search path: none (vud /include:DE stores D and E)\n";
  return "  Search path: " + letters + "\n";
}

// Where the programs are, and the user's own state directory.
std::string Places(Platform* platform, const std::string& program_directory) {
  std::string text = "  Programs: " + program_directory;
  std::string kept = "the lock of the hand-off";
  if (platform->SharedInstall()) {
    text += " (shared by every user)\n";
    // In a shared install these two files are listed with the state directory, ahead of the lock;
    // otherwise the line above names them beside the programs, unless a warning takes that place.
    kept = "hoz.cmd, vud.env, " + kept;
  } else {
    std::string warning = InstallDirectoryWarning(platform, program_directory);
    text += warning.empty() ? " (hoz.cmd and vud.env beside them)\n"
                            : "\n    but " + warning + "\n";
  }
  std::string state = platform->StateDirectory();
  if (state.empty()) return text + "  State directory: none (HOME is not set)\n";
  return text + "  State directory: " + state + " (" + kept +
         ", and the index of a drive whose root you may not write)\n";
}

// The set-up names host paths that anyone may have chosen (a drive's root,
// the state directory, a failure's path): each line is shown with its
// control characters escaped, as every message is.
std::string Shown(const std::string& lines) {
  // Splitting at line ends keeps them out of the escaping, so the layout survives. "a\nb" becomes
  // two escaped pieces with the line end put back between them; text that ends in a line end
  // leaves an empty last piece.
  std::string shown;
  size_t start = 0;
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos;
       start = end + 1)
    shown += ForTerminal(lines.substr(start, end - start)) + "\n";
  return shown + ForTerminal(lines.substr(start));
}

}  // namespace

std::string VersionText() { return std::string("VUD version ") + kVersion + "\n"; }

std::string AgeText(int64_t then, int64_t now) {
  // Division drops the remainder, so an age is never rounded up: 7199 seconds is "1 hour ago". A
  // time later than `now`, as after a clock was set back, gives a negative difference.
  int64_t seconds = now - then;
  if (seconds < 60) return seconds < 0 ? "in the future" : "just now";
  if (seconds < 3600) return Plural(seconds / 60, "minute", "minutes") + " ago";
  if (seconds < 86400) return Plural(seconds / 3600, "hour", "hours") + " ago";
  return Plural(seconds / 86400, "day", "days") + " ago";
}

std::string HelpText(Host* host, const DriveTable& table,
                     const std::string& program_directory, int64_t now) {
  Platform platform(host, table);
  // The usage is fixed text and is not escaped. C++ does not fix the order in which the operands
  // of + are evaluated, so none of the three helpers may rely on another having run first.
  return std::string(kUsage) + "\nSet-up:\n" +
         Shown(Places(&platform, program_directory) +
               Drives(&platform, host, now) + SearchPath(&platform));
}

}  // namespace vud
