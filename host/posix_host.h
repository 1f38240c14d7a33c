// The host interface over a POSIX system. The posix_* files of this folder
// are the only code that calls POSIX; the rest of the program sees drives
// and backslashes, and host paths only where the drive table maps them and
// messages name them.
#ifndef VUD_PLATFORM_POSIX_HOST_H_
#define VUD_PLATFORM_POSIX_HOST_H_

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/host.h"

namespace vud {

// The signals that end a run at the user's word: an interrupt or a quit
// from the keyboard, a hang-up, a kill. A run that catches them tidies up
// (a replacement's temporary file, the terminal) and ends as they end it.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

class PosixHost : public Host {
 public:
  PosixHost();

  std::unique_ptr<HostDir> OpenDirectory(const std::string& path,
                                         HostError* error) override;
  std::unique_ptr<HostDir> OpenSubdirectory(HostDir* parent, const char* name,
                                            HostError* error) override;
  std::unique_ptr<HostDir> OpenBeneath(HostDir* base,
                                       const std::string& relative,
                                       HostError* error) override;
  std::unique_ptr<HostDir> Reopen(HostDir* dir, HostError* error) override;
  bool ReadEntry(HostDir* dir, HostEntry* entry, bool same_file_system,
                 HostError* error) override;
  bool RewindEntries(HostDir* dir) override;
  std::unique_ptr<HostDir> OpenWalkedDirectory(HostDir* top,
                                               const std::string& relative,
                                               HostError* error) override;
  HostEntryType TypeOf(HostDir* dir, const char* name) override;
  HostEntryType TypeOnThisFileSystem(HostDir* dir, const char* name) override;
  bool MayList(HostDir* dir) override;
  bool HoldsNoSubdirectory(HostDir* dir) override;
  std::unique_ptr<HostFile> OpenFile(HostDir* dir, const char* name,
                                     FileAccess access,
                                     HostError* error) override;
  size_t ReserveHandles(size_t count) override;
  size_t Processors() override;
  uint64_t ThreadWaits() override;
  bool StartThread(std::function<void()> run, std::thread* thread) override;
  bool ResolveDirectory(const std::string& path,
                        std::string* resolved) override;
  bool WorkingDirectory(std::string* path) override;
  const char* Environment(const char* name) override;
  char PathListSeparator() const override;
  bool IsAbsolutePath(const std::string& path) const override;
  bool ProgramPath(std::string* path) override;
  std::unique_ptr<HostLock> LockFile(HostDir* dir, const char* name,
                                     int wait_ms, HostError* error) override;
  bool RemoveFile(HostDir* dir, const char* name, HostError* error) override;
  bool IsTrustedDirectory(HostDir* dir) override;
  bool MayAddFiles(HostDir* dir) override;
  bool StateDirectory(std::string* path) override;
  std::unique_ptr<HostDir> OpenStateDirectory(bool create,
                                              HostError* error) override;
  bool SharedInstallDirectory(std::string* directory) override;

  // Puts a directory in front of PATH as this host shows it to the program;
  // the process's own environment stays as it is.
  void PutFirstOnPath(const std::string& directory);

  // The directory that holds the running program, as ProgramPath gives it.
  bool ProgramDirectory(std::string* directory);

  // A stream over an open output descriptor of the process, or null.
  static std::FILE* OutputStream(int descriptor);
  // A stream that takes everything written to it and keeps none, or null.
  static std::FILE* DiscardingStream();

  // From now on a write to an output that its reader has closed (a pipe
  // into `head`) fails, and the run goes on, instead of ending the process
  // as the host does by default; the failure is seen where the output is
  // flushed. An ignored or handled signal is left so.
  static void KeepRunningWhenOutputCloses();
  // From now on the threads that the program starts get stacks of 1 MiB,
  // where the host's default is larger.
  static void KeepThreadStacksSmall();

 protected:
  // Opens what lies beneath a directory one name at a time, as on a host
  // whose kernel cannot keep a whole path beneath a directory in one call.
  void OpenBeneathByComponents() { beneath_at_once_ = false; }

 private:
  // Cleared when the kernel, or the listing (posix_dir.h), turns out not to
  // know the one-call probe of a listed subdirectory; the listing then asks
  // for each one's device.
  bool probe_works_ = true;
  // Cleared when the kernel turns out not to know openat2.
  bool beneath_at_once_ = true;
  bool path_overridden_ = false;
  std::string path_;
  std::string program_path_;  // asked once, the run's program does not move
};

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_HOST_H_
