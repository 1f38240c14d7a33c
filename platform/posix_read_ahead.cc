#include "platform/posix_read_ahead.h"

#if VUD_RAW_LISTING

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/fold.h"

namespace vud {

namespace {

// What one reading of a directory takes of its listing at the most; most
// directories end well within it, and the walk reads on where one does not.
constexpr size_t kReadAtOnce = 16 * 1024;
// The room that a call of getdents64 leaves for one more record, the
// longest name and the record's head.
constexpr size_t kRoomForARecord = 512;
// The shortest record: its head and a name of one byte with its zero byte,
// rounded up to eight bytes.
constexpr size_t kShortestRecord = 24;
// How many subdirectories of one directory are made known at once. A
// directory's `more` comes after those it made known, and is taken only
// once none of them is still to be read: so no directory has more known
// and unread than these, and the directories known and unread are no more
// than these many for each one read or entered.
constexpr size_t kKnownAtOnce = 16;
// A node keeps the buffer of its listing for its next use, so that the
// walk, which gives nodes up, frees nothing that a thread allocated; a
// thread that takes a node frees its buffer while those kept exceed so
// many bytes in all. Most listings fit the one that a node keeps.
constexpr size_t kMostFreeListBytes = 512 * 1024;
constexpr size_t kBufferGrain = 256;
// How long the walk spins for a directory that a thread reads before it
// reads another one itself, or sleeps: about what one reading takes on a
// warm cache. And how long a thread without work spins before it sleeps.
constexpr auto kWalkSpin = std::chrono::microseconds(20);
constexpr auto kIdleSpin = std::chrono::microseconds(50);
constexpr int kLockSpins = 200;
// What the walk gives up without the lock, descriptors and nodes, it hands
// over so many at a time; descriptors go to the threads to be closed.
constexpr size_t kGivenUpAtOnce = 32;
constexpr size_t kMostGivenUp = 4 * kGivenUpAtOnce;
// A reading that takes longer than from the cache waits on a disk; after
// so many of them, one more thread is started, where the plan allows.
constexpr auto kSlowRead = std::chrono::microseconds(200);
constexpr int kSlowReadsForAThread = 16;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `done` holds or `limit` has passed; true when it holds.
template <typename Done>
bool SpinUntil(Done done, std::chrono::microseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() > deadline) return done();
  }
}

}  // namespace

long OpenAt2(int base, const char* path, int flags, uint64_t resolve) {
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = resolve;
  return syscall(SYS_openat2, base, path, &how, sizeof how);
}

size_t CountRecords(const char* records, size_t size) {
  size_t count = 0;
  for (size_t at = 0; at < size;
       at += reinterpret_cast<const dirent64*>(records + at)->d_reclen)
    ++count;
  return count;
}

void CopyInNameOrder(const char* records, size_t size, uint32_t* offsets,
                     char* out) {
  size_t count = 0;
  for (size_t at = 0; at < size;
       at += reinterpret_cast<const dirent64*>(records + at)->d_reclen)
    offsets[count++] = static_cast<uint32_t>(at);
  auto name = [records](uint32_t at) {
    return reinterpret_cast<const dirent64*>(records + at)->d_name;
  };
  std::sort(offsets, offsets + count,
            [&name](uint32_t a, uint32_t b) { return NameBefore(name(a), name(b)); });
  for (size_t i = 0; i < count; ++i) {
    const size_t length =
        reinterpret_cast<const dirent64*>(records + offsets[i])->d_reclen;
    std::memcpy(out, records + offsets[i], length);
    out += length;
  }
}

int OpenOnThisMount(int parent, const char* name, bool* readable) {
  const uint64_t resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS;
  long fd = OpenAt2(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, resolve);
  *readable = fd >= 0;
  if (fd < 0 && errno == EACCES)
    fd = OpenAt2(parent, name, O_PATH | O_DIRECTORY | O_CLOEXEC, resolve);
  return static_cast<int>(fd);
}

// A piece of work, kept in a list in the walk's order: reading a
// directory, or making more subdirectories of one known.
struct ReadAhead::Item {
  Item* prev = nullptr;  // null while it is in no list
  Item* next = nullptr;
  Node* node = nullptr;
  bool more = false;
  bool linked() const { return prev != nullptr; }
};

