/*
 * Builds the table that maps drive letters to host directories, from VUD_DRIVES or else from
 * defaults, and translates host paths with it. FindDriveHolding picks the drive for a path and
 * gives the rest below its root; ToProgramPath turns such a relative rest into backslash form, or
 * refuses it when a name cannot be expressed.
 */
#include "platform/drive_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/split.h"

namespace vud {

namespace {

// Fills the mapping of one letter from a directory that may not exist.
void MapDrive(Host* host, uint32_t drive, const std::string& directory,
              DriveTable* table) {
  // Drives count from 1 and the array from 0, so C, drive 3, is entry 2.
  DriveMapping& mapping = table->drives[drive - 1];
  mapping.mapped = true;
  mapping.ready = host->ResolveDirectory(directory, &mapping.root);
  // The letter stays taken and keeps the directory as given, but FindDriveHolding skips it because
  // it is not ready.
  if (!mapping.ready) mapping.root = directory;
}

// Reads one "LETTER=DIRECTORY" entry; false when it is not of that form.
bool MapEntry(Host* host, const std::string& entry, DriveTable* table) {
  // The size test comes first so that both indexes exist; "C=/" is the shortest entry accepted.
  if (entry.size() < 3 || entry[1] != '=' || entry[2] != '/') return false;
  uint32_t drive = DriveNumberOfLetter(entry[0]);
  if (drive == 0) return false;
  MapDrive(host, drive, entry.substr(2), table);
  return true;
}

bool MapEntries(Host* host, const char* entries, DriveTable* table,
                std::vector<std::string>* warnings) {
  bool any = false;
  for (const std::string& entry : Split(entries, ';')) {
    if (MapEntry(host, entry, table)) {
      any = true;
    } else if (!entry.empty()) {
      // Empty entries, as in "C=/a;;D=/b", are dropped without a warning.
      warnings->push_back("VUD_DRIVES entry \"" + entry +
                          "\" skipped: not LETTER=/absolute/directory");
    }
  }
  return any;
}

}  // namespace

DriveTable ReadDriveTable(Host* host, std::vector<std::string>* warnings) {
  DriveTable table;
  const char* entries = host->Environment("VUD_DRIVES");
  // One well-formed entry is enough to replace the defaults entirely, even if its directory does
  // not exist.
  if (entries != nullptr && MapEntries(host, entries, &table, warnings))
    return table;

  table = DriveTable();
  std::string home;
  const char* home_variable = host->Environment("HOME");
  // Without an absolute HOME that resolves, C stays unmapped and only Z is there.
  if (home_variable != nullptr && home_variable[0] == '/' &&
      host->ResolveDirectory(home_variable, &home))
    MapDrive(host, DriveNumberOfLetter('C'), home, &table);
  MapDrive(host, DriveNumberOfLetter('Z'), "/", &table);
  return table;
}

bool FindDriveHolding(const DriveTable& table, const std::string& path,
                      uint32_t* drive, std::string* below) {
  size_t best_length = 0;
  *drive = 0;
  for (uint32_t number = 1; number <= kDriveCount; ++number) {
    const DriveMapping& mapping = table.drives[number - 1];
    if (!mapping.ready) continue;
    const std::string& root = mapping.root;
    // The character after the root must be a slash, or /home/user2 would count as lying in
    // /home/user.
    bool holds = root == "/" ||
                 (path.compare(0, root.size(), root) == 0 &&
                  (path.size() == root.size() || path[root.size()] == '/'));
    // The longest root wins: with C=/home/u and Z=/, the path /home/u/src belongs to C. Of equal
    // roots the lower letter is kept.
    if (!holds || (*drive != 0 && root.size() <= best_length)) continue;
    *drive = number;
    best_length = root.size();
  }
  if (*drive == 0) return false;
  // For /home/u this skips 8 characters, which leaves "src". The root "/" is its own slash, so
  // only 1 is skipped.
  size_t skip = best_length == 1 ? 1 : best_length + 1;  // the root and a "/"
  *below = path.size() > skip ? path.substr(skip) : std::string();
  return true;
}

bool IsProgramName(const char* name) {
  // A name such as "C:x" would be read as a drive and a path.
  if (name[0] != '\0' && name[1] == ':' && DriveNumberOfLetter(name[0]) != 0)
    return false;
  return std::strpbrk(name, "\\/\r\n") == nullptr;
}

bool ToProgramPath(const std::string& host_relative, std::string* program) {
  program->clear();
  if (host_relative.empty()) return true;
  std::vector<std::string> names = Split(host_relative, '/');
  // The early return for an empty path guarantees that there is a last name to look at.
  if (names.back().empty()) names.pop_back();  // "a/" is "a"
  for (const std::string& name : names) {
    // One bad name refuses the whole path; the names joined before it stay in the output.
    if (!IsProgramName(name.c_str())) return false;
    if (!program->empty()) *program += '\\';
    *program += name;
  }
  return true;
}

}  // namespace vud
