/*
 * Finds directory entries case blind and opens them. OpenChild and OpenFileIn ask the host about
 * the exact name first and turn to FindFoldedMatch, which lists the whole directory, only when
 * that name does not serve. The listing's own error travels back beside the result, so that a host
 * failure is not taken for a missing name.
 */
#include "platform/name_lookup.h"

#include <cstring>

#include "platform/drive_table.h"
#include "base/fold.h"

namespace vud {

bool FindFoldedMatch(Host* host, HostDir* dir, const char* name,
                     HostEntryType* type, std::string* match,
                     HostError* listed) {
  HostError error;
  std::unique_ptr<HostDir> listing = host->Reopen(dir, &error);
  if (listed != nullptr) *listed = error;
  if (listing == nullptr) return false;
  bool any = false;
  // Kept apart from *type, which filters every entry until the loop ends: set early, it would
  // narrow a search for any type to the type of the first match.
  HostEntryType found = HostEntryType::kNone;
  HostEntry entry;
  while (host->ReadEntry(listing.get(), &entry, false, &error)) {
    if (!FoldedEqual(entry.name, name) || !IsProgramName(entry.name)) continue;
    HostEntryType found_type = entry.type;
    if (found_type == HostEntryType::kOther)  // a link counts as its target
      found_type = host->TypeOf(listing.get(), entry.name);
    if (*type != HostEntryType::kNone && found_type != *type) continue;
    // Keeps the least name in byte order: "ALPHA" replaces "Alpha", never the reverse.
    if (any && std::strcmp(entry.name, match->c_str()) >= 0) continue;
    *match = entry.name;
    found = found_type;
    any = true;
  }
  if (listed != nullptr) *listed = error;
  if (any) *type = found;
  return any;
}

std::unique_ptr<HostDir> OpenChild(Host* host, HostDir* parent,
                                   const char* name, std::string* found,
                                   HostError* error) {
  *error = HostError(HostError::kNotFound, "No such file or directory");
  if (!IsProgramName(name) || IsDotOrDotDot(name)) return nullptr;
  std::unique_ptr<HostDir> child = host->OpenSubdirectory(parent, name, error);
  if (child != nullptr) {
    *found = name;
    return child;
  }
  // Only a missing name or one of another type leads to the search. After a refusal, say, the
  // exact directory is there, and opening a namesake would hide that.
  if (*error != HostError::kNotFound && *error != HostError::kWrongType)
    return nullptr;
  HostEntryType type = HostEntryType::kDirectory;
  HostError listed;
  if (!FindFoldedMatch(host, parent, name, &type, found, &listed)) {
    // A host that failed to list the directory has failed the lookup.
    if (listed == HostError::kFailed) *error = listed;
    return nullptr;
  }
  return host->OpenSubdirectory(parent, found->c_str(), error);
}

std::unique_ptr<HostFile> OpenFileIn(Host* host, HostDir* dir,
                                     const char* name, FileAccess access,
                                     std::string* opened, HostError* error) {
  std::string match;
  HostEntryType type = HostEntryType::kNone;
  *opened = name;
  // An entry of the very name, such as a link to nothing, is the host's to
  // refuse.
  HostError listed;
  if (host->TypeOf(dir, name) == HostEntryType::kNone &&
      FindFoldedMatch(host, dir, name, &type, &match, &listed) &&
      match != name) {
    *opened = match;
    if (type != HostEntryType::kFile) {
      *error = HostError(HostError::kWrongType, "is not a plain file");
      return nullptr;
    }
  }
  // Checked before the open, since with write access a new file could otherwise be made beside an
  // entry that the broken listing did not show.
  if (listed == HostError::kFailed) {
    *error = listed;
    return nullptr;
  }
  return host->OpenFile(dir, opened->c_str(), access, error);
}

}  // namespace vud