// A directory that the walk will enter, as far as the reading ahead knows.
struct ReadAhead::Node {
  enum State {
    kKnown,    // named in its parent's records, not yet read
    kReading,  // a thread reads it now
    kRead,     // read, and waiting for the walk
    kEntered,  // the walk met it and holds what was read
    kDropped,  // given up while a thread still opens beneath it
  };

  Node() {
    self.node = more.node = this;
    more.more = true;
  }
  void Reset(Node* up, const char* entry, size_t length) {
    parent = up;
    name.assign(entry);
    path_length = length;
    state.store(kKnown, std::memory_order_relaxed);
    read = ReadDirectory();
    fd = -1;
    owns_fd = false;
    references.store(0, std::memory_order_relaxed);
    records = nullptr;
    size = walked = 0;
    cursor.store(0, std::memory_order_relaxed);
    next_free = older = newer = nullptr;
  }

  // First what the walk looks at each time it meets a directory, so that
  // it comes in few cache lines.
  std::atomic<State> state{kKnown};  // set by a thread under the lock
  // The references to it, counted: its children known and not yet met,
  // its `more` in the work, and the threads opening a child beneath it.
  // While any is left, a thread may still get to it.
  std::atomic<int> references{0};
  // Its listing: the records up to `cursor` are made known, each naming
  // its node in d_off; those from `walked` on are not yet met.
  std::atomic<size_t> cursor{0};
  char* records = nullptr;
  size_t size = 0;
  size_t walked = 0;  // the walk's own
  ReadDirectory read;
  Node* older = nullptr;  // the walk's list of what it entered
  Node* newer = nullptr;

  Node* parent = nullptr;
  std::string name;
  size_t path_length = 0;  // below the top, one byte between names
  int fd = -1;           // the descriptor that its children open beneath
  bool owns_fd = false;  // given back by the walk, closed with the node
  std::unique_ptr<char[]> buffer;  // what a thread read of its listing
  size_t capacity = 0;
  Item self;  // reading it: in the work while it is known or being read
  Item more;  // making more of its children known
  Node* next_free = nullptr;
};

namespace {

static_assert(sizeof(dirent64::d_off) >= sizeof(uintptr_t),
              "a record keeps a node where the host kept an offset");

// What the reading ahead keeps in a record: the node of the directory that
// it names, or none.
void KeepNode(char* record, ReadAhead::Node* node) {
  uint64_t value = reinterpret_cast<uintptr_t>(node);
  std::memcpy(record + offsetof(dirent64, d_off), &value, sizeof value);
}
ReadAhead::Node* NodeIn(const char* record) {
  uint64_t value;
  std::memcpy(&value, record + offsetof(dirent64, d_off), sizeof value);
  return reinterpret_cast<ReadAhead::Node*>(static_cast<uintptr_t>(value));
}
size_t LengthOf(const char* record) {
  return reinterpret_cast<const dirent64*>(record)->d_reclen;
}

// Fetches the node of the first subdirectory that `dir`'s records from
// `at` to `end` name, which the walk meets next.
void FetchNextChild(const ReadAhead::Node* dir, size_t at, size_t end) {
  for (; at < end; at += LengthOf(dir->records + at)) {
    if (ReadAhead::Node* child = NodeIn(dir->records + at)) {
      __builtin_prefetch(child);
      return;
    }
  }
}

}  // namespace

// The work in the walk's order, nearest first: what a listing holds comes
// right after its directory and before whatever followed it, so that a
// directory read is replaced in the list by the work it brings.
struct ReadAhead::Frontier {
  Item head;  // the list is a ring through it

  Frontier() { head.prev = head.next = &head; }
  void LinkBefore(Item* item, Item* before) {
    item->prev = before->prev;
    item->next = before;
    before->prev->next = item;
    before->prev = item;
  }
  void Unlink(Item* item) {
    if (!item->linked()) return;
    item->prev->next = item->next;
    item->next->prev = item->prev;
    item->prev = item->next = nullptr;
  }
  // A node's `more` in the work is one way for a thread to get to it.
  void LinkMore(Node* node, Item* before) {
    LinkBefore(&node->more, before);
    node->references.fetch_add(1, std::memory_order_relaxed);
  }
  void UnlinkMore(Node* node) {
    if (!node->more.linked()) return;
    Unlink(&node->more);
    node->references.fetch_sub(1, std::memory_order_release);
  }
};

