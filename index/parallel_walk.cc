#include "index/parallel_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/index_file.h"
#include "index/scan_output.h"
#include "platform/platform.h"

namespace vud {

namespace {

// How many subdirectories of one directory are made known to the threads
// at once: the next ones in the walk's order, placed before the rest; and
// how many of them the thread that read it makes. Those made and not yet
// read stay few, so that the memory stays small whatever the tree.
constexpr size_t kMadeAtOnce = 16;
constexpr size_t kMadeFirst = 2;
// The most directories read ahead of what is written, or being read: what
// their lines and listings take stays within a megabyte or two, even where
// the paths are long (a kilobyte a directory).
constexpr size_t kMostAhead = 1024;
// A directory that takes longer to read than from the cache waits on a
// disk; after so many of them, one more thread is started, where the plan
// allows, so that more reads wait at once.
constexpr auto kSlowRead = std::chrono::microseconds(200);
constexpr int kSlowReadsForAThread = 16;
constexpr unsigned kTimedReads = 4;  // one in so many
// A thread takes up to so many directories to read at once, and reads up
// to so many in all, those below them that it goes on to included.
constexpr size_t kTakenAtOnce = 4;
constexpr size_t kReadAtOnce = 8;
// The writer takes up to so many directories read at once.
constexpr size_t kWrittenAtOnce = 64;
// The most chains of directories kept to use again, and their length: what
// one thread makes at one read, so that the threads that wait on a disk,
// each with a chain at hand, keep few.
constexpr size_t kMostFreeChains = 16;
constexpr size_t kFreeChainLength = kMadeFirst * kReadAtOnce;
// With fewer threads than so many to read, the writer reads too while it
// waits; with as many, it only writes, beside them.
constexpr size_t kThreadsToWriteOnly = 4;
// The console is flushed after so many progress lines, and whenever the
// writing waits.
constexpr size_t kFlushEvery = 256;

// How long the writer spins for a directory that a thread reads before it
// sleeps, and a thread without work before it sleeps: about what reading
// one directory takes on a warm cache. And how often one tries the lock
// before it sleeps on it.
constexpr auto kWriterSpin = std::chrono::microseconds(20);
constexpr auto kIdleSpin = std::chrono::microseconds(50);
constexpr int kLockSpins = 200;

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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (int i = 0; i < 32; ++i) {
      if (done()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() > deadline) return done();
  }
}

// The walk passes over a name that begins with a period, with all below it.
bool Walked(const char* name) { return name[0] != '.'; }

// What the walk does at a directory besides its line.
enum class Event {
  kNone,
  kNote,  // names it as left out, with all below it
  kStop,  // stops: the host failed
};

struct Dir;

// An entry of the work, which is kept in the walk's order: a directory to
// read, more subdirectories of one to make known, or, with no directory,
// the place of those that one thread reads, where what they hold goes once
// they are read.
struct Item {
  Item* prev = nullptr;  // null while it is in no list
  Item* next = nullptr;
  Dir* dir = nullptr;
  bool more = false;
};

struct Dir {
  enum State { kKnown, kReading, kRead };
  Dir() {
    self.dir = more.dir = this;
    more.more = true;
  }
  // Makes it the one of `entry` in `up`: only what is looked at before
  // it is read, so that making it, mostly under the lock, touches little
  // of it. The thread that reads it does the rest (Begin).
  void Reset(Dir* up, const char* entry) {
    parent = up;
    name.assign(entry);
    state.store(kKnown, std::memory_order_relaxed);
    first_alive = last_alive = next_alive = nullptr;
  }
  // Clears what reading it sets, keeping the room of its texts.
  void Begin() {
    below.clear();
    head = tail = Event::kNone;
    index.clear();
    console.clear();
    names.clear();
    count = names_at = made = written = 0;
    failure = HostFailure();
  }

