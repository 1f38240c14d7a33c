// Names looked up in a host directory as the emulated platform looks them
// up: case blind. The exact name is tried first; else the entry whose name
// folds to the same bytes, the first in byte order when several do. A name
// that the program cannot hold (see IsProgramName), "." and ".." name
// nothing.
#ifndef VUD_PLATFORM_NAME_LOOKUP_H_
#define VUD_PLATFORM_NAME_LOOKUP_H_

#include <memory>
#include <string>

#include "platform/host.h"

namespace vud {

// The entry of `dir` whose name folds to `name`, among the entries of
// `*type`, or of any type when that is kNone; *type becomes the type found.
// A link counts as what it leads to. When none is found, `error` (if given)
// says why the directory could not be listed, or kNone when it was.
bool FindFoldedMatch(Host* host, HostDir* dir, const char* name,
                     HostEntryType* type, std::string* match,
                     HostError* error = nullptr);

// Opens the subdirectory `name` of `parent`; *found is the name it has on
// the host.
std::unique_ptr<HostDir> OpenChild(Host* host, HostDir* parent,
                                   const char* name, std::string* found,
                                   HostError* error);

// Opens the file `name` in `dir`; writing creates the name as given when
// no entry folds to it. An entry of another type that folds the same
// blocks the name. *opened is the name opened on the host.
std::unique_ptr<HostFile> OpenFileIn(Host* host, HostDir* dir,
                                     const char* name, FileAccess access,
                                     std::string* opened, HostError* error);

}  // namespace vud

#endif  // VUD_PLATFORM_NAME_LOOKUP_H_
