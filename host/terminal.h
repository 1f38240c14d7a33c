// The user's terminal, for a program whose standard output goes elsewhere:
// it reads keys from and draws on the controlling terminal itself, with the
// line discipline switched off while it does, and gives the terminal back as
// it found it on every way out: when it is closed, when a signal asks the
// program to end (Wait reports it), and when a signal ends the program
// where it stands (a fault, an abort, a signal not caught otherwise), whose
// handler puts the settings back and takes the drawing off before the
// signal goes on to end the program as it would have. Only the sequences
// that every terminal emulator understands are ever written to it (by the
// callers).
#ifndef VUD_PLATFORM_POSIX_TERMINAL_H_
#define VUD_PLATFORM_POSIX_TERMINAL_H_

#include <memory>
#include <string>

namespace vud {

struct TerminalSize {
  int rows = 24;
  int columns = 80;
};

class Terminal {
 public:
  // The controlling terminal, keys passed on one by one as typed, not
  // echoed, and none of them raising a signal; null, with the reason in
  // `problem`, when the process has none.
  static std::unique_ptr<Terminal> Open(std::string* problem);

  // Gives the terminal its settings back.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  enum class Event {
    kInput,    // bytes were typed (appended to the input)
    kTimeout,  // nothing came within the time given
    kResized,  // the window changed size, or the process was continued
    kEnded,    // a signal asks the process to end: ending_signal()
    kFailed,   // the terminal is gone
  };

  // Waits up to `timeout_ms` milliseconds (-1: for ever) for what comes
  // first, and appends what was typed to `input`.
  Event Wait(int timeout_ms, std::string* input);

  // Writes all of `bytes`; false when the terminal took them not.
  bool Write(const std::string& bytes);

  // What is written to the terminal, after its settings are back, when a
  // signal ends the program while it is open: what takes the drawing off
  // the screen. At most 63 bytes are kept.
  void WriteWhenKilled(const std::string& bytes);

  TerminalSize Size() const;

  // The signal that Wait reported as kEnded.
  int ending_signal() const { return ending_signal_; }

 private:
  struct Saved;
  explicit Terminal(int fd);
  bool EnterRawMode();

  int fd_;
  int ending_signal_ = 0;
  std::unique_ptr<Saved> saved_;
};

// Ends the process as the signal would have ended it, had it not been
// caught: for a program that put its terminal back first.
void EndAsSignalled(int signal_number);

}  // namespace vud

#endif  // VUD_PLATFORM_POSIX_TERMINAL_H_