  // Side by side, so that making it known touches little of it.
  Dir* parent = nullptr;  // null for the root
  std::string name;       // as listed; "" for the root
  std::atomic<State> state{kKnown};
  // Under the lock once it is read: the subdirectories made known and not
  // yet written whole, and its entries in the work.
  Dir* first_alive = nullptr;
  Dir* last_alive = nullptr;
  Dir* next_alive = nullptr;
  Item self;
  Item more;
  // Set by the thread that reads it, and looked at once it is kRead.
  std::string below;               // its path below the root
  Event head = Event::kNone;  // in place of its line
  std::string index;          // its lines, or none
  std::string console;
  std::string names;  // of its subdirectories, each with its zero byte
  size_t count = 0;   // of them
  Event tail = Event::kNone;  // after them: its listing broke off
  HostFailure failure;        // of head or tail
  // Under the lock once it is read: the subdirectories made known.
  size_t names_at = 0;
  size_t made = 0;
  // The writer's own.
  size_t written = 0;  // subdirectories written whole
};

// Frees a chain of directories.
void FreeChain(Dir* chain) {
  while (chain != nullptr) {
    Dir* next = chain->next_alive;
    delete chain;
    chain = next;
  }
}

class Walk {
 public:
  Walk(RunState* state, uint32_t drive);
  ~Walk();
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  bool Run(HostFailure* failure);

 private:
  using Lock = std::unique_lock<std::mutex>;

  // The lock is held briefly, by many threads: it is tried a while before
  // a thread sleeps on it.
  Lock Hold() {
    Lock lock(mutex_, std::defer_lock);
    Relock(lock);
    return lock;
  }
  void Relock(Lock& lock) {
    for (int i = 0; i < kLockSpins; ++i) {
      if (lock.try_lock()) return;
      CpuRelax();
    }
    lock.lock();
  }
  // Lets go of the lock, then wakes the threads that were told to wake
  // while it was held: a wake takes a while, and the others need not wait
  // for it.
  void Unlock(Lock& lock) {
    const bool writer = wake_writer_;
    const Wake readers = wake_readers_;
    wake_writer_ = false;
    wake_readers_ = Wake::kNone;
    lock.unlock();
    if (writer) ready_.notify_one();
    if (readers == Wake::kOne) work_.notify_one();
    if (readers == Wake::kAll) work_.notify_all();
  }
  // Tells a thread that waits for work to wake, or all of them, once the
  // lock is let go.
  void WakeReader() {
    if (wake_readers_ == Wake::kNone) wake_readers_ = Wake::kOne;
  }
  void WakeReaders() { wake_readers_ = Wake::kAll; }
  void Changed() { news_.fetch_add(1, std::memory_order_release); }
  // Whether the writer reads too, and how many threads read.
  bool WriterReads() const { return threads_.size() + 1 < kThreadsToWriteOnly; }
  size_t Readers() const { return threads_.size() + (WriterReads() ? 1 : 0); }

  void LinkBefore(Item* item, Item* before);
  void Unlink(Item* item);
  void Known(Dir* dir, Dir* first);
  void Make(Dir* dir, Dir** reusable);
  Dir* TakeFreeChain();
  void Refill(Dir** reusable);
  Dir* AddToFreeList(Dir* chain);
  Dir* Takeable(const Dir* awaited, Dir** reusable);
  bool ReadNext(Lock& lock, const Dir* awaited, Dir** reusable);
  size_t TakeAfter(Dir** taken, size_t count, const Item& place,
                   Dir** reusable);
  size_t ReadTaken(Lock& lock, Dir* const* taken, size_t count, bool descend,
                   Dir** reusable, Dir** read);
  HostDir* Read(Dir* dir, HostDir* above, std::unique_ptr<HostDir>* held,
               Dir** reusable);
  void Finish(Dir* dir, Item* place);
  void StartThread();
  void Work();
  void Await(Dir* dir, Lock& lock);
  void Written(size_t count);
  struct Step {
    Dir* dir;
    bool leaving;  // else entering
  };
  bool Show(const Step& step, HostFailure* failure);
  void Advance(Lock& lock, Dir** next, std::vector<Dir*>* entered,
               std::vector<Step>* steps);
  bool WriteAll(HostFailure* failure);
  void Flush(Lock& lock);
  void Stop();
  static void Free(Dir* dir);

