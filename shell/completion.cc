#include "shell/completion.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "index/index_file.h"
#include "platform/fold.h"

namespace vud {

namespace {

constexpr const char* kOptions[] = {"/rescan", "/rescan:all", "/include:",
                                    "/warranty", "/license"};

// Large enough for hundreds of lines per read; a line that does not fit is
// no index line and is passed over.
constexpr size_t kScanBufferSize = 64 * 1024;

void AddOptions(const std::string& folded, std::vector<std::string>* found) {
  for (const char* option : kOptions)
    if (std::strncmp(option, folded.c_str(), folded.size()) == 0)
      found->push_back(option);
}

// Adds the lines of `lines`, each ended by "\n", that contain `folded`.
// Only the hits are looked at closely, so most lines cost a byte search.
void AddMatchingLines(std::string_view lines, const std::string& folded,
                      std::vector<std::string>* found) {
  size_t from = 0;
  while (found->size() < kMaxCandidates) {
    size_t hit = lines.find(folded, from);
    if (hit == std::string_view::npos) return;
    size_t start = lines.rfind('\n', hit);
    start = start == std::string_view::npos || start < from ? from : start + 1;
    size_t end = lines.find('\n', hit);
    std::string_view line = lines.substr(start, end - start);
    if (!line.empty() && line[0] == '\\' &&
        line.size() <= static_cast<size_t>(kMaxIndexPath) + 1)
      found->emplace_back(line);
    from = end + 1;
  }
}

void AddIndexMatches(Platform* platform, const std::string& folded,
                     std::vector<std::string>* found) {
  std::unique_ptr<TextFile> index = platform->OpenText(kIndexName,
                                                       FileAccess::kRead);
  if (index == nullptr) return;
  std::unique_ptr<char[]> buffer(new char[kScanBufferSize]);
  size_t kept = 0;            // the start of a line carried over
  bool in_long_line = false;  // passing over a line longer than the buffer
  while (found->size() < kMaxCandidates) {
    long n = index->Read(buffer.get() + kept, kScanBufferSize - kept - 1);
    if (n <= 0) break;
    std::string_view text(buffer.get(), kept + static_cast<size_t>(n));
    size_t last_end = text.rfind('\n');
    if (last_end == std::string_view::npos) {
      bool full = text.size() == kScanBufferSize - 1;
      kept = full ? 0 : text.size();
      in_long_line = in_long_line || full;
      continue;
    }
    size_t first = in_long_line ? text.find('\n') + 1 : 0;
    in_long_line = false;
    AddMatchingLines(text.substr(first, last_end + 1 - first), folded, found);
    kept = text.size() - last_end - 1;
    std::memmove(buffer.get(), buffer.get() + last_end + 1, kept);
  }
  // A last line without its line end is a line all the same.
  if (kept > 0 && !in_long_line && found->size() < kMaxCandidates) {
    buffer[kept] = '\n';
    AddMatchingLines(std::string_view(buffer.get(), kept + 1), folded, found);
  }
}

}  // namespace

std::vector<std::string> CompleteWord(Platform* platform,
                                      const std::string& word) {
  std::vector<std::string> found;
  std::string folded = word;
  FoldInPlace(folded.data(), folded.size());
  if (folded.empty() || folded[0] == '/') {
    AddOptions(folded, &found);
  } else if (folded.size() <= static_cast<size_t>(kMaxIndexPath) &&
             folded.find_first_of(std::string("\n\0", 2)) == std::string::npos) {
    AddIndexMatches(platform, folded, &found);
  }
  return found;
}

}  // namespace vud
