/*
 * Keeps a tree of nodes in memory and answers the calls of a host from it, so that a test can set
 * up entries, make them fail by flags on their nodes, and look at the result afterwards. Paths are
 * cut into names and walked down from the root; the directory and file handles given out hold
 * plain pointers into that tree, which the host owns, so no handle may be used after the host is
 * gone. Opening goes through one check that turns a node's flags into an error, while failures of
 * listing and writing come later, from the handle's node. Locks share a counter in the host.
 */
#include "tests/support/fake_host.h"

#include <algorithm>
#include <cstring>

#include "base/fold.h"
#include "base/split.h"

namespace vud {

namespace {

struct FakeDir : HostDir {
  explicit FakeDir(FakeHost::Node* dir_node) : node(dir_node) {}
  FakeHost::Node* node;
  // These point at nodes owned by the tree, so they hold only while those entries exist.
  std::vector<const FakeHost::Node*> listing;  // in name order, once listed
  size_t next = 0;
};

// A file whose writing fails says so as a disk would.
class FailingFile : public HostFile {
 protected:
  // Gives false so that a failing Write or Close can record the error and return in one statement.
  bool Fail() {
    failure_ = HostError(HostError::kFailed, "Input/output error");
    return false;
  }
};

class FakeFile : public FailingFile {
 public:
  FakeFile(FakeHost::Node* file_node, bool writing, size_t view_window)
      : node_(file_node), writing_(writing), view_window_(view_window) {}
  long Read(char* buffer, size_t size) override {
    size_t n = std::min(size, node_->content.size() - position_);
    std::memcpy(buffer, node_->content.data() + position_, n);
    position_ += n;
    return static_cast<long>(n);
  }
  // A file open for writing offers no reads at an offset; one open for reading does.
  bool ReadsAt() const override { return !writing_; }
  // Leaves `position_` alone, so these reads don't disturb a sequence of Read calls. With 10 bytes
  // of content, offset 8 and size 5 give 2 bytes; offset 20 is brought back to 10 and gives 0, not
  // an error.
  long ReadAt(uint64_t offset, char* buffer, size_t size,
              HostError* error) const override {
    (void)error;
    const std::string& content = node_->content;
    size_t from = offset < content.size() ? static_cast<size_t>(offset)
                                          : content.size();
    size_t n = std::min(size, content.size() - from);
    std::memcpy(buffer, content.data() + from, n);
    return static_cast<long>(n);
  }
  bool SizeNow(uint64_t* size) override {
    *size = node_->content.size();
    return true;
  }
  // Each write goes straight into the node, so a test sees the text before Close. A failing node
  // takes nothing and records no size.
  bool Write(const char* data, size_t size) override {
    if (node_->failing) return Fail();
    node_->content.append(data, size);
    node_->write_sizes.push_back(size);
    return true;
  }
  bool Rewind() override {
    position_ = 0;
    return true;
  }
  bool Close() override {
    // `failing` is looked at again here, so a node that is marked after its last write still fails
    // on closing, and `writes` then stays as it was.
    if (node_->failing) return Fail();
    if (writing_) ++node_->writes;
    return true;
  }

  // A copy of its own, of just the bytes shown, so that a reader that runs
  // past a view's end is caught by the address sanitizer.
  bool View(uint64_t offset, size_t need, FileView* view) override {
    if (view_window_ == 0) return false;
    size_t size = node_->content.size();
    size_t from = offset < size ? static_cast<size_t>(offset) : size;
    // The window is a lower bound that a larger `need` raises, and the end of the file cuts both.
    // With 100 bytes and a window of 61, offset 0 and need 10 show 61 bytes, and the last value of
    // the view is false; offset 50 shows the remaining 50, and it is true.
    size_t shown = std::min(size - from, std::max(need, view_window_));
    // Replaces the buffer of the view before, so the bytes of one view last until the next View or
    // EndView on the same file.
    view_.reset(new char[shown > 0 ? shown : 1]);
    std::memcpy(view_.get(), node_->content.data() + from, shown);
    *view = FileView{view_.get(), shown, from + shown == size};
    return true;
  }
  void EndView() override { view_.reset(); }
  bool Facts(FileFacts* facts) override {
    facts->written_at = node_->written_at;
    facts->users_own = !node_->foreign;
    return true;
  }

