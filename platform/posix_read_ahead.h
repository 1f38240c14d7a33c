// Reading a walk's directories ahead of it on a POSIX host: threads that
// open and list the directories that the walk will enter next, the nearest
// in the walk's order first, so that the walk finds each one read when it
// gets there. The walk itself goes on as before; it takes what was read in
// place of opening and listing, and reads on itself wherever the threads
// did not get, or failed.
#ifndef VUD_PLATFORM_POSIX_READ_AHEAD_H_
#define VUD_PLATFORM_POSIX_READ_AHEAD_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

// On Linux the listing reads the kernel's records straight into a buffer of
// the directory's own, and one openat2 call both tells a subdirectory of the
// same mount and opens it for the walk that enters it next; only there is a
// walk read ahead. Elsewhere the listing goes through readdir and the mount
// is told by the device number.
#if defined(__linux__) && defined(SYS_openat2)
#define VUD_RAW_LISTING 1
#else
#define VUD_RAW_LISTING 0
#endif

namespace vud {

#if VUD_RAW_LISTING

// openat2 with `flags` and `resolve`, which the C library may not wrap.
long OpenAt2(int base, const char* path, int flags, uint64_t resolve);

// Opens the subdirectory `name` of `parent` as a listing that keeps to one
// mount tells it: beneath `parent`, on its mount, never through a link;
// readable when it may be read, else only to be entered. -1 with errno set
// when it does not open (EXDEV: another mount; ELOOP: a link; ENOSYS: the
// kernel cannot open so).
int OpenOnThisMount(int parent, const char* name, bool* readable);

// How many of getdents64's records `size` bytes of them hold.
size_t CountRecords(const char* records, size_t size);
// Copies the records to `out`, `size` bytes, in name order (NameBefore);
// `offsets` has room for CountRecords of them.
void CopyInNameOrder(const char* records, size_t size, uint32_t* offsets,
                     char* out);

// A subdirectory as the reading ahead leaves it for the walk: opened by
// OpenOnThisMount, and the start of its listing, in name order when it is
// the whole listing.
struct ReadDirectory {
  int fd = -1;            // -1 when it did not open; open_error says why
  int open_error = 0;
  bool readable = false;  // else opened only to be entered, and not listed
  char* records = nullptr;  // getdents64's records, `size` bytes, kept by
  size_t size = 0;          // the reading ahead until the walk leaves it
  bool listed_all = false;  // the listing ends with them
};

class ReadAhead {
 public:
  struct Node;

  // Reads ahead below `top`, an open directory that the walk is about to
  // list; running() is false when no thread could be started.
  ReadAhead(int top, const ReadAheadPlan& plan);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool running() const { return !threads_.empty(); }
  Node* top() const { return top_; }

  // Ends the threads, then drops and closes all that was read ahead. What
  // the walk holds stays its own; the calls below then do nothing but
  // leave.
  void Stop();

  // The walk holds `size` bytes of the listing of `dir`, a directory it
  // entered, in its own buffer, which stays as it is until Forget or Leave.
  // The reading ahead keeps in each record's d_off, which the walk does not
  // use, the node of the directory that the record names, if any.
  void Listed(Node* dir, char* records, size_t size);
  // The walk's buffer of `dir`'s listing is about to change, or the walk
  // lists `dir` again from its start.
  void Forget(Node* dir);
  // The walk met the subdirectory whose record lies at `offset` in its
  // buffer of `dir`'s listing: gives its node and, in *read, what was read
  // of it; null when it was not read ahead, and the walk then opens and
  // lists it itself.
  Node* Meet(Node* dir, size_t offset, ReadDirectory* read);
  // The walk is done with `node`, which it entered or met: all that was
  // read below it is dropped, and `fd` (-1 for none), the descriptor that
  // the walk was given for it, is closed.
  void Leave(Node* node, int fd);

 private:
  struct Item;
  struct Frontier;
  using Lock = std::unique_lock<std::mutex>;

  void Work();
  bool StartThread();
  Lock Hold();
  void Relock(Lock& lock);
  // Takes a step of the work at `item`, with the lock held on entry and
  // on return.
  void Step(Item* item, Lock& lock, char* scratch);
  Item* Takeable();
  bool Full() const;
  int Take(Node* node);
  void Read(int parent_fd, Node* node, char* scratch);
  void Finish(Node* node);
  void MakeKnown(Node* dir);
  Node* MeetLocked(Node* dir, size_t offset, ReadDirectory* read, Lock& lock);
  void Await(Node* node, Lock& lock);
  void Enter(Node* dir, Node* node, ReadDirectory* read);
  void DropListing(Node* dir);
  void DropChildren(Node* dir, size_t from);
  void Drop(Node* node);
  void Dispose(Node* node);
  void CloseLater(int fd);
  void Changed();
  void HandOver();
  void AddToFreeList(Node* node);
  Node* NewNode(Node* parent, const char* name, size_t path_length);

  const ReadAheadPlan plan_;
  std::mutex mutex_;
  std::condition_variable work_;   // a thread waits for work
  std::condition_variable ready_;  // the walk waits for a directory
  std::atomic<unsigned> news_{0};  // counts the times that work came
  std::unique_ptr<Frontier> frontier_;
  Node* top_ = nullptr;
  Node* awaited_ = nullptr;  // by the walk
  bool stopped_ = false;
  std::atomic<size_t> idle_{0};   // threads asleep, waiting for work
  std::atomic<size_t> held_{0};   // directories being read, or read and
                                  // not yet met
  std::atomic<size_t> bytes_{0};  // of their listings
  std::vector<int> closing_;  // descriptors given up, for a thread to close
  Node* free_list_ = nullptr;   // nodes to use again, through next_free
  size_t free_list_bytes_ = 0;  // of the buffers that they keep
  // The walk's own, touched by no thread: the directories that it entered,
  // and what it gave up without the lock, handed over from time to time.
  Node* entered_ = nullptr;
  size_t walk_met_ = 0;  // directories met, and the bytes of their
  size_t walk_met_bytes_ = 0;  // listings, not yet handed over
  std::vector<int> walk_closing_;
  Node* walk_free_list_ = nullptr;
  size_t walk_free_count_ = 0;
  std::unique_ptr<char[]> walk_scratch_;
  int slow_reads_ = 0;  // since a thread was last started for a disk
  std::vector<std::thread> threads_;
};

#endif  // VUD_RAW_LISTING

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_READ_AHEAD_H_