  RunState* const state_;
  const uint32_t drive_;
  const WalkPlan plan_;
  const size_t most_ahead_;
  std::mutex mutex_;
  std::condition_variable work_;   // a thread waits for work
  std::condition_variable ready_;  // the writer waits for a directory
  Item work_list_;                 // its head and its end
  // Directories being read, or read and not yet written: changed under the
  // lock, looked at without it by the threads that wait for room.
  std::atomic<size_t> ahead_{0};
  bool full_ = false;  // a thread found no room to read ahead
  size_t idle_ = 0;  // threads asleep, waiting for work
  std::atomic<unsigned> news_{0};  // counts the times that work came
  const Dir* awaited_ = nullptr;
  // The threads to wake once the lock is let go.
  enum class Wake { kNone, kOne, kAll };
  bool wake_writer_ = false;  // awaited_ was read
  Wake wake_readers_ = Wake::kNone;
  bool stopped_ = false;
  int slow_reads_ = 0;
  unsigned reads_ = 0;
  std::vector<std::thread> threads_;
  Dir* root_ = nullptr;
  // The drive's root, opened once it is read: every directory is opened
  // beneath it.
  std::unique_ptr<HostDir> root_handle_;
  // Chains of directories written, to use again, and the writer's own.
  std::vector<Dir*> free_chains_;
  Dir* writer_free_ = nullptr;
  size_t unflushed_ = 0;  // the writer's own
};

Walk::Walk(RunState* state, uint32_t drive)
    : state_(state),
      drive_(drive),
      plan_(state->platform->walk_plan()),
      most_ahead_(kMostAhead) {
  work_list_.prev = work_list_.next = &work_list_;
  free_chains_.reserve(kMostFreeChains);
}

Walk::~Walk() {
  Stop();
  Free(root_);
  for (Dir* chain : free_chains_) FreeChain(chain);
  FreeChain(writer_free_);
}

void Walk::LinkBefore(Item* item, Item* before) {
  item->prev = before->prev;
  item->next = before;
  before->prev->next = item;
  before->prev = item;
}

void Walk::Unlink(Item* item) {
  if (item->prev == nullptr) return;
  item->prev->next = item->next;
  item->next->prev = item->prev;
  item->prev = item->next = nullptr;
}

// Makes up to `most` more subdirectories of a directory read, from
// `*reusable` while it has any: gives the first of them, or null. They are
// linked into the work by Known.
Dir* MakeChildren(Dir* dir, size_t most, Dir** reusable) {
  Dir* first = nullptr;
  for (size_t n = 0; n < most && dir->made < dir->count; ++n) {
    const char* name = dir->names.data() + dir->names_at;
    dir->names_at += std::strlen(name) + 1;
    Dir* child = *reusable;
    if (child != nullptr)
      *reusable = child->next_alive;
    else
      child = new Dir;
    child->Reset(dir, name);
    ++dir->made;
    (dir->last_alive != nullptr ? dir->last_alive->next_alive
                                : dir->first_alive) = child;
    dir->last_alive = child;
    if (first == nullptr) first = child;
  }
  if (dir->made == dir->count) std::string().swap(dir->names);
  return first;
}

// Puts the subdirectories made from `first` on into the work, before the
// rest, which its `more` stands for while there are any.
void Walk::Known(Dir* dir, Dir* first) {
  for (Dir* child = first; child != nullptr; child = child->next_alive)
    LinkBefore(&child->self, &dir->more);
  if (dir->made == dir->count) Unlink(&dir->more);
}

// Makes the next subdirectories known, with the lock held, from the
// thread's own `*reusable` while it has any.
void Walk::Make(Dir* dir, Dir** reusable) {
  Refill(reusable);
  Known(dir, MakeChildren(dir, kMadeAtOnce, reusable));
}

// Gives a thread that has no reusable directories left a chain of them, if
// any is kept, with the lock held.
void Walk::Refill(Dir** reusable) {
  if (*reusable == nullptr) *reusable = TakeFreeChain();
}

// Takes a chain of reusable directories, or none.
Dir* Walk::TakeFreeChain() {
  if (free_chains_.empty()) return nullptr;
  Dir* chain = free_chains_.back();
  free_chains_.pop_back();
  return chain;
}

// Keeps a chain of directories written, to use again, in chains of up to
// kFreeChainLength while the free list has room; gives back what it does
// not keep.
Dir* Walk::AddToFreeList(Dir* chain) {
  while (chain != nullptr && free_chains_.size() < kMostFreeChains) {
    Dir* last = chain;
    for (size_t n = 1; n < kFreeChainLength && last->next_alive != nullptr; ++n)
      last = last->next_alive;
    Dir* rest = last->next_alive;
    last->next_alive = nullptr;
    free_chains_.push_back(chain);
    chain = rest;
  }
  return chain;
}

// The nearest directory to read in the walk's order, while there is room
// to read ahead; the one that the writer awaits is read in any case. Every
// directory in the work is one to read: one taken leaves it at once.
Dir* Walk::Takeable(const Dir* awaited, Dir** reusable) {
  const bool room = ahead_.load(std::memory_order_relaxed) < most_ahead_;
  for (Item* item = work_list_.next; item != &work_list_;) {
    Dir* dir = item->dir;
    if (dir == nullptr) {  // what another thread reads
      item = item->next;
      continue;
    }
    if (item->more && room) {
      Item* before = item->prev;
      Make(dir, reusable);
      item = before->next;
      continue;
    }
    if (!item->more) {
      if (room || dir == awaited) return dir;
      full_ = true;
      if (awaited == nullptr) return nullptr;
    }
    item = item->next;
  }
  return nullptr;
}

// Takes the directories known right after `place`, where those taken
// stand, with the lock held, making more known on the way, as Takeable
// does; up to the place of what another thread reads. Gives the count
// taken in all.
size_t Walk::TakeAfter(Dir** taken, size_t count, const Item& place,
                       Dir** reusable) {
  while (count < kTakenAtOnce &&
         ahead_.load(std::memory_order_relaxed) + count < most_ahead_) {
    Item* item = place.next;
    if (item == &work_list_ || item->dir == nullptr) break;
    if (item->more) {
      Make(item->dir, reusable);
      continue;
    }
    Unlink(item);
    taken[count++] = item->dir;
  }
  return count;
}

// Reads the directories taken, without the lock, and puts each read into
// read[]; gives their count. With `descend`, the thread goes on down from
// each into its first subdirectory, which is written next, opening it
// beneath the one just read: it reads at once what was to be taken next.
// Not after a read that waited on a disk, though: there the others read
// the rest meanwhile, each waiting at once.
size_t Walk::ReadTaken(Lock& lock, Dir* const* taken, size_t count,
                       bool descend, Dir** reusable, Dir** read) {
  size_t reads = 0;
  std::unique_ptr<HostDir> held;  // of the directory last read
  for (size_t i = 0; i < count; ++i) {
    Dir* dir = taken[i];
    HostDir* above = nullptr;
    held.reset();
    for (;;) {
      if (*reusable == nullptr) {
        Relock(lock);
        Refill(reusable);
        Unlock(lock);
      }
      const auto began = std::chrono::steady_clock::now();
      above = Read(dir, above, &held, reusable);
      read[reads++] = dir;
      // One that waited on a disk is read by others: theirs wait at once.
      if (std::chrono::steady_clock::now() - began > kSlowRead) descend = false;
      if (!descend || above == nullptr || dir->count == 0 ||
          reads + (count - i - 1) >= kReadAtOnce ||
          ahead_.load(std::memory_order_relaxed) >= most_ahead_)
        break;
      dir = dir->first_alive;  // no other thread sees it before Finish
      dir->state.store(Dir::kReading, std::memory_order_relaxed);
      ahead_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  return reads;
}

// Reads the nearest directory to read, if any, with the lock held on entry
// and on return.
bool Walk::ReadNext(Lock& lock, const Dir* awaited, Dir** reusable) {
  Dir* taken[kTakenAtOnce];
  size_t count = 0;
  taken[count++] = Takeable(awaited, reusable);
  if (taken[0] == nullptr) return false;
  // Those taken leave the work, so that the others pass over them at one
  // step; this stands in their place.
  Item place;
  LinkBefore(&place, &taken[0]->self);
  Unlink(&taken[0]->self);
  // Where no thread waits for work, a thread takes the next directories
  // known after the first too, at one hold of the lock, and goes on down
  // from each.
  const bool alone = awaited == nullptr && idle_ == 0;
  if (alone) count = TakeAfter(taken, count, place, reusable);
  for (size_t i = 0; i < count; ++i)
    taken[i]->state.store(Dir::kReading, std::memory_order_relaxed);
  ahead_.fetch_add(count, std::memory_order_relaxed);
  // Each thread that takes work wakes the next, while there is more.
  if (idle_ > 0 && Takeable(nullptr, reusable) != nullptr) WakeReader();
  // The directories that the reads make come from the thread's own chain,
  // which is filled while the lock is held anyway.
  Refill(reusable);
  // Now and then, while more threads may start, a read is timed: one that
  // waited on the host, and long, waited on a disk.
  const bool timed =
      Readers() < plan_.disk_threads && ++reads_ % kTimedReads == 0;
  Unlock(lock);
  const Platform& platform = *state_->platform;
  const uint64_t waits = timed ? platform.ThreadWaits() : 0;
  const auto started = std::chrono::steady_clock::now();
  Dir* read[kReadAtOnce];
  const size_t reads = ReadTaken(lock, taken, count, alone, reusable, read);
  const bool slow =
      timed && std::chrono::steady_clock::now() - started > kSlowRead * reads &&
      platform.ThreadWaits() != waits;
  Relock(lock);
  for (size_t i = 0; i < reads; ++i) Finish(read[i], &place);
  Unlink(&place);
  if (slow && ++slow_reads_ >= kSlowReadsForAThread) {
    slow_reads_ = 0;
    StartThread();
  }
  return true;
}

// Opens and lists a directory as ScanDirectory does, and makes what the
// walk writes for it: opens it beneath `above`, its parent's handle, when
// given, else beneath the drive's root. Gives its handle once it is
// listed, which `*held` then keeps (the root's is the walk's), or null.
HostDir* Walk::Read(Dir* dir, HostDir* above, std::unique_ptr<HostDir>* held,
                    Dir** reusable) {
  const Platform& platform = *state_->platform;
  const bool root = dir->parent == nullptr;
  dir->Begin();
  std::unique_ptr<HostDir> handle;
  ApiRet rc;
  if (root) {
    rc = platform.OpenWalkRoot(drive_, &root_handle_, &dir->failure);
  } else {
    const std::string& path = dir->parent->below;
    dir->below.assign(path);
    if (!path.empty()) dir->below.push_back('\\');
    dir->below.append(dir->name);
    rc = above != nullptr
             ? platform.OpenWalkSubdirectory(drive_, above, dir->name,
                                             dir->below, &handle, &dir->failure)
             : platform.OpenWalkDirectory(drive_, root_handle_.get(),
                                          dir->below, &handle, &dir->failure);
  }
  *held = std::move(handle);  // and the parent's, if it was held, closed
  // One that cannot be entered is left out; one that the host cannot read
  // too, and named; a host that fails ends the walk, as does a root that
  // cannot be read.
  if (rc != NO_ERROR) {
    if (rc == ERROR_READ_FAULT && !root)
      dir->head = Event::kNote;
    else if (IsHostFailure(rc) || rc == ERROR_READ_FAULT)
      dir->head = Event::kStop;
    return nullptr;
  }
  // A path that does not fit has no line, and nothing below it is walked.
  if (dir->below.size() >= kLongestIndexLine) return nullptr;
  size_t listed = 0;
  HostDir* listing = root ? root_handle_.get() : held->get();
  rc = platform.ListWalkDirectory(drive_, listing, dir->below, Walked,
                                  &dir->names, &listed, &dir->failure);
  if (listed == 0 && (rc == ERROR_READ_FAULT || IsHostFailure(rc))) {
    dir->head = rc == ERROR_READ_FAULT && !root ? Event::kNote : Event::kStop;
    dir->names.clear();
    return nullptr;
  }
  if (rc == ERROR_READ_FAULT) dir->tail = Event::kNote;
  if (IsHostFailure(rc)) dir->tail = Event::kStop;
  char path[kLongestIndexLine];  // folded in place
  std::memcpy(path, dir->below.data(), dir->below.size());
  AppendDirectoryLines(*state_, drive_, path, dir->below.size(), &dir->index,
                       &dir->console);
  dir->count = static_cast<size_t>(
      std::count(dir->names.begin(), dir->names.end(), '\0'));
  // The first, which are read next, are made now, outside the lock: no
  // thread sees them before Finish.
  MakeChildren(dir, kMadeFirst, reusable);
  return listing;
}

// Puts a directory read in place: its subdirectories take its place in the
// work, which is at `place` for one taken, and where its parent put it for
// one that the thread went down into, which is still in the work.
void Walk::Finish(Dir* dir, Item* place) {
  const bool in_work = dir->self.prev != nullptr;
  if (dir->count > 0) {
    LinkBefore(&dir->more, in_work ? &dir->self : place);
    Known(dir, dir->first_alive);
  }
  Unlink(&dir->self);
  dir->state.store(Dir::kRead, std::memory_order_release);
  if (awaited_ == dir) wake_writer_ = true;
  if (dir->count > 0) {
    Changed();
    if (idle_ > 0) WakeReader();
  }
}

void Walk::StartThread() {
  if (stopped_) return;
  std::thread thread;
  if (state_->platform->StartWalkThread([this] { Work(); }, &thread))
    threads_.push_back(std::move(thread));
}

// A thread reads what is next; without work it spins a while, then sleeps.
void Walk::Work() {
  Dir* reusable = nullptr;  // this thread's, to make directories of
  Lock lock = Hold();
  while (!stopped_) {
    if (ReadNext(lock, nullptr, &reusable)) continue;
    const unsigned seen = news_.load(std::memory_order_acquire);
    Unlock(lock);
    // Work comes with more directories known, or with room to read them.
    const bool came = SpinUntil(
        [&] {
          return news_.load(std::memory_order_acquire) != seen &&
                 ahead_.load(std::memory_order_relaxed) < most_ahead_;
        },
        kIdleSpin);
    Relock(lock);
    if (came || stopped_ || news_.load(std::memory_order_relaxed) != seen)
      continue;
    ++idle_;
    work_.wait(lock);
    --idle_;
  }
  Unlock(lock);
  FreeChain(reusable);
}

// Waits until `dir` is read, reading it, or what else is next, meanwhile.
void Walk::Await(Dir* dir, Lock& lock) {
  while (dir->state.load(std::memory_order_relaxed) != Dir::kRead) {
    // One that no thread took yet is read now. Meanwhile, with threads
    // enough, nothing else is, so that the writing goes on as soon as it
    // is read; with few, the writer reads what is next as they do.
    if ((dir->state.load(std::memory_order_relaxed) == Dir::kKnown ||
         WriterReads()) &&
        ReadNext(lock, dir, &writer_free_))
      continue;
    Flush(lock);
    Unlock(lock);
    SpinUntil(
        [dir] {
          return dir->state.load(std::memory_order_acquire) == Dir::kRead;
        },
        kWriterSpin);
    Relock(lock);
    if (dir->state.load(std::memory_order_relaxed) == Dir::kRead) break;
    awaited_ = dir;
    ready_.wait(lock, [dir] {
      return dir->state.load(std::memory_order_relaxed) == Dir::kRead;
    });
    awaited_ = nullptr;
  }
}

// A directory read ahead has been written: once half of the room to read
// ahead is free again, the threads that found none go on.
void Walk::Written(size_t count) {
  const size_t ahead =
      ahead_.fetch_sub(count, std::memory_order_relaxed) - count;
  if (full_ && ahead <= most_ahead_ / 2) {
    full_ = false;
    Changed();
    if (idle_ > 0) WakeReaders();
  }
}

void Walk::Flush(Lock& lock) {
  if (unflushed_ == 0) return;
  unflushed_ = 0;
  Unlock(lock);
  std::fflush(state_->console);
  Relock(lock);
}

// Writes what the walk writes on entering a directory read, or on leaving
// it; false when the walk stops there.
bool Walk::Show(const Step& step, HostFailure* failure) {
  Dir* dir = step.dir;
  const Event event = step.leaving ? dir->tail : dir->head;
  if (event == Event::kStop) {
    *failure = dir->failure;
    return false;
  }
  if (event == Event::kNote) NoteLeftOut(state_, dir->failure);
  if (!step.leaving && !dir->index.empty()) {
    state_->index_stream->Write(dir->index.data(), dir->index.size());
    ++state_->directories_recorded;
    std::fwrite(dir->console.data(), 1, dir->console.size(), state_->console);
    if (++unflushed_ >= kFlushEvery) {
      std::fflush(state_->console);
      unflushed_ = 0;
    }
  }
  return true;
}

// Goes on in the walk's order, with the lock held, as far as directories
// are read, up to kWrittenAtOnce of them: enters `*next`, or the next
// subdirectory of the directory last entered, or leaves it. Waits only
// when nothing is to be written yet.
void Walk::Advance(Lock& lock, Dir** next, std::vector<Dir*>* entered,
                   std::vector<Step>* steps) {
  while (steps->size() < kWrittenAtOnce &&
         (*next != nullptr || !entered->empty())) {
    if (*next != nullptr) {
      if ((*next)->state.load(std::memory_order_relaxed) != Dir::kRead) {
        if (!steps->empty()) return;
        Await(*next, lock);
      }
      steps->push_back({*next, false});
      entered->push_back(*next);
      *next = nullptr;
    }
    Dir* dir = entered->back();
    if (dir->written < dir->count) {
      if (dir->first_alive == nullptr) Make(dir, &writer_free_);
      *next = dir->first_alive;
      continue;
    }
    steps->push_back({dir, true});
    entered->pop_back();
    if (entered->empty()) {
      root_ = nullptr;
    } else {
      Dir* up = entered->back();
      up->first_alive = dir->next_alive;
      if (up->first_alive == nullptr) up->last_alive = nullptr;
      ++up->written;
    }
  }
}

// Writes every directory in the walk's order, as each is read: its line,
// its subdirectories one after another, then what broke off its listing.
// Those left are freed once written.
bool Walk::WriteAll(HostFailure* failure) {
  std::vector<Dir*> entered;  // and not yet left
  std::vector<Step> steps;
  Dir* next = root_;
  bool went_on = true;
  Lock lock = Hold();
  while (went_on && (next != nullptr || !entered.empty())) {
    steps.clear();
    Advance(lock, &next, &entered, &steps);
    Written(static_cast<size_t>(std::count_if(
        steps.begin(), steps.end(), [](const Step& step) { return !step.leaving; })));
    Unlock(lock);
    Dir* left = nullptr;
    for (const Step& step : steps) {
      if (went_on) went_on = Show(step, failure);
      if (step.leaving) {
        step.dir->next_alive = left;
        left = step.dir;
      }
    }
    Relock(lock);
    left = AddToFreeList(left);
    if (left != nullptr) {
      Unlock(lock);
      FreeChain(left);
      Relock(lock);
    }
  }
  Flush(lock);
  return went_on;
}

bool Walk::Run(HostFailure* failure) {
  root_ = new Dir;
  root_->Reset(nullptr, "");
  {
    Lock lock(mutex_);
    LinkBefore(&root_->self, &work_list_);
    const size_t started =
        plan_.threads >= kThreadsToWriteOnly ? plan_.threads : plan_.threads - 1;
    for (size_t i = 0; i < started; ++i) StartThread();
  }
  return WriteAll(failure);
}

void Walk::Stop() {
  {
    Lock lock(mutex_);
    stopped_ = true;
  }
  work_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

// Frees a directory with every one made below it.
void Walk::Free(Dir* dir) {
  if (dir == nullptr) return;
  for (Dir* child = dir->first_alive; child != nullptr;) {
    Dir* next = child->next_alive;
    Free(child);
    child = next;
  }
  delete dir;
}

}  // namespace

bool WalkInThreads(RunState* state, uint32_t drive, HostFailure* failure) {
  // The walk in one thread begins so, and ends at the root.
  ApiRet rc = state->platform->DosSetCurrentDir("\\");
  if (rc != NO_ERROR) {
    *failure = state->platform->last_failure();
    return !IsHostFailure(rc) && rc != ERROR_READ_FAULT;
  }
  Walk walk(state, drive);
  return walk.Run(failure);
}

}  // namespace vud