ReadAhead::ReadAhead(int top, const ReadAheadPlan& plan)
    : plan_(plan), frontier_(new Frontier) {
  closing_.reserve(plan_.descriptors + kMostGivenUp);
  walk_closing_.reserve(kMostGivenUp);
  walk_scratch_.reset(new char[kReadAtOnce]);
  threads_.reserve(std::max(plan_.threads, plan_.disk_threads));
  top_ = new Node;
  top_->Reset(nullptr, "", 0);
  top_->state.store(Node::kEntered, std::memory_order_relaxed);
  top_->fd = top;
  entered_ = top_;
  for (size_t i = 1; i < plan_.threads && StartThread(); ++i) {
  }
}

// Starts a thread that takes no signal, so that the program's handlers run
// on the walk's thread, as they would without it; false when the host lets
// no more start.
bool ReadAhead::StartThread() {
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  bool started = true;
  try {
    threads_.emplace_back(&ReadAhead::Work, this);
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return started;
}

ReadAhead::~ReadAhead() {
  Stop();
  HandOver();
  while (free_list_ != nullptr) {
    Node* node = free_list_;
    free_list_ = node->next_free;
    delete node;
  }
  while (entered_ != nullptr) {
    Node* node = entered_;
    entered_ = node->newer;
    delete node;
  }
}

void ReadAhead::Stop() {
  {
    Lock lock = Hold();
    if (stopped_) return;
    stopped_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  // No thread reads any more: what was read is closed now, and what the
  // walk holds has nothing below it.
  Lock lock = Hold();
  for (Node* node = entered_; node != nullptr; node = node->newer) {
    DropListing(node);
  }
  for (int fd : closing_) close(fd);
  for (int fd : walk_closing_) close(fd);
  closing_.clear();
  walk_closing_.clear();
}

ReadAhead::Lock ReadAhead::Hold() {
  for (int spin = 0; spin < kLockSpins; ++spin) {
    if (mutex_.try_lock()) return Lock(mutex_, std::adopt_lock);
    CpuRelax();
  }
  return Lock(mutex_);
}

void ReadAhead::Relock(Lock& lock) {
  for (int spin = 0; spin < kLockSpins; ++spin) {
    if (lock.try_lock()) return;
    CpuRelax();
  }
  lock.lock();
}

void ReadAhead::Work() {
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[kReadAtOnce]);
  if (scratch == nullptr) return;
  Lock lock = Hold();
  while (!stopped_) {
    Item* item = Takeable();
    if (!closing_.empty() &&
        (item == nullptr || closing_.size() >= kGivenUpAtOnce)) {
      int batch[kGivenUpAtOnce];
      size_t count = 0;
      while (count < kGivenUpAtOnce && !closing_.empty()) {
        batch[count++] = closing_.back();
        closing_.pop_back();
      }
      lock.unlock();
      for (size_t i = 0; i < count; ++i) close(batch[i]);
      Relock(lock);
      continue;
    }
    if (item != nullptr) {
      Step(item, lock, scratch.get());
      continue;
    }
    // Nothing to do for now: a while awake, since more comes soon as a
    // rule, then asleep until someone brings work. Where only the limits
    // stand in the way, the walk makes room as it goes.
    unsigned seen = news_.load(std::memory_order_acquire);
    bool full = Full();
    lock.unlock();
    SpinUntil(
        [&] {
          return news_.load(std::memory_order_acquire) != seen ||
                 (full && !Full());
        },
        kIdleSpin);
    Relock(lock);
    // Asleep, it is woken by new work, or by the walk once there is much
    // room (see HandOver).
    idle_.fetch_add(1);
    work_.wait(lock, [&] {
      return stopped_ || news_.load(std::memory_order_relaxed) != seen ||
             (full && !Full());
    });
    idle_.fetch_sub(1);
  }
}

// The nearest piece of work that may be taken now: reading the nearest
// known directory when the limits leave room, or making more known.
ReadAhead::Item* ReadAhead::Takeable() {
  for (Item* item = frontier_->head.next; item != &frontier_->head;
       item = item->next) {
    if (item->more) return item;
    if (item->node->state.load(std::memory_order_relaxed) != Node::kKnown)
      continue;  // being read
    bool room = !Full() && held_.load(std::memory_order_relaxed) +
                                   closing_.size() <
                               plan_.descriptors;
    return room ? item : nullptr;
  }
  return nullptr;
}

// Whether the directories read and not yet met fill what the limits allow.
bool ReadAhead::Full() const {
  return held_.load() >= plan_.listings ||
         bytes_.load(std::memory_order_relaxed) + kReadAtOnce >
             plan_.listing_bytes;
}

void ReadAhead::Step(Item* item, Lock& lock, char* scratch) {
  if (item->more) {
    MakeKnown(item->node);
    return;
  }
  Node* node = item->node;
  int parent_fd = Take(node);
  // Each thread that takes work wakes the next, while there is more.
  if (idle_.load(std::memory_order_relaxed) > 0 && Takeable() != nullptr)
    work_.notify_one();
  lock.unlock();
  auto started = std::chrono::steady_clock::now();
  Read(parent_fd, node, scratch);
  bool slow = std::chrono::steady_clock::now() - started > kSlowRead;
  Relock(lock);
  Finish(node);
  // Reads that wait on a disk go on at once, as many as there are threads.
  if (slow && ++slow_reads_ >= kSlowReadsForAThread) {
    slow_reads_ = 0;
    if (!stopped_ && threads_.size() + 1 < plan_.disk_threads &&
        Takeable() != nullptr)
      StartThread();
  }
}

// Marks a known directory as being read; gives the descriptor that it is
// opened beneath, which stays open until Finish.
int ReadAhead::Take(Node* node) {
  node->state.store(Node::kReading, std::memory_order_relaxed);
  held_.fetch_add(1, std::memory_order_relaxed);
  bytes_.fetch_add(kReadAtOnce, std::memory_order_relaxed);
  node->parent->references.fetch_add(1, std::memory_order_relaxed);
  return node->parent->fd;
}

// Opens the directory as the walk would, and reads the start of its
// listing; a listing that ends within it is put in name order, as the walk
// lists it. What fails is left for the walk, which opens or reads on itself
// and meets the failure where it would have met it anyway.
void ReadAhead::Read(int parent_fd, Node* node, char* scratch) {
  ReadDirectory& read = node->read;
  read.fd = OpenOnThisMount(parent_fd, node->name.c_str(), &read.readable);
  if (read.fd < 0) {
    read.open_error = errno;
    return;
  }
  if (!read.readable) return;
  size_t size = 0;
  for (;;) {
    long n = getdents64(read.fd, scratch + size, kReadAtOnce - size);
    if (n <= 0) {
      read.listed_all = n == 0;
      break;
    }
    size += static_cast<size_t>(n);
    if (kReadAtOnce - size < kRoomForARecord) break;
  }
  if (size == 0) return;
  if (node->capacity < size) {
    size_t capacity = (size + kBufferGrain - 1) & ~(kBufferGrain - 1);
    node->buffer.reset(new (std::nothrow) char[capacity]);
    node->capacity = node->buffer != nullptr ? capacity : 0;
  }
  if (node->buffer == nullptr) {  // the walk opens it again, and lists it
    close(read.fd);
    read = ReadDirectory();
    read.open_error = ENOMEM;
    return;
  }
  if (read.listed_all) {
    uint32_t offsets[kReadAtOnce / kShortestRecord];
    CopyInNameOrder(scratch, size, offsets, node->buffer.get());
  } else {
    std::memcpy(node->buffer.get(), scratch, size);
  }
  read.records = node->buffer.get();
  read.size = size;
}

// Puts what was read in place: the directory waits for the walk, and its
// subdirectories take its place in the work. Those of a listing that did
// not end within what was read are made known only once the walk has read
// it all and put it in order (see Listed).
void ReadAhead::Finish(Node* node) {
  Node* parent = node->parent;
  bytes_.fetch_sub(kReadAtOnce, std::memory_order_relaxed);
  if (parent->references.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
      parent->state.load(std::memory_order_relaxed) == Node::kDropped)
    Dispose(parent);
  if (node->state.load(std::memory_order_relaxed) == Node::kDropped) {
    held_.fetch_sub(1, std::memory_order_relaxed);
    Dispose(node);
    return;
  }
  bytes_.fetch_add(node->read.size, std::memory_order_relaxed);
  node->fd = node->read.fd;
  if (node->read.records != nullptr && node->read.listed_all) {
    node->records = node->read.records;
    node->size = node->read.size;
    frontier_->LinkMore(node, &node->self);
  }
  frontier_->Unlink(&node->self);
  bool more = node->more.linked();
  node->state.store(Node::kRead, std::memory_order_release);
  if (awaited_ == node) ready_.notify_one();
  if (more) MakeKnown(node);
}

ReadAhead::Node* ReadAhead::NewNode(Node* parent, const char* name,
                                    size_t path_length) {
  Node* node = free_list_;
  if (node != nullptr) {
    free_list_ = node->next_free;
    free_list_bytes_ -= node->capacity;
    if (free_list_bytes_ > kMostFreeListBytes) {
      node->buffer.reset();
      node->capacity = 0;
    }
  } else {
    node = new Node;
  }
  try {
    node->Reset(parent, name, path_length);
  } catch (const std::bad_alloc&) {
    AddToFreeList(node);
    throw;
  }
  return node;
}

// Makes the next subdirectories of `dir`'s records known, as the walk will
// meet them, placed before the rest of its records in the work.
void ReadAhead::MakeKnown(Node* dir) {
  size_t made = 0;
  size_t below = dir->parent == nullptr ? 0 : dir->path_length + 1;
  size_t cursor = dir->cursor.load(std::memory_order_relaxed);
  while (made < kKnownAtOnce && cursor < dir->size) {
    char* record = dir->records + cursor;
    const auto* entry = reinterpret_cast<const dirent64*>(record);
    const char* name = entry->d_name;
    size_t length = below + std::strlen(name);
    Node* child = nullptr;
    if ((entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) &&
        !IsDotOrDotDot(name) && length <= plan_.longest_path &&
        plan_.enters(name)) {
      try {
        child = NewNode(dir, name, length);
      } catch (const std::bad_alloc&) {
        break;  // left for later, or for the walk
      }
      frontier_->LinkBefore(&child->self, &dir->more);
      dir->references.fetch_add(1, std::memory_order_relaxed);
      ++made;
    }
    cursor += entry->d_reclen;
    KeepNode(record, child);
  }
  dir->cursor.store(cursor, std::memory_order_release);
  if (cursor >= dir->size) frontier_->UnlinkMore(dir);
  if (made > 0) Changed();
}

// Tells the threads when there is work for them: those awake see it, and
// one asleep is woken; each one that takes work wakes the next.
void ReadAhead::Changed() {
  if (Takeable() == nullptr) return;
  news_.fetch_add(1, std::memory_order_release);
  if (idle_.load(std::memory_order_relaxed) > 0) work_.notify_one();
}

// Hands what the walk gave up on its own over to the threads: the room
// of the directories that it met, which wakes those asleep for want of it
// once there is much, the descriptors to close and the nodes to use again.
void ReadAhead::HandOver() {
  held_.fetch_sub(walk_met_);
  bytes_.fetch_sub(walk_met_bytes_, std::memory_order_relaxed);
  walk_met_ = walk_met_bytes_ = 0;
  if (idle_.load() > 0 && held_.load() <= plan_.listings / 2) Changed();
  for (int fd : walk_closing_) CloseLater(fd);
  walk_closing_.clear();
  while (walk_free_list_ != nullptr) {
    Node* node = walk_free_list_;
    walk_free_list_ = node->next_free;
    AddToFreeList(node);
  }
  walk_free_count_ = 0;
}

// Keeps a node, and its buffer, for its next use.
void ReadAhead::AddToFreeList(Node* node) {
  free_list_bytes_ += node->capacity;
  node->next_free = free_list_;
  free_list_ = node;
}

void ReadAhead::Listed(Node* dir, char* records, size_t size) {
  Lock lock = Hold();
  if (stopped_) return;
  DropChildren(dir, dir->walked);
  frontier_->UnlinkMore(dir);
  dir->records = records;
  dir->size = size;
  dir->walked = 0;
  dir->cursor.store(0, std::memory_order_relaxed);
  // The walk has met every subdirectory before these: they come next.
  frontier_->LinkMore(dir, frontier_->head.next);
  MakeKnown(dir);
}

void ReadAhead::Forget(Node* dir) {
  Lock lock = Hold();
  DropListing(dir);
}

// Drops what `dir`'s listing made known and not yet met, and the listing.
void ReadAhead::DropListing(Node* dir) {
  DropChildren(dir, dir->walked);
  frontier_->UnlinkMore(dir);
  dir->records = nullptr;
  dir->size = dir->walked = 0;
  dir->cursor.store(0, std::memory_order_relaxed);
}

ReadAhead::Node* ReadAhead::Meet(Node* dir, size_t offset,
                                 ReadDirectory* read) {
  if (stopped_) return nullptr;
  // As a rule the record is made known and its directory read already,
  // and the walk takes it without the lock.
  if (offset >= dir->cursor.load(std::memory_order_acquire)) {
    Lock lock = Hold();
    return MeetLocked(dir, offset, read, lock);
  }
  Node* node = NodeIn(dir->records + offset);
  if (node == nullptr) return nullptr;
  dir->walked = offset + LengthOf(dir->records + offset);
  auto state = node->state.load(std::memory_order_acquire);
  if (state != Node::kRead) {
    Lock lock = Hold();
    return MeetLocked(dir, offset, read, lock);
  }
  Enter(dir, node, read);
  // The walk meets the next subdirectory of `dir` once it is done with
  // this one, which is soon as a rule. A thread may have made more records
  // known meanwhile: acquired, their nodes are seen whole.
  FetchNextChild(dir, dir->walked, dir->cursor.load(std::memory_order_acquire));
  return node;
}

ReadAhead::Node* ReadAhead::MeetLocked(Node* dir, size_t offset,
                                       ReadDirectory* read, Lock& lock) {
  if (stopped_) return nullptr;
  HandOver();
  while (offset >= dir->cursor.load(std::memory_order_relaxed) &&
         dir->more.linked()) {
    size_t before = dir->cursor.load(std::memory_order_relaxed);
    MakeKnown(dir);
    if (dir->cursor.load(std::memory_order_relaxed) == before) break;
  }
  if (offset >= dir->cursor.load(std::memory_order_relaxed)) return nullptr;
  Node* node = NodeIn(dir->records + offset);
  if (node == nullptr) return nullptr;
  dir->walked = offset + LengthOf(dir->records + offset);
  if (node->state.load(std::memory_order_relaxed) == Node::kKnown) {
    // No thread got there: the walk reads it itself.
    int parent_fd = Take(node);
    lock.unlock();
    Read(parent_fd, node, walk_scratch_.get());
    Relock(lock);
    Finish(node);
  }
  if (node->state.load(std::memory_order_relaxed) == Node::kReading)
    Await(node, lock);
  Enter(dir, node, read);
  return node;
}

// Waits for a thread to finish reading `node`. Meanwhile the walk reads
// what else is next, as a thread would; only when there is nothing does
// it spin a while, then sleep.
void ReadAhead::Await(Node* node, Lock& lock) {
  auto reading = [node] {
    return node->state.load(std::memory_order_acquire) == Node::kReading;
  };
  awaited_ = node;
  while (reading()) {
    if (Item* item = Takeable()) {
      Step(item, lock, walk_scratch_.get());
      continue;
    }
    lock.unlock();
    SpinUntil([&] { return !reading(); }, kWalkSpin);
    Relock(lock);
    ready_.wait(lock, [&] { return !reading() || Takeable() != nullptr; });
  }
  awaited_ = nullptr;
}

// The walk takes what was read of `node`, a child of `dir`. The room
// that it leaves is handed over with the rest (see HandOver).
void ReadAhead::Enter(Node* dir, Node* node, ReadDirectory* read) {
  node->state.store(Node::kEntered, std::memory_order_relaxed);
  dir->references.fetch_sub(1, std::memory_order_release);
  ++walk_met_;
  walk_met_bytes_ += node->read.size;
  *read = std::move(node->read);
  node->read = ReadDirectory();
  // The walk lists it next, once it has shown its path, and meets its
  // first subdirectory: both are fetched meanwhile.
  FetchNextChild(node, 0, node->cursor.load(std::memory_order_acquire));
  node->newer = entered_;
  if (entered_ != nullptr) entered_->older = node;
  entered_ = node;
}

void ReadAhead::Leave(Node* node, int fd) {
  if (node->older != nullptr)
    node->older->newer = node->newer;
  else if (entered_ == node)
    entered_ = node->newer;
  if (node->newer != nullptr) node->newer->older = node->older;
  node->older = node->newer = nullptr;
  if (stopped_) {
    if (fd >= 0) close(fd);
    node->read = ReadDirectory();
    node->next_free = walk_free_list_;
    walk_free_list_ = node;
    return;
  }
  // With nothing below it known, and no thread opening beneath it, no
  // thread can get to it any more: it is given up without the lock.
  if (node->references.load(std::memory_order_acquire) == 0) {
    if (fd >= 0) walk_closing_.push_back(fd);
    node->read = ReadDirectory();
    node->next_free = walk_free_list_;
    walk_free_list_ = node;
    // When the lock is free, or else when much has come together.
    if (walk_closing_.size() >= kGivenUpAtOnce ||
        ++walk_free_count_ >= kGivenUpAtOnce) {
      if (mutex_.try_lock()) {
        Lock lock(mutex_, std::adopt_lock);
        HandOver();
      } else if (walk_closing_.size() >= kMostGivenUp ||
                 walk_free_count_ >= kMostGivenUp) {
        Lock lock = Hold();
        HandOver();
      }
    }
    return;
  }
  Lock lock = Hold();
  DropListing(node);
  node->fd = fd;
  node->owns_fd = fd >= 0;
  // A thread that opens a child beneath it still needs its descriptor; the
  // last one to finish disposes of it.
  if (node->references.load(std::memory_order_acquire) > 0)
    node->state.store(Node::kDropped, std::memory_order_relaxed);
  else
    Dispose(node);
}

// Drops the children of `dir` that its records name from `from` on.
void ReadAhead::DropChildren(Node* dir, size_t from) {
  size_t end = dir->cursor.load(std::memory_order_relaxed);
  for (size_t at = from; at < end; at += LengthOf(dir->records + at)) {
    char* record = dir->records + at;
    Node* child = NodeIn(record);
    if (child == nullptr) continue;
    KeepNode(record, nullptr);
    dir->references.fetch_sub(1, std::memory_order_release);
    Drop(child);
  }
}

// Gives up a directory that the walk will not meet, and all below it.
void ReadAhead::Drop(Node* node) {
  switch (node->state.load(std::memory_order_relaxed)) {
    case Node::kKnown:
      Dispose(node);
      return;
    case Node::kReading:  // Finish disposes of it
      node->state.store(Node::kDropped, std::memory_order_relaxed);
      return;
    case Node::kRead:
      frontier_->UnlinkMore(node);
      DropChildren(node, 0);
      held_.fetch_sub(1, std::memory_order_relaxed);
      bytes_.fetch_sub(node->read.size, std::memory_order_relaxed);
      if (node->references.load(std::memory_order_acquire) > 0)
        node->state.store(Node::kDropped, std::memory_order_relaxed);
      else
        Dispose(node);
      return;
    case Node::kEntered:
    case Node::kDropped:
      return;
  }
}

void ReadAhead::Dispose(Node* node) {
  if (node->read.fd >= 0) CloseLater(node->read.fd);
  if (node->owns_fd && node->fd >= 0) CloseLater(node->fd);
  frontier_->Unlink(&node->self);
  frontier_->UnlinkMore(node);
  node->read = ReadDirectory();
  node->records = nullptr;
  AddToFreeList(node);
  Changed();
}

void ReadAhead::CloseLater(int fd) {
  if (stopped_ || closing_.size() == closing_.capacity()) {
    close(fd);
    return;
  }
  closing_.push_back(fd);  // closed by the next thread that finds no work
}

}  // namespace vud

#endif  // VUD_RAW_LISTING
