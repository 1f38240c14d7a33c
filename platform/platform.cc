#include "platform/platform.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/fold.h"
#include "platform/name_lookup.h"
#include "platform/user_files.h"

namespace vud {

namespace {

// The most threads that a walk or a search starts of itself: beyond it
// reading from the cache in parallel stops paying; and the most that
// VUD_SCAN_THREADS or VUD_SEEK_THREADS may ask for.
constexpr size_t kMostThreads = 8;
constexpr size_t kMostThreadsAsked = 64;

// The longest path below a root that a step down may make; enough for the
// walk to step one level past the 255 characters that a query fits. The
// working directory that a run starts in may lie deeper still.
constexpr size_t kMaxPathBelowRoot = 4095;

// The most of a path that the host is given to open at once: hosts refuse
// a path longer than a few thousand bytes, however deep they let one go.
constexpr size_t kLongestOpenedAtOnce = 2048;

// A drive-qualified path: "c:..." gives drive 3 and the rest after the colon.
uint32_t DrivePrefix(const char* path) {
  if (path[0] == '\0' || path[1] != ':') return 0;
  return DriveNumberOfLetter(path[0]);
}

// "a\\b" and "c" give "a\\b\\c"; the root's "" and "c" give "c".
std::string JoinPath(const std::string& below, const std::string& name) {
  return below.empty() ? name : below + "\\" + name;
}

std::string JoinHostPath(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

ApiRet ApiRetOf(const HostError& error) {
  switch (error.kind) {
    case HostError::kNone:
      return NO_ERROR;
    case HostError::kAccessDenied:
      return ERROR_ACCESS_DENIED;
    case HostError::kNotFound:
    case HostError::kWrongType:
      return ERROR_PATH_NOT_FOUND;
    case HostError::kUnreadable:
      return ERROR_READ_FAULT;
    case HostError::kFailed:
      break;
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

struct Platform::Level {
  std::unique_ptr<HostDir> dir;  // null until it is first needed
  size_t path_length = 0;        // the drive's path length at this level
  int listing = -1;              // the listing that borrows `dir`, if any
  bool listed = false;           // `dir`'s own listing has been started
};

struct Platform::DriveState {
  std::string path;           // below the root, program form, host case
  std::vector<Level> levels;  // [0] is the root, back() the current dir
};

struct Platform::Listing {
  bool open = false;
  bool directories_only = true;
  bool over = false;  // nothing is left to give, and the host is not asked
  HostDir* dir = nullptr;
  std::unique_ptr<HostDir> owned;  // set when the listing holds its handle
  std::string host_path;           // of the directory listed, for messages,
                                   // once it holds its handle
  uint32_t drive = 0;              // of the directory listed, and while it
  size_t depth = 0;                // borrows a level's handle, its level
};

// Where a path leads: keep the first `keep` levels of the drive's current
// chain, then enter `names` one after another.
struct Platform::Route {
  uint32_t drive = 0;
  size_t keep = 0;
  std::vector<std::string> names;
};

Platform::Platform(Host* host, DriveTable table)
    : host_(host), table_(std::move(table)), drives_(kDriveCount) {
  for (DriveState& state : drives_) state.levels.resize(1);
  for (int i = 0; i < kDriveCount; ++i)
    if (table_.drives[i].mapped) logical_drives_ |= 1u << i;
  std::string working, below;
  uint32_t drive = 0;
  if (host_->WorkingDirectory(&working) &&
      FindDriveHolding(table_, working, &drive, &below)) {
    default_drive_ = drive;
    EnterHostDirectory(drive, working);
    return;
  }
  for (uint32_t number = kDriveCount; number >= 1; --number)
    if (table_.drives[number - 1].mapped) default_drive_ = number;
}

bool Platform::EnterWorkingDirectory(uint32_t drive) {
  std::string working;
  return host_->WorkingDirectory(&working) && EnterHostDirectory(drive, working);
}

bool Platform::EnterHostDirectory(uint32_t drive, const std::string& working) {
  DriveState* state = StateOf(drive);
  if (drive == 0 || state == nullptr || !table_.drives[drive - 1].ready)
    return false;
  // Only this drive's root counts here, not the longest root that holds it.
  DriveTable only_this;
  only_this.drives[drive - 1] = table_.drives[drive - 1];
  std::string below, program;
  uint32_t holder;
  if (!FindDriveHolding(only_this, working, &holder, &below) ||
      !ToProgramPath(below, &program))
    return false;
  while (state->levels.size() > 1) PopLevel(state);
  for (size_t i = 1; !program.empty() && i <= program.size(); ++i) {
    if (i < program.size() && program[i] != '\\') continue;
    state->levels.emplace_back();
    state->levels.back().path_length = i;
  }
  state->path = program;
  return true;
}

Platform::~Platform() = default;

Platform::DriveState* Platform::StateOf(uint32_t drive) {
  if (drive == 0) drive = default_drive_;
  if (drive < 1 || drive > kDriveCount || !table_.drives[drive - 1].mapped)
    return nullptr;
  return &drives_[drive - 1];
}

ApiRet Platform::DosQueryCurrentDisk(uint32_t* drive,
                                     uint32_t* logical_drives) {
  *drive = default_drive_;
  *logical_drives = logical_drives_;
  return NO_ERROR;
}

ApiRet Platform::DosSetDefaultDisk(uint32_t drive) {
  if (drive == 0 || StateOf(drive) == nullptr) return ERROR_INVALID_DRIVE;
  default_drive_ = drive;
  return NO_ERROR;
}

ApiRet Platform::DosQueryCurrentDir(uint32_t drive, char* buffer,
                                    uint32_t* length) {
  DriveState* state = StateOf(drive);
  if (state == nullptr) return ERROR_INVALID_DRIVE;
  if (!table_.drives[(state - drives_.data())].ready) return ERROR_NOT_READY;
  size_t needed = state->path.size() + 1;
  if (needed > *length) {
    *length = static_cast<uint32_t>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  std::memcpy(buffer, state->path.c_str(), needed);
  return NO_ERROR;
}

std::string Platform::HostPathOf(uint32_t drive,
                                 const std::string& below) const {
  std::string path = table_.drives[drive - 1].root;
  if (below.empty()) return path;
  if (path != "/") path += '/';
  for (char c : below) path += c == '\\' ? '/' : c;
  return path;
}

bool Platform::HostPathOfCurrentDir(uint32_t drive, std::string* path) const {
  if (drive == 0) drive = default_drive_;
  if (drive < 1 || drive > kDriveCount || !table_.drives[drive - 1].ready)
    return false;
  *path = HostPathOf(drive, drives_[drive - 1].path);
  return true;
}

std::string Platform::HostPathOfRoot(uint32_t drive) const {
  if (drive < 1 || drive > kDriveCount) return std::string();
  return table_.drives[drive - 1].root;
}

std::string Platform::HostPathOfIndexPath(uint32_t drive,
                                          const std::string& path) const {
  if (drive < 1 || drive > kDriveCount) return path;
  size_t skip = path.empty() || path[0] != '\\' ? 0 : 1;
  return HostPathOf(drive, path.substr(skip));
}

// The host handle of one level of a drive's current chain, opened when it is
// first needed: the root by its host path, any other level beneath the
// nearest level above it that is open, so that it stays within the drive
// and off links whatever has changed on the host since its path was taken.
HostDir* Platform::LevelDir(uint32_t drive, size_t index, ApiRet* error) {
  if (!table_.drives[drive - 1].ready) {
    failure_ = HostFailure{table_.drives[drive - 1].root,
                           "the drive's directory is missing", true};
    *error = ERROR_NOT_READY;
    return nullptr;
  }
  DriveState& state = drives_[drive - 1];
  Level& level = state.levels[index];
  if (level.dir != nullptr) return level.dir.get();
  HostError host_error;
  if (index == 0) {
    level.dir = host_->OpenDirectory(table_.drives[drive - 1].root, &host_error);
  } else {
    size_t base = index - 1;
    while (base > 0 && state.levels[base].dir == nullptr) --base;
    auto start_of = [&state](size_t above) {  // the names after that level
      size_t from = state.levels[above].path_length;
      return from > 0 ? from + 1 : from;      // and the backslash after it
    };
    // A long way down is opened a part at a time, each beneath the last.
    while (level.path_length - start_of(base) > kLongestOpenedAtOnce) {
      size_t step = base + 1;
      while (step + 1 < index && state.levels[step + 1].path_length -
                                         start_of(base) <= kLongestOpenedAtOnce)
        ++step;
      if (LevelDir(drive, step, error) == nullptr) return nullptr;
      base = step;
    }
    HostDir* above = LevelDir(drive, base, error);
    if (above == nullptr) return nullptr;
    size_t from = start_of(base);
    std::string relative = state.path.substr(from, level.path_length - from);
    for (char& c : relative)
      if (c == '\\') c = '/';
    level.dir = host_->OpenBeneath(above, relative, &host_error);
  }
  *error = level.dir != nullptr
               ? NO_ERROR
               : Fail(HostPathOf(drive, state.path.substr(0, level.path_length)),
                      host_error);
  return level.dir.get();
}

// Reads a path into a route without touching the host: "." stays, ".."
// takes back a name or leaves a level, and ".." at the root fails.
bool Platform::PlanRoute(const char* path, Route* route, ApiRet* error) {
  route->drive = DrivePrefix(path);
  if (route->drive != 0) path += 2;
  DriveState* state = StateOf(route->drive);
  if (state == nullptr) {
    *error = ERROR_INVALID_DRIVE;
    return false;
  }
  if (route->drive == 0) route->drive = default_drive_;
  size_t depth = state->levels.size() - 1;
  if (*path == '\\') depth = 0;
  const char* p = path;
  while (*p != '\0') {
    const char* end = std::strchr(p, '\\');
    if (end == nullptr) end = p + std::strlen(p);
    std::string name(p, end);
    p = *end == '\0' ? end : end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!route->names.empty()) {
        route->names.pop_back();
      } else if (depth > 0) {
        --depth;
      } else {
        *error = ERROR_PATH_NOT_FOUND;
        return false;
      }
      continue;
    }
    route->names.push_back(std::move(name));
  }
  route->keep = depth + 1;
  return true;
}

// Leaves the current level; a listing that borrowed its handle keeps it.
void Platform::PopLevel(DriveState* state) {
  Level& top = state->levels.back();
  if (top.listing >= 0) {
    Listing& listing = listings_[top.listing];
    listing.host_path = HostPathOf(listing.drive, state->path);
    listing.owned = std::move(top.dir);
  }
  state->levels.pop_back();
  state->path.resize(state->levels.back().path_length);
}

// The host path of a listing's directory, for a message.
std::string Platform::HostPathOfListing(const Listing& listing) const {
  if (listing.owned != nullptr) return listing.host_path;
  const DriveState& state = drives_[listing.drive - 1];
  return HostPathOf(listing.drive,
                    state.path.substr(0, state.levels[listing.depth].path_length));
}

// Opens the subdirectory `name` of `parent`, the directory `*path` of
// `drive`, as the level below it; `*path` then ends with the name that it
// has on the host. `*path` stays as it was when the step fails.
ApiRet Platform::OpenLevel(uint32_t drive, HostDir* parent, const char* name,
                           std::string* path, Level* level) {
  HostError host_error;
  level->dir = OpenChild(host_, parent, name, &found_, &host_error);
  if (level->dir == nullptr)
    return Fail(HostPathOf(drive, JoinPath(*path, name)), host_error);
  if (path->size() + 1 + found_.size() > kMaxPathBelowRoot)
    return ERROR_FILENAME_EXCED_RANGE;
  if (!path->empty()) *path += '\\';
  *path += found_;
  level->path_length = path->size();
  return NO_ERROR;
}

// The walk's own steps, one name down and ".." up, without a route.
ApiRet Platform::EnterName(const char* name) {
  DriveState* state = StateOf(0);
  if (state == nullptr) return ERROR_INVALID_DRIVE;
  ApiRet error;
  HostDir* parent = LevelDir(default_drive_, state->levels.size() - 1, &error);
  if (parent == nullptr) return error;
  Level level;
  error = OpenLevel(default_drive_, parent, name, &state->path, &level);
  if (error == NO_ERROR) state->levels.push_back(std::move(level));
  return error;
}

ApiRet Platform::LeaveLevel() {
  DriveState* state = StateOf(0);
  if (state == nullptr) return ERROR_INVALID_DRIVE;
  if (state->levels.size() == 1) return ERROR_PATH_NOT_FOUND;
  ApiRet error;
  if (LevelDir(default_drive_, state->levels.size() - 2, &error) == nullptr)
    return error;
  PopLevel(state);
  return NO_ERROR;
}

ApiRet Platform::DosSetCurrentDir(const char* path) {
  if (path[0] == '\0' || (DrivePrefix(path) != 0 && path[2] == '\0'))
    return ERROR_PATH_NOT_FOUND;
  if (std::strcmp(path, "..") == 0) return LeaveLevel();
  if (DrivePrefix(path) == 0 && std::strcmp(path, ".") != 0 &&
      std::strchr(path, '\\') == nullptr)
    return EnterName(path);
  Route route;
  ApiRet error;
  if (!PlanRoute(path, &route, &error)) return error;
  DriveState* state = &drives_[route.drive - 1];
  HostDir* parent = LevelDir(route.drive, route.keep - 1, &error);
  if (parent == nullptr) return error;

  // Enter the new names below the level kept; only when all of them could be
  // entered are the levels above it given up.
  std::string new_path =
      state->path.substr(0, state->levels[route.keep - 1].path_length);
  std::vector<Level> entered;
  for (const std::string& name : route.names) {
    Level level;
    error = OpenLevel(route.drive, parent, name.c_str(), &new_path, &level);
    if (error != NO_ERROR) return error;
    parent = level.dir.get();
    entered.push_back(std::move(level));
  }
  while (state->levels.size() > route.keep) PopLevel(state);
  for (Level& level : entered) state->levels.push_back(std::move(level));
  state->path = new_path;
  return NO_ERROR;
}

ApiRet Platform::DosFindFirst(const char* pattern, uint32_t* handle,
                              uint32_t attributes, FileFindBuf* buffer,
                              uint32_t buffer_length, uint32_t* count,
                              uint32_t level) {
  if (level != FIL_STANDARD || buffer_length < sizeof(FileFindBuf) ||
      *count < 1 ||
      (std::strcmp(pattern, "*.*") != 0 && std::strcmp(pattern, "*") != 0))
    return ERROR_INVALID_PARAMETER;
  DriveState* state = StateOf(0);
  if (state == nullptr) return ERROR_INVALID_DRIVE;
  ApiRet error;
  HostDir* dir = LevelDir(default_drive_, state->levels.size() - 1, &error);
  if (dir == nullptr) return error;

  size_t slot = 0;
  while (slot < listings_.size() && listings_[slot].open) ++slot;
  if (slot == listings_.size()) listings_.emplace_back();
  Listing& listing = listings_[slot];
  Level& top = state->levels.back();
  if (top.listing < 0) {
    // The level's own handle serves the listing; nothing new is opened.
    if (top.listed) host_->RewindEntries(dir);
    top.listing = static_cast<int>(slot);
    top.listed = true;
    listing.dir = dir;
    listing.drive = default_drive_;
    listing.depth = state->levels.size() - 1;
  } else {
    HostError host_error;
    listing.owned = host_->Reopen(dir, &host_error);
    if (listing.owned == nullptr)
      return Fail(HostPathOf(default_drive_, state->path), host_error);
    listing.dir = listing.owned.get();
    listing.drive = default_drive_;
    listing.host_path = HostPathOf(default_drive_, state->path);
  }
  listing.open = true;
  listing.directories_only = (attributes & MUST_HAVE_DIRECTORY) != 0;
  // Where no subdirectory is, a search for them finds none without a
  // listing; its end is what the listing would have given.
  listing.over =
      listing.directories_only && host_->HoldsNoSubdirectory(listing.dir);
  *handle = static_cast<uint32_t>(slot) + 1;
  ApiRet rc = NextListed(&listing, buffer);
  *count = rc == NO_ERROR ? 1 : 0;
  return rc;
}

ApiRet Platform::NextListed(Listing* listing, FileFindBuf* buffer) {
  if (listing->over) return ERROR_NO_MORE_FILES;
  HostEntry entry;
  HostError error;
  while (host_->ReadEntry(listing->dir, &entry, true, &error)) {
    bool wanted = entry.type == HostEntryType::kDirectory ||
                  (!listing->directories_only &&
                   entry.type == HostEntryType::kFile);
    size_t length = std::strlen(entry.name);
    if (!wanted || length >= sizeof buffer->achName ||
        !IsProgramName(entry.name))
      continue;
    std::memcpy(buffer->achName, entry.name, length + 1);
    buffer->cchName = static_cast<uint8_t>(length);
    buffer->attrFile =
        entry.type == HostEntryType::kDirectory ? FILE_DIRECTORY : 0;
    return NO_ERROR;
  }
  return error == HostError::kNone ? ERROR_NO_MORE_FILES
                                    : Fail(HostPathOfListing(*listing), error);
}

ApiRet Platform::DosFindNext(uint32_t handle, FileFindBuf* buffer,
                             uint32_t buffer_length, uint32_t* count) {
  if (handle == 0 || handle > listings_.size() || !listings_[handle - 1].open)
    return ERROR_INVALID_HANDLE;
  if (buffer_length < sizeof(FileFindBuf) || *count < 1)
    return ERROR_INVALID_PARAMETER;
  ApiRet rc = NextListed(&listings_[handle - 1], buffer);
  *count = rc == NO_ERROR ? 1 : 0;
  return rc;
}

ApiRet Platform::DosFindClose(uint32_t handle) {
  if (handle == 0 || handle > listings_.size() || !listings_[handle - 1].open)
    return ERROR_INVALID_HANDLE;
  Listing& listing = listings_[handle - 1];
  if (listing.owned == nullptr) {
    std::vector<Level>& levels = drives_[listing.drive - 1].levels;
    if (listing.depth < levels.size() &&
        levels[listing.depth].listing == static_cast<int>(handle - 1))
      levels[listing.depth].listing = -1;
  }
  listing = Listing();
  return NO_ERROR;
}

// The subdirectory that folds as `name` does, found by asking for each of
// its spellings rather than by listing the directory, which costs a call
// for every entry of it: worth it for a name of few letters. Gives what a
// listing would give where exactly one spelling is there, whatever it is
// (a link, a mount, a file give none); false where the directory must be
// listed: more spellings than that, several there (also where the host
// finds a name in any case, where every spelling is there), or a
// directory that may only be entered, whose listing fails.
bool Platform::ProbeAlike(HostDir* dir, const char* name,
                          std::vector<std::string>* names) {
  // 2^3 spellings cost about what the listing of a small directory does.
  constexpr size_t kMostLetters = 3;
  std::string spelling = name;
  std::vector<size_t> letters;
  for (size_t i = 0; i < spelling.size(); ++i)
    if (FoldByte(spelling[i]) != spelling[i] ||
        (spelling[i] >= 'a' && spelling[i] <= 'z'))
      letters.push_back(i);
  if (letters.size() > kMostLetters || !IsProgramName(name) ||
      spelling.size() >= sizeof FileFindBuf::achName || !host_->MayList(dir))
    return false;
  std::string found;
  HostEntryType found_type = HostEntryType::kNone;
  for (size_t mask = 0; mask < (size_t{1} << letters.size()); ++mask) {
    for (size_t bit = 0; bit < letters.size(); ++bit) {
      char& c = spelling[letters[bit]];
      c = (mask >> bit & 1) != 0 ? static_cast<char>(c & ~0x20)
                                 : static_cast<char>(c | 0x20);
    }
    HostEntryType type = host_->TypeOnThisFileSystem(dir, spelling.c_str());
    if (type == HostEntryType::kNone) continue;
    if (found_type != HostEntryType::kNone) return false;
    found = spelling;
    found_type = type;
  }
  names->clear();
  if (found_type == HostEntryType::kDirectory) names->push_back(found);
  return true;
}

namespace {

// The folded bytes of a name.
std::string Folded(const char* name) {
  std::string folded = name;
  FoldInPlace(&folded[0], folded.size());
  return folded;
}

// Whether a listed entry may fold as a name of a walk's directory does:
// a subdirectory whose name the walk can hold.
bool ListedAsAlike(const HostEntry& entry) {
  return entry.type == HostEntryType::kDirectory &&
         std::strlen(entry.name) < sizeof FileFindBuf::achName &&
         IsProgramName(entry.name);
}

}  // namespace

ApiRet Platform::FindAlikeSubdirectories(uint32_t drive,
                                         const std::string& below,
                                         const char* name,
                                         std::vector<std::string>* names,
                                         AlikeListings* listings) {
  names->clear();
  if (drive < 1 || drive > kDriveCount || StateOf(drive) == nullptr)
    return ERROR_INVALID_DRIVE;
  ApiRet error;
  HostDir* root = LevelDir(drive, 0, &error);
  if (root == nullptr) return error;
  HostError host_error;
  std::string relative = below;
  for (char& c : relative)
    if (c == '\\') c = '/';
  std::unique_ptr<HostDir> dir = relative.empty()
                                     ? host_->Reopen(root, &host_error)
                                     : host_->OpenBeneath(root, relative, &host_error);
  if (dir == nullptr) return Fail(HostPathOf(drive, below), host_error);
  // A name without a letter folds as no other does: it needs no listing.
  // Otherwise a listing that asks for no mounts costs no call for each
  // directory; the few names that fold alike are looked at one by one.
  const char* letter = name;
  while (*letter != '\0' && FoldByte(*letter) == *letter &&
         !(*letter >= 'a' && *letter <= 'z'))
    ++letter;
  std::vector<std::string> alike;
  HostEntry entry;
  if (*letter != '\0' && ProbeAlike(dir.get(), name, &alike)) {
    names->swap(alike);
    return NO_ERROR;
  }
  if (*letter == '\0') {
    if (IsProgramName(name) && std::strlen(name) < sizeof FileFindBuf::achName)
      alike.push_back(name);
  } else if (listings == nullptr) {
    while (host_->ReadEntry(dir.get(), &entry, false, &host_error))
      if (ListedAsAlike(entry) && FoldedEqual(entry.name, name))
        alike.push_back(entry.name);
    if (host_error != HostError::kNone)
      return Fail(HostPathOf(drive, below), host_error);
  } else {
    const std::string key = std::string(1, DriveLetter(drive)) + ":" + below;
    auto listed = listings->by_directory.find(key);
    if (listed == listings->by_directory.end()) {
      std::unordered_map<std::string, std::vector<std::string>> by_fold;
      while (host_->ReadEntry(dir.get(), &entry, false, &host_error))
        if (ListedAsAlike(entry)) by_fold[Folded(entry.name)].push_back(entry.name);
      if (host_error != HostError::kNone)
        return Fail(HostPathOf(drive, below), host_error);
      listed = listings->by_directory.emplace(key, std::move(by_fold)).first;
    }
    auto group = listed->second.find(Folded(name));
    if (group != listed->second.end()) alike = group->second;
  }
  for (const std::string& found : alike) {
    if (host_->TypeOnThisFileSystem(dir.get(), found.c_str()) !=
        HostEntryType::kDirectory)
      continue;
    HostError open_error;
    if (alike.size() == 1 ||
        host_->OpenSubdirectory(dir.get(), found.c_str(), &open_error) != nullptr)
      names->push_back(found);
  }
  return NO_ERROR;
}

namespace {

HostFailure FailureOf(std::string host_path, const HostError& error) {
  return HostFailure{std::move(host_path), error.reason,
                     error == HostError::kNotFound};
}

}  // namespace

ApiRet Platform::OpenWalkRoot(uint32_t drive, std::unique_ptr<HostDir>* dir,
                              HostFailure* failure) const {
  const DriveMapping& entry = table_.drives[drive - 1];
  if (!entry.ready) {
    *failure = HostFailure{entry.root, "the drive's directory is missing", true};
    return ERROR_NOT_READY;
  }
  HostError error;
  *dir = host_->OpenDirectory(entry.root, &error);
  if (*dir == nullptr) *failure = FailureOf(entry.root, error);
  return ApiRetOf(error);
}

ApiRet Platform::OpenWalkDirectory(uint32_t drive, HostDir* root,
                                   const std::string& below,
                                   std::unique_ptr<HostDir>* dir,
                                   HostFailure* failure) const {
  std::string relative = below;
  for (char& c : relative)
    if (c == '\\') c = '/';
  return OpenWalkSubdirectory(drive, root, relative, below, dir, failure);
}

ApiRet Platform::OpenWalkSubdirectory(uint32_t drive, HostDir* parent,
                                      const std::string& name,
                                      const std::string& below,
                                      std::unique_ptr<HostDir>* dir,
                                      HostFailure* failure) const {
  HostError error;
  *dir = host_->OpenWalkedDirectory(parent, name, &error);
  if (*dir != nullptr) return NO_ERROR;
  *failure = FailureOf(HostPathOf(drive, below), error);
  return ApiRetOf(error);
}

ApiRet Platform::ListWalkDirectory(uint32_t drive, HostDir* dir,
                                   const std::string& below,
                                   bool (*keep)(const char* name),
                                   std::string* names, size_t* listed,
                                   HostFailure* failure) const {
  HostEntry entry;
  HostError error;
  *listed = 0;
  if (host_->HoldsNoSubdirectory(dir)) return NO_ERROR;
  // The listing's own types: the mount of each directory is told when it
  // is opened.
  while (host_->ReadEntry(dir, &entry, false, &error)) {
    size_t length = std::strlen(entry.name);
    if (entry.type != HostEntryType::kDirectory ||
        length >= sizeof FileFindBuf::achName || !IsProgramName(entry.name))
      continue;
    ++*listed;
    if (keep(entry.name)) names->append(entry.name, length + 1);
  }
  if (error == HostError::kNone) return NO_ERROR;
  *failure = FailureOf(HostPathOf(drive, below), error);
  return ApiRetOf(error);
}

// The directory that is current on `drive`, and its path below the root.
HostDir* Platform::CurrentDirOf(uint32_t drive, std::string* below,
                                ApiRet* error) {
  DriveState* state = StateOf(drive);
  *error = ERROR_INVALID_DRIVE;
  if (state == nullptr) return nullptr;
  *below = state->path;
  return LevelDir(drive == 0 ? default_drive_ : drive,
                  state->levels.size() - 1, error);
}

std::unique_ptr<TextFile> Platform::OpenText(const char* name,
                                             FileAccess access) {
  std::string host_path;
  std::unique_ptr<HostFile> file = OpenFile(name, access, &host_path);
  if (file == nullptr) return nullptr;
  return std::make_unique<TextFile>(std::move(file), access, host_path);
}

std::unique_ptr<HostFile> Platform::OpenFile(const char* name,
                                             FileAccess access,
                                             std::string* host_path) {
  // Split "d:\\dir\\leaf" into the directory part and the file's own name.
  const char* rest = name + (DrivePrefix(name) != 0 ? 2 : 0);
  const char* slash = std::strrchr(rest, '\\');
  const char* leaf = slash != nullptr ? slash + 1 : rest;
  std::string directory(name, static_cast<size_t>(leaf - name));
  if (slash == rest) directory = std::string(name, rest) + "\\";
  Route route;
  ApiRet error;
  if (!IsProgramName(leaf) || leaf[0] == '\0' || IsDotOrDotDot(leaf) ||
      !PlanRoute(directory.c_str(), &route, &error)) {
    failure_ = HostFailure{name, "is no name of a file", true};
    return nullptr;
  }
  const bool user_file =
      access != FileAccess::kWrite &&
      (FoldedEqual(leaf, kHandOffName) || FoldedEqual(leaf, kSettingsName));
  // A name alone is what the program opens when it found its directory
  // nowhere; in a shared install that is the user's copy too.
  if (user_file && leaf == name && SharedInstall())
    return OpenUserFile(leaf, access, host_path);
  HostDir* dir = LevelDir(route.drive, route.keep - 1, &error);
  if (dir == nullptr) return nullptr;
  if (route.keep == 1 && route.names.empty() &&
      access != FileAccess::kWrite && FoldedEqual(leaf, kIndexFileName))
    return OpenIndexFile(route.drive, dir, leaf, access, host_path);
  const DriveState& state = drives_[route.drive - 1];
  std::string host_dir = HostPathOf(
      route.drive, state.path.substr(0, state.levels[route.keep - 1].path_length));
  std::unique_ptr<HostDir> held;  // a private handle below the current chain
  HostError host_error;
  for (const std::string& component : route.names) {
    std::string found;
    held = OpenChild(host_, dir, component.c_str(), &found, &host_error);
    host_dir = JoinHostPath(host_dir, held != nullptr ? found : component);
    if (held == nullptr) {
      Fail(host_dir, host_error);
      return nullptr;
    }
    dir = held.get();
  }
  if (user_file && SharedInstall() && host_dir == SharedDirectory())
    return OpenUserFile(leaf, access, host_path);
  std::string opened;
  std::unique_ptr<HostFile> file =
      OpenFileIn(host_, dir, leaf, access, &opened, &host_error);
  std::string path = JoinHostPath(host_dir, opened);
  if (file == nullptr) {
    Fail(path, host_error);
    return nullptr;
  }
  if (host_path != nullptr) *host_path = path;
  return file;
}

// What a walk holds, and what its other threads may hold, all counted
// here. The walk holds at each level its directory and its listing, and
// beside the walk the files written meanwhile (the index, the hand-off
// script, the directories they are written in). A walk in several threads
// holds the directories that they have open besides, and takes no more than
// half of the room that the host gives beyond the walk's, so that it never
// brings the walk near the limit.
bool Platform::PlanWalk(size_t depth) {
  constexpr size_t kHandlesPerLevel = 2;
  constexpr size_t kHandlesBesideTheWalk = 16;
  constexpr size_t kMostHandlesAhead = 512;
  constexpr size_t kFewestHandlesAhead = 16;  // below that, none are read
  size_t walk = depth * kHandlesPerLevel + kHandlesBesideTheWalk;
  size_t disk_threads = 1;
  size_t threads = ReadingThreads(&disk_threads);
  size_t room =
      host_->ReserveHandles(walk + (threads > 1 ? 2 * kMostHandlesAhead : 0));
  size_t ahead = room > walk ? std::min(kMostHandlesAhead, (room - walk) / 2) : 0;
  walk_plan_ = WalkPlan();
  if (threads > 1 && ahead >= kFewestHandlesAhead) {
    walk_plan_.threads = threads;
    walk_plan_.disk_threads = disk_threads;
  }
  return room >= walk;
}

// The threads that read a walk's directories, its own among them when they
// are few (parallel_walk.cc): one for each processor that the process may
// run on, up to a few, where reading from the cache in parallel stops
// paying (the walk itself is then the slowest); and, while reads wait on a
// disk, which a processor does not speed up, up to four times as many.
// VUD_SCAN_THREADS sets both (1 for none), up to a limit.
size_t Platform::ReadingThreads(size_t* disk_threads) {
  constexpr size_t kDiskThreadsPerThread = 4;
  size_t threads = WholeNumberSetting("VUD_SCAN_THREADS", kMostThreadsAsked);
  if (threads >= 1) {
    *disk_threads = threads;
    return threads;
  }
  threads = ThreadsOfProcessors();
  *disk_threads = threads > 1 ? threads * kDiskThreadsPerThread : 1;
  return threads;
}

// One thread for each processor that the process may run on, up to
// kMostThreads.
size_t Platform::ThreadsOfProcessors() {
  return std::max<size_t>(1, std::min(host_->Processors(), kMostThreads));
}

ApiRet Platform::Fail(std::string host_path, const HostError& error) {
  failure_ = FailureOf(std::move(host_path), error);
  return ApiRetOf(error);
}

// A setting of the environment that is a whole number from 1 up, or 0.
size_t Platform::WholeNumberSetting(const char* name, size_t most) {
  const char* text = host_->Environment(name);
  if (text == nullptr || *text == '\0') return 0;
  size_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = std::min(value * 10 + static_cast<size_t>(*text - '0'), most);
  return *text == '\0' ? value : 0;
}

// Below about a megabyte a part takes less time to search than a thread
// to start and stop; from 8 threads on the search waits on memory.
size_t Platform::SearchThreads(uint64_t size) {
  constexpr size_t kLeastPartBytes = 1024 * 1024;
  size_t threads = WholeNumberSetting("VUD_SEEK_THREADS", kMostThreadsAsked);
  if (threads == 0) threads = ThreadsOfProcessors();
  size_t least = WholeNumberSetting("VUD_SEEK_PART_BYTES", SIZE_MAX / 100);
  if (least == 0) least = kLeastPartBytes;
  return static_cast<size_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(threads, size / least)));
}

}  // namespace vud
