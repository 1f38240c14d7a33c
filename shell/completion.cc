#include "shell/completion.h"

#include <cstring>
#include <memory>

#include "index/index_file.h"
#include "platform/fold.h"
#include "platform/run_state.h"

namespace vud {

namespace {

constexpr const char* kOptions[] = {"/rescan", "/rescan:all", "/include:",
                                    "/warranty", "/license"};

void AddOptions(const std::string& folded, std::vector<std::string>* found) {
  for (const char* option : kOptions)
    if (std::strncmp(option, folded.c_str(), folded.size()) == 0)
      found->push_back(option);
}

bool IsIndexPath(const char* text, size_t length) {
  return length > 0 && text[0] == '\\' && CanNameADirectory(text, length);
}

// The index lines that contain the fragment, in index order; the stream
// searches the file in place and passes over lines too long for an index.
void AddIndexMatches(Platform* platform, const std::string& folded,
                     std::vector<std::string>* found) {
  std::unique_ptr<TextFile> index =
      platform->OpenText(kIndexName, FileAccess::kRead);
  if (index == nullptr) return;
  LineQuery query(folded.data(), folded.size(), kLongestIndexLine);
  query.accepts = IsIndexPath;
  TextLine line;
  while (found->size() < kMaxCandidates && index->FindLine(query, &line))
    found->emplace_back(line.text, line.length);
}

}  // namespace

std::vector<std::string> CompleteWord(Platform* platform,
                                      const std::string& word) {
  std::vector<std::string> found;
  std::string folded = word;
  FoldInPlace(folded.data(), folded.size());
  if (folded.empty() || folded[0] == '/') {
    AddOptions(folded, &found);
  } else if (folded.size() <= kLongestArgument &&
             folded.find_first_of(std::string("\n\0", 2)) == std::string::npos) {
    AddIndexMatches(platform, folded, &found);
  }
  return found;
}

}  // namespace vud
