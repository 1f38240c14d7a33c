// Which directory an index line names. The index folds every path, so
// siblings whose names fold alike (a\FOO, a\Foo) give equal lines. The walk
// lists siblings in name order, which puts such siblings in byte order of
// their names, so the lines equal to one text come in the walk's order of
// the directories whose paths fold to it: the k-th of those lines, counted
// from the top of the index from 0 (its rank), names the k-th of those
// directories. Every reader that turns a line into a directory, and the
// seek that finds the current directory's own line, goes through here.
#ifndef VUD_INDEX_LINE_DIRECTORY_H_
#define VUD_INDEX_LINE_DIRECTORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text_file.h"

namespace vud {

// The directories of `drive` whose paths fold to the index line `line`
// ("\\a\\foo", "\\" for the root), in walk order: *directories[k] is what
// the line of rank k names. Each is its path below the root as the host
// names it, as DosQueryCurrentDir gives it ("A\\Foo"; "" for the root).
// Only directories that the walk would list count: no link, none of another
// file system, and, of several that fold alike, none that cannot be
// entered. Gives NO_ERROR, or the failure to list a directory on the way
// (the directories found apart from it are given all the same).
// With `listings`, a directory listed once for it is not listed again
// (Platform::FindAlikeSubdirectories).
ApiRet FindLineDirectories(Platform* platform, uint32_t drive,
                           const std::string& line,
                           std::vector<std::string>* directories,
                           Platform::AlikeListings* listings = nullptr);

// Gives a line's rank in its index; false when it cannot tell.
using LineRank = std::function<bool(size_t* rank)>;

// Makes the directory that `line` names the current directory of `drive`,
// as DosSetCurrentDir does, with its codes. `rank` is asked only when more
// than one directory folds to the line, since counting it may read the
// index; without it, or when it cannot tell, the line is taken as the
// first. A line that no directory found answers to is looked up by name,
// so that its failure is the platform's own (not found, access denied).
ApiRet EnterLineDirectory(Platform* platform, uint32_t drive,
                          const std::string& line, const LineRank& rank,
                          Platform::AlikeListings* listings = nullptr);

// The rank of the current directory of `drive` among the directories
// whose paths fold as its own does: which of the lines equal to its line
// is its own. False when it is none that the walk would list.
bool RankOfCurrentDirectory(Platform* platform, uint32_t drive, size_t* rank);

// Reads `index` from its position, the start of a line, up to the line of
// `text` that begins at `offset`, counting the lines equal to `text` on the
// way: the rank of that line when the stream was at the top. False when no
// line equal to `text` begins at `offset`.
bool RankOfLineAt(TextFile* index, const std::string& text, uint64_t offset,
                  size_t* rank);

// The same over an index's bytes in memory (`offset` within them).
bool RankOfLineIn(const char* bytes, size_t size, const std::string& text,
                  uint64_t offset, size_t* rank);

// The rank of the line `text` that begins at `offset` in the index of
// `drive`, counted when asked: the index is opened for it afresh.
LineRank RankInIndex(Platform* platform, uint32_t drive, std::string text,
                     uint64_t offset);

// Reads on from the position of `index` to the line of rank `rank` among
// those equal to `text` (rank 0: the first that follows); false when there
// are fewer.
bool FindLineOfRank(TextFile* index, const std::string& text, size_t rank,
                    TextLine* line);

}  // namespace vud

#endif  // VUD_INDEX_LINE_DIRECTORY_H_