 private:
  FakeHost::Node* node_;
  bool writing_;
  size_t view_window_;
  size_t position_ = 0;
  std::unique_ptr<char[]> view_;
};

// A replacement: its text reaches the file only when it closes whole.
class FakeReplacement : public FailingFile {
 public:
  explicit FakeReplacement(FakeHost::Node* file_node) : node_(file_node) {}
  long Read(char*, size_t) override { return -1; }
  bool Write(const char* data, size_t size) override {
    // The failure is remembered here, so Close refuses too and the node keeps its old content,
    // even if `failing` is cleared in between.
    if (node_->failing) failed_ = true;
    pending_.append(data, size);
    return !failed_ || Fail();
  }
  bool Rewind() override { return false; }
  bool Close() override {
    if (failed_) return Fail();
    // Takes the place of the whole content, also when nothing was written: opening and closing at
    // once leaves an empty file and counts as one write.
    node_->content = pending_;
    ++node_->writes;
    return true;
  }

 private:
  FakeHost::Node* node_;
  std::string pending_;
  bool failed_ = false;
};

// Compares names exactly, byte for byte. A file has no children, so a path that leads through a
// file ends in null.
FakeHost::Node* Child(FakeHost::Node* dir, const char* name) {
  for (auto& child : dir->children)
    if (child->name == name) return child.get();
  return nullptr;
}

// The cast is unchecked: `dir` must be a directory that a FakeHost opened.
FakeHost::Node* NodeOf(HostDir* dir) { return static_cast<FakeDir*>(dir)->node; }

// What a host would say, in its own words, of an entry that is asked for as
// an entry of `wanted`.
HostError ErrorFor(const FakeHost::Node* node, HostEntryType wanted) {
  // The order decides which error wins: a refused file that is asked for as a directory gives
  // kWrongType, not kAccessDenied. Null comes first because the later tests read the node.
  if (node == nullptr)
    return HostError(HostError::kNotFound, "No such file or directory");
  if (node->type != wanted)
    return HostError(HostError::kWrongType, wanted == HostEntryType::kFile
                                                ? "Is a directory"
                                                : "Not a directory");
  if (node->refused)
    return HostError(HostError::kAccessDenied, "Permission denied");
  if (node->open_failure != nullptr)
    return HostError(node->failure_kind, node->open_failure);
  return HostError();
}

// The names of an absolute path, "/a//b/" giving a and b.
std::vector<std::string> NamesOf(const std::string& path) {
  std::vector<std::string> names;
  for (const std::string& name : Split(path, '/'))
    if (!name.empty()) names.push_back(name);
  return names;
}

}  // namespace

FakeHost::FakeHost() { root_.name = "/"; }

// Walks down from the root and creates what is missing. For "/a/b/c" with kFile, a and b become
// directories and c, where i + 1 is 3, the file. An entry that is there already keeps its type and
// flags, and a path without names gives the root.
FakeHost::Node* FakeHost::Add(const std::string& path, HostEntryType type) {
  Node* dir = &root_;
  std::vector<std::string> names = NamesOf(path);
  for (size_t i = 0; i < names.size(); ++i) {
    Node* next = Child(dir, names[i].c_str());
    if (next == nullptr) {
      // Each node is allocated by itself, so pointers to it stay good when `children` grows and
      // moves its elements.
      dir->children.push_back(std::make_unique<Node>());
      next = dir->children.back().get();
      next->name = names[i];
      next->type = i + 1 == names.size() ? type : HostEntryType::kDirectory;
    }
    dir = next;
  }
  return dir;
}

FakeHost::Node* FakeHost::AddDirectory(const std::string& path) {
  return Add(path, HostEntryType::kDirectory);
}

// For a file that exists this replaces the content and leaves its flags and counts as they are.
FakeHost::Node* FakeHost::AddFile(const std::string& path,
                                  const std::string& content) {
  Node* file = Add(path, HostEntryType::kFile);
  file->content = content;
  return file;
}

FakeHost::Node* FakeHost::Find(const std::string& path) {
  Node* node = &root_;
  for (const std::string& name : NamesOf(path)) {
    node = Child(node, name.c_str());
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Only the last entry is checked. A refused directory further up the path doesn't stop this call,
// whereas OpenBeneath checks each directory it passes.
std::unique_ptr<HostDir> FakeHost::OpenDirectory(const std::string& path,
                                                 HostError* error) {
  Node* node = Find(path);
  *error = ErrorFor(node, HostEntryType::kDirectory);
  if (*error != HostError::kNone) return nullptr;
  return std::make_unique<FakeDir>(node);
}

std::unique_ptr<HostDir> FakeHost::OpenSubdirectory(HostDir* parent,
                                                    const char* name,
                                                    HostError* error) {
  Node* node = Child(NodeOf(parent), name);
  *error = ErrorFor(node, HostEntryType::kDirectory);
  if (*error != HostError::kNone) return nullptr;
  return std::make_unique<FakeDir>(node);
}

std::unique_ptr<HostDir> FakeHost::OpenBeneath(HostDir* base,
                                               const std::string& relative,
                                               HostError* error) {
  // Names one at a time, as the host's own walk does: a link, "..", or an
  // absolute path leads nowhere.
  Node* node = NodeOf(base);
  for (const std::string& name : Split(relative, '/')) {
    bool one_name = !name.empty() && name != "." && name != "..";
    // A name that isn't plain becomes null, which ErrorFor reports as kNotFound. So "a/../b" ends
    // at ".." and b is never looked up. The return inside the loop keeps `node` from being null
    // when the next name is looked up.
    node = one_name ? Child(node, name.c_str()) : nullptr;
    *error = ErrorFor(node, HostEntryType::kDirectory);
    if (*error != HostError::kNone) return nullptr;
  }
  return std::make_unique<FakeDir>(node);
}

std::unique_ptr<HostDir> FakeHost::OpenWalkedDirectory(
    HostDir* top, const std::string& relative, HostError* error) {
  std::unique_ptr<HostDir> dir = OpenBeneath(top, relative, error);
  // Checked after the walk, so a missing or refused directory on the way reports its own error
  // first.
  if (dir != nullptr && NodeOf(dir.get())->mounted) {
    *error = HostError(HostError::kWrongType, "Invalid cross-device link");
    return nullptr;
  }
  return dir;
}

// The new handle starts its own listing from the first entry and leaves the place of `dir`
// untouched. No flags are checked, so this always succeeds.
std::unique_ptr<HostDir> FakeHost::Reopen(HostDir* dir, HostError* error) {
  *error = HostError::kNone;
  return std::make_unique<FakeDir>(NodeOf(dir));
}

// False means either the end or a failure; `error` tells them apart, being kNone at the end.
bool FakeHost::ReadEntry(HostDir* dir, HostEntry* entry,
                         bool same_file_system, HostError* error) {
  FakeDir* fake = static_cast<FakeDir*>(dir);
  *error = HostError::kNone;
  // A listing is read whole before its first entry is given, so that is
  // where it fails.
  if (fake->node->list_failure != nullptr) {
    *error = HostError(fake->node->failure_kind, fake->node->list_failure);
    return false;
  }
  // The list is taken at the first entry and kept, so files added during a listing appear only
  // after RewindEntries has set `next` back to 0.
  if (fake->next == 0) {
    fake->listing.clear();
    for (const auto& child : fake->node->children)
      fake->listing.push_back(child.get());
    // `children` is in the order of adding, so the sort is what gives a listing its name order.
    std::sort(fake->listing.begin(), fake->listing.end(),
              [](const Node* a, const Node* b) {
                return NameBefore(a->name.c_str(), b->name.c_str());
              });
  }
  if (fake->next >= fake->listing.size()) return false;
  const Node* node = fake->listing[fake->next++];
  // Borrowed from the node, not copied here: the pointer ends with the entry.
  entry->name = node->name.c_str();
  entry->type =
      node->mounted && same_file_system ? HostEntryType::kOther : node->type;
  return true;
}

bool FakeHost::RewindEntries(HostDir* dir) {
  static_cast<FakeDir*>(dir)->next = 0;
  return true;
}

// Any listing failure counts here, whatever its kind, unlike in HoldsNoSubdirectory.
bool FakeHost::MayList(HostDir* dir) {
  const Node* node = NodeOf(dir);
  return !node->refused && node->list_failure == nullptr;
}

// As a disk's host tells it, from the directory alone: a listing that the
// host refuses is known when the directory is opened, one that fails on
// the way is not.
bool FakeHost::HoldsNoSubdirectory(HostDir* dir) {
  // True is a firm answer, while false may also mean that the host doesn't tell. A mounted
  // directory still counts as a subdirectory, since its type is kDirectory; a link, being kOther,
  // doesn't.
  const Node* node = NodeOf(dir);
  if (!tells_leaves_ || (node->list_failure != nullptr &&
                         node->failure_kind == HostError::kAccessDenied))
    return false;
  for (const auto& child : node->children)
    if (child->type == HostEntryType::kDirectory) return false;
  return true;
}

HostEntryType FakeHost::TypeOnThisFileSystem(HostDir* dir, const char* name) {
  Node* node = Child(NodeOf(dir), name);
  if (node == nullptr) return HostEntryType::kNone;
  // A mounted entry is told as kOther, just as ReadEntry does when it is asked to keep to one file
  // system. TypeOf gives the entry's own type instead.
  return node->mounted ? HostEntryType::kOther : node->type;
}

HostEntryType FakeHost::TypeOf(HostDir* dir, const char* name) {
  Node* node = Child(NodeOf(dir), name);
  return node == nullptr ? HostEntryType::kNone : node->type;
}

std::unique_ptr<HostFile> FakeHost::OpenFile(HostDir* dir, const char* name,
                                             FileAccess access,
                                             HostError* error) {
  Node* parent = NodeOf(dir);
  Node* node = Child(parent, name);
  bool refuses = parent->no_new_files && access != FileAccess::kRead;
  // In a directory with `no_new_files`, a file that exists may still be opened with kWrite, but
  // kReplaceWhole is refused whether or not the file exists.
  if (refuses && (node == nullptr || access == FileAccess::kReplaceWhole)) {
    *error = HostError(HostError::kAccessDenied, "Permission denied");
    return nullptr;
  }
  // The entry is made on opening, so an empty file can be found before anything is written or
  // closed.
  if (node == nullptr && access != FileAccess::kRead && !parent->refused) {
    parent->children.push_back(std::make_unique<Node>());
    node = parent->children.back().get();
    node->name = name;
    node->type = HostEntryType::kFile;
  }
  *error = ErrorFor(node, HostEntryType::kFile);
  if (*error != HostError::kNone) return nullptr;
  if (access != FileAccess::kRead && access != FileAccess::kWrite)
    return std::make_unique<FakeReplacement>(node);
  if (access == FileAccess::kWrite) {
    // Emptied only after the checks above, so an open that fails leaves the old text. `writes`
    // isn't reset: it counts over all openings, while `write_sizes` covers the latest kWrite
    // opening.
    node->content.clear();
    node->write_sizes.clear();
  }
  return std::make_unique<FakeFile>(node, access == FileAccess::kWrite,
                                    view_window_);
}

bool FakeHost::ResolveDirectory(const std::string& path,
                                std::string* resolved) {
  Node* node = Find(path);
  // Leaves `resolved` untouched on failure.
  if (node == nullptr || node->type != HostEntryType::kDirectory) return false;
  resolved->clear();
  // Joins the names again with single slashes: "/a//b/" becomes "/a/b". The root has no names, so
  // it needs the line after the loop.
  for (const std::string& name : NamesOf(path)) *resolved += "/" + name;
  if (resolved->empty()) *resolved = "/";
  return true;
}

bool FakeHost::WorkingDirectory(std::string* path) {
  *path = working_;
  return true;
}

const char* FakeHost::Environment(const char* name) {
  auto found = environment_.find(name);
  // Null means unset; a variable set to "" gives an empty string. The pointer lasts until that
  // variable is set again.
  return found == environment_.end() ? nullptr : found->second.c_str();
}

namespace {

class FakeLock : public HostLock {
 public:
  // The counter belongs to the host, so a lock must be released before its host is destroyed.
  explicit FakeLock(int* held) : held_(held) { ++*held_; }
  ~FakeLock() override { --*held_; }

 private:
  int* held_;
};

}  // namespace

bool FakeHost::ProgramPath(std::string* path) {
  *path = program_;
  return !program_.empty();
}

// The fake's paths are written as this host's are.
char FakeHost::PathListSeparator() const { return ':'; }

bool FakeHost::IsAbsolutePath(const std::string& path) const {
  return !path.empty() && path[0] == '/';
}

// Goes through OpenFile, so a directory that refuses new files refuses the lock with the same
// error. The file is left empty and stays after the lock is released. Nothing waits here: another
// lock on the same name is granted and raises the count.
std::unique_ptr<HostLock> FakeHost::LockFile(HostDir* dir, const char* name,
                                             int, HostError* error) {
  std::unique_ptr<HostFile> file =
      OpenFile(dir, name, FileAccess::kReplaceWhole, error);
  if (file == nullptr) return nullptr;
  file->Close();
  *error = HostError::kNone;
  return std::make_unique<FakeLock>(&locks_held_);
}

// Succeeds also when there is no such file, and leaves a directory of that name in place. The node
// is freed, so pointers to it from AddFile or Find end here.
bool FakeHost::RemoveFile(HostDir* dir, const char* name, HostError* error) {
  std::vector<std::unique_ptr<Node>>& children = NodeOf(dir)->children;
  *error = HostError::kNone;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [name](const std::unique_ptr<Node>& child) {
                                  return child->name == name &&
                                         child->type == HostEntryType::kFile;
                                }),
                 children.end());
  return true;
}

bool FakeHost::IsTrustedDirectory(HostDir* dir) {
  return !NodeOf(dir)->others_write;
}

bool FakeHost::MayAddFiles(HostDir* dir) {
  // The same two flags keep OpenFile from creating a file.
  return !NodeOf(dir)->no_new_files && !NodeOf(dir)->refused;
}

bool FakeHost::StateDirectory(std::string* path) {
  *path = state_;
  return !state_.empty();
}

std::unique_ptr<HostDir> FakeHost::OpenStateDirectory(bool create,
                                                      HostError* error) {
  if (state_.empty()) {
    *error = HostError(HostError::kNotFound, "there is no home directory");
    return nullptr;
  }
  // Creates the missing directories above it too. Without `create`, a missing directory comes back
  // from OpenDirectory as kNotFound.
  if (create && Find(state_) == nullptr) AddDirectory(state_);
  return OpenDirectory(state_, error);
}

bool FakeHost::SharedInstallDirectory(std::string* directory) {
  *directory = shared_;
  return !shared_.empty();
}

}  // namespace vud
