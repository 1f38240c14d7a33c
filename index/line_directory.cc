/*
 * Leads from an index line to a directory and back. A line is split into names, and CollectAlike
 * follows each name through every directory that folds to it, which yields the candidates in walk
 * order; a rank then picks one. RankOfCurrentDirectory finds the rank from the directory's side,
 * while RankOfLineAt and RankOfLineIn count it from the lines of the index. The two counts agree
 * only while the index matches the drive.
 */
#include "index/line_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "index/index_file.h"
#include "base/fold.h"
#include "base/split.h"

namespace vud {

namespace {

std::string Below(const std::string& directory, const std::string& name) {
  // The root is the empty path, so a first name gets no backslash in front: "a", then "a\Foo".
  return directory.empty() ? name : directory + "\\" + name;
}

// Depth first, siblings in listing order: the walk's order. The first
// failure to list a directory is kept; the other branches go on.
void CollectAlike(Platform* platform, uint32_t drive,
                  const std::vector<std::string>& names, size_t level,
                  const std::string& directory,
                  Platform::AlikeListings* listings,
                  std::vector<std::string>* found, ApiRet* failure) {
  // `level` is the count of names already matched; the root's line has none, so its one result is
  // "".
  if (level == names.size()) {
    found->push_back(directory);
    return;
  }
  std::vector<std::string> alike;
  ApiRet rc = platform->FindAlikeSubdirectories(
      drive, directory, names[level].c_str(), &alike, listings);
  if (rc != NO_ERROR && *failure == NO_ERROR) *failure = rc;
  // Each match is followed to its end before the next: for "\a\x" with both A and a present, "A\x"
  // is found before "a\x".
  for (const std::string& name : alike)
    CollectAlike(platform, drive, names, level + 1, Below(directory, name),
                 listings, found, failure);
}

std::string OnDrive(uint32_t drive, const std::string& line) {
  return std::string(1, DriveLetter(drive)) + ":" + line;
}

// The names of an index line; false when it is none: an empty name, "."
// or ".." is no entry of a listing.
bool NamesOfLine(const std::string& line, std::vector<std::string>* names) {
  if (line.empty() || line[0] != '\\' || line.size() > kLongestIndexLine)
    return false;
  names->clear();
  if (line != "\\") *names = Split(line.substr(1), '\\');
  for (const std::string& name : *names)
    if (name.empty() || name == "." || name == "..") return false;
  return true;
}

}  // namespace

ApiRet FindLineDirectories(Platform* platform, uint32_t drive,
                           const std::string& line,
                           std::vector<std::string>* directories,
                           Platform::AlikeListings* listings) {
  // Cleared before the line is tested, so that a refused line leaves no earlier results behind.
  directories->clear();
  std::vector<std::string> names;
  if (!NamesOfLine(line, &names)) return ERROR_PATH_NOT_FOUND;
  ApiRet failure = NO_ERROR;
  CollectAlike(platform, drive, names, 0, "", listings, directories, &failure);
  return failure;
}

ApiRet EnterLineDirectory(Platform* platform, uint32_t drive,
                          const std::string& line, const LineRank& rank,
                          Platform::AlikeListings* listings) {
  std::vector<std::string> names, directories;
  if (!NamesOfLine(line, &names)) return ERROR_PATH_NOT_FOUND;
  // The code is dropped on purpose: directories found despite a failure still serve, and with none
  // the lookup by name gives its own code.
  FindLineDirectories(platform, drive, line, &directories, listings);
  if (directories.empty())
    return platform->DosSetCurrentDir(OnDrive(drive, line).c_str());
  size_t k = 0;
  // `rank` may have written to k before it gave false, so k is set back to the first.
  if (directories.size() > 1 && !(rank && rank(&k))) k = 0;
  // More lines fold alike than there are such directories now: the one
  // that this line named is gone.
  if (k >= directories.size()) return ERROR_PATH_NOT_FOUND;
  return platform->DosSetCurrentDir(
      OnDrive(drive, "\\" + directories[k]).c_str());
}

bool RankOfCurrentDirectory(Platform* platform, uint32_t drive, size_t* rank) {
  char below[kLongestIndexLine];
  uint32_t length = sizeof below;
  if (platform->DosQueryCurrentDir(drive, below, &length) != NO_ERROR)
    return false;
  std::string line = std::string("\\") + below;
  // Only the copy is folded; `below` keeps its case to be found among the candidates. "a\Foo"
  // beside "a\FOO" gives the line "\a\foo" and rank 1.
  FoldInPlace(&line[0], line.size());
  std::vector<std::string> directories;
  FindLineDirectories(platform, drive, line, &directories);
  auto own = std::find(directories.begin(), directories.end(), below);
  if (own == directories.end()) return false;
  *rank = static_cast<size_t>(own - directories.begin());
  return true;
}

bool RankOfLineAt(TextFile* index, const std::string& text, uint64_t offset,
                  size_t* rank) {
  TextLine line;
  for (size_t before = 0;
       index->FindLineEqualTo(text.data(), text.size(), &line); ++before) {
    // Offsets only grow as the index is read, so a match beyond `offset` means that none begins
    // there.
    if (line.offset > offset) return false;
    if (line.offset == offset) {
      *rank = before;
      return true;
    }
  }
  return false;
}

bool RankOfLineIn(const char* bytes, size_t size, const std::string& text,
                  uint64_t offset, size_t* rank) {
  // Keeps `at` below `size` in the loop, since it never passes `offset` there.
  if (offset >= size) return false;
  size_t before = 0;
  for (size_t at = 0; at <= offset;) {
    const void* lf = std::memchr(bytes + at, '\n', size - at);
    const size_t end = lf != nullptr
                           ? static_cast<size_t>(static_cast<const char*>(lf) - bytes)
                           : size;
    size_t length = end - at;
    // Without the test of length, an empty line would look at the byte before its own start.
    if (lf != nullptr && length > 0 && bytes[end - 1] == '\r') --length;
    const bool equal =
        length == text.size() && std::memcmp(bytes + at, text.data(), length) == 0;
    if (at == offset) {
      if (equal) *rank = before;
      return equal;
    }
    if (equal) ++before;
    // An `offset` inside a line is stepped over, which ends the loop: with lines at 7 and 15,
    // asking for 8 gives false.
    at = end + 1;
  }
  return false;
}

LineRank RankInIndex(Platform* platform, uint32_t drive, std::string text,
                     uint64_t offset) {
  // The text is copied but the platform is held by pointer, so it must outlive the function
  // returned. Each call opens the index anew, since the count must start at the top.
  return [platform, drive, text, offset](size_t* rank) {
    std::unique_ptr<TextFile> index = platform->OpenText(
        IndexNameOn(drive).c_str(), FileAccess::kRead);
    return index != nullptr && RankOfLineAt(index.get(), text, offset, rank);
  };
}

bool FindLineOfRank(TextFile* index, const std::string& text, size_t rank,
                    TextLine* line) {
  // Reads rank + 1 matches, so rank 2 stops at the third; on false, `line` may hold an earlier
  // match.
  for (size_t seen = 0; seen <= rank; ++seen)
    if (!index->FindLineEqualTo(text.data(), text.size(), line)) return false;
  return true;
}

}  // namespace vud
