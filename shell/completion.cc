#include "shell/completion.h"

#include <cstring>
#include <map>
#include <memory>

#include "cli/arguments.h"
#include "index/index_file.h"
#include "index/line_directory.h"
#include "install/settings.h"
#include "base/fold.h"
#include "install/run_state.h"

namespace vud {

namespace {

constexpr const char* kFunctionWords[] = {"--help", "--version", "-i"};

template <typename Words>
void AddWordsBegun(const Words& words, const std::string& folded,
                   std::vector<std::string>* found) {
  for (const char* word : words)
    if (std::strncmp(word, folded.c_str(), folded.size()) == 0)
      found->push_back(word);
}

// The host directory that an index line of `drive` names, the line being
// of `rank` among those equal to it; false when it is not there. The
// directories on its way are listed into `listings` once for all lines.
bool HostDirectoryOfLine(Platform* platform, uint32_t drive,
                         const std::string& line, size_t rank,
                         Platform::AlikeListings* listings,
                         std::string* directory) {
  const LineRank of_line = [rank](size_t* given) {
    *given = rank;
    return true;
  };
  return platform->DosSetDefaultDisk(drive) == NO_ERROR &&
         EnterLineDirectory(platform, drive, line, of_line, listings) ==
             NO_ERROR &&
         platform->HostPathOfCurrentDir(drive, directory);
}

// A host path as a word that `vud` takes for that path: one that the
// program would take for an option is spelt another way.
std::string AsHostPathWord(const std::string& path) {
  return IsOption(path) ? "/." + path : path;
}

// The candidates from the index of `drive`: the lines that contain the
// fragment, in index order; the stream searches the file in place and
// passes over lines too long for an index. A line equal to a candidate is
// one too, so the candidates before a line count its rank.
void AddIndexMatches(Platform* platform, uint32_t drive,
                     const std::string& folded, Completed form,
                     std::vector<std::string>* found) {
  if (platform->DosSetDefaultDisk(drive) != NO_ERROR) return;
  std::unique_ptr<TextFile> index =
      platform->OpenText(kIndexName, FileAccess::kRead);
  if (index == nullptr) return;
  LineQuery query(folded.data(), folded.size(), kLongestIndexLine);
  query.accepts = IsIndexPath;
  TextLine line;
  std::string directory;
  std::map<std::string, size_t> seen;
  Platform::AlikeListings listings;
  while (found->size() < kMaxCandidates && index->FindLine(query, &line)) {
    std::string text(line.text, line.length);
    const size_t rank = seen[text]++;
    if (form == Completed::kIndexLine)
      found->push_back(std::move(text));
    else if (HostDirectoryOfLine(platform, drive, text, rank, &listings,
                                   &directory) &&
             directory.find('\n') == std::string::npos)
      found->push_back(AsHostPathWord(directory));
  }
}

// The directories that a fragment reaches: on the current drive, or, when
// it has none, on the drives of the search path.
void AddReached(Platform* platform, const std::string& folded, Completed form,
                std::vector<std::string>* found) {
  uint32_t current = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&current, &drive_map);
  AddIndexMatches(platform, current, folded, form, found);
  if (!found->empty()) return;
  const DriveSet search_path = ReadSearchPath(platform).drives;
  for (uint32_t drive = 1; drive <= kDriveCount; ++drive)
    if (drive != current && search_path[drive - 1])
      AddIndexMatches(platform, drive, folded, form, found);
}

}  // namespace

std::vector<std::string> CompleteWord(Platform* platform,
                                      const std::string& word,
                                      Completed form) {
  std::vector<std::string> found;
  std::string folded = word;
  FoldInPlace(folded.data(), folded.size());
  if (folded.empty()) {
    AddWordsBegun(kFunctionWords, folded, &found);
    AddWordsBegun(CompletedOptions(), folded, &found);
  } else if (folded[0] == '/') {
    AddWordsBegun(CompletedOptions(), folded, &found);
  } else if (folded[0] == '-') {
    AddWordsBegun(kFunctionWords, folded, &found);
  }
  if (found.empty() && !folded.empty() && folded[0] != '/' &&
      folded.size() <= kLongestArgument &&
      folded.find_first_of(std::string("\n\0", 2)) == std::string::npos)
    AddReached(platform, folded, form, &found);
  return found;
}

}  // namespace vud
