#include "host/terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/posix_host.h"

namespace vud {

namespace {

// Asked for while the terminal is open: the window's size changed, or the
// process was stopped and continued (and the shell may have set the
// terminal's modes meanwhile).
constexpr int kRedrawSignals[] = {SIGWINCH, SIGCONT};
// The other signals that end a program, which it cannot wait for: faults,
// an abort, and those that nothing here expects.
constexpr int kFatalSignals[] = {SIGBUS,  SIGSEGV, SIGFPE,    SIGILL,
                                 SIGABRT, SIGTRAP, SIGSYS,    SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGPIPE,   SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF};

constexpr int kSignalSlots = 65;

// What the handler saw, one flag per signal number. A signal handler can
// reach nothing but what is here; the signals are blocked but while the
// terminal is waited for, so that none lands between a test and the wait.
volatile sig_atomic_t arrived[kSignalSlots];

extern "C" void NoteSignal(int signal_number) {
  if (signal_number > 0 && signal_number < kSignalSlots)
    arrived[signal_number] = 1;
}

// What the handler of a fatal signal puts back: the terminal's settings,
// and the bytes that take the drawing off. Set while a terminal is open.
struct Farewell {
  volatile sig_atomic_t armed;
  int fd;
  struct termios modes;
  char bytes[64];
  size_t length;
};
Farewell farewell;

// Only calls that a signal handler may make; the action is the default
// again (SA_RESETHAND), and the signal, raised anew, ends the program.
extern "C" void RestoreAndEnd(int signal_number) {
  if (farewell.armed) {
    farewell.armed = 0;
    tcsetattr(farewell.fd, TCSANOW, &farewell.modes);
    size_t done = 0;
    while (done < farewell.length) {
      ssize_t n = write(farewell.fd, farewell.bytes + done, farewell.length - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  raise(signal_number);
}

bool TakeArrived(int signal_number) {
  if (arrived[signal_number] == 0) return false;
  arrived[signal_number] = 0;
  return true;
}

}  // namespace

struct Terminal::Saved {
  bool have_modes = false;
  struct termios modes;
  sigset_t mask;
  struct Handler {
    int signal_number;
    bool replaced;
    struct sigaction action;
  };
  Handler handlers[sizeof kRedrawSignals / sizeof *kRedrawSignals +
                   sizeof kEndingSignals / sizeof *kEndingSignals +
                   sizeof kFatalSignals / sizeof *kFatalSignals];
  size_t handler_count = 0;
  sigset_t waiting_mask;  // the mask while the terminal is waited for
};

Terminal::Terminal(int fd) : fd_(fd), saved_(new Saved) {}

std::unique_ptr<Terminal> Terminal::Open(std::string* problem) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *problem = std::string("no terminal to draw on: /dev/tty: ") +
               std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Terminal> terminal(new Terminal(fd));
  if (tcgetattr(fd, &terminal->saved_->modes) != 0) {
    *problem = std::string("no terminal to draw on: ") + std::strerror(errno);
    return nullptr;  // the destructor only closes it
  }
  terminal->saved_->have_modes = true;

  Saved& saved = *terminal->saved_;
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int s : kRedrawSignals) sigaddset(&blocked, s);
  for (int s : kEndingSignals) sigaddset(&blocked, s);
  pthread_sigmask(SIG_BLOCK, &blocked, &saved.mask);
  saved.waiting_mask = saved.mask;
  auto handle = [&saved](int signal_number, bool keep_if_ignored) {
    Saved::Handler& handler = saved.handlers[saved.handler_count++];
    handler.signal_number = signal_number;
    handler.replaced = false;
    if (sigaction(signal_number, nullptr, &handler.action) != 0) return;
    // A signal that the program was started to ignore (nohup) stays so.
    if (keep_if_ignored && (handler.action.sa_flags & SA_SIGINFO) == 0 &&
        handler.action.sa_handler == SIG_IGN)
      return;
    arrived[signal_number] = 0;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    handler.replaced = true;
    sigdelset(&saved.waiting_mask, signal_number);
  };
  for (int s : kRedrawSignals) handle(s, false);
  for (int s : kEndingSignals) handle(s, true);

  // Armed before the modes change, so that no fatal signal finds them
  // changed and not put back.
  farewell.fd = fd;
  farewell.modes = saved.modes;
  farewell.length = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  farewell.armed = 1;
  for (int s : kFatalSignals) {
    Saved::Handler& handler = saved.handlers[saved.handler_count++];
    handler.signal_number = s;
    handler.replaced = false;
    if (sigaction(s, nullptr, &handler.action) != 0) continue;
    if ((handler.action.sa_flags & SA_SIGINFO) == 0 &&
        handler.action.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = RestoreAndEnd;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    handler.replaced = sigaction(s, &action, nullptr) == 0;
  }

  if (!terminal->EnterRawMode()) {
    *problem = std::string("cannot set up the terminal: ") + std::strerror(errno);
    return nullptr;
  }
  return terminal;
}

void Terminal::WriteWhenKilled(const std::string& bytes) {
  if (!farewell.armed) return;  // not open, or put back already
  farewell.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  farewell.length = std::min(bytes.size(), sizeof farewell.bytes - 1);
  std::memcpy(farewell.bytes, bytes.data(), farewell.length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  farewell.armed = 1;
}

bool Terminal::EnterRawMode() {
  struct termios raw = saved_->modes;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR |
                                        ISTRIP | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Keys typed ahead of the picker are kept.
  return tcsetattr(fd_, TCSANOW, &raw) == 0;
}

Terminal::~Terminal() {
  Saved& saved = *saved_;
  farewell.armed = 0;
  if (saved.have_modes) tcsetattr(fd_, TCSADRAIN, &saved.modes);
  for (size_t i = 0; i < saved.handler_count; ++i)
    if (saved.handlers[i].replaced)
      sigaction(saved.handlers[i].signal_number, &saved.handlers[i].action,
                nullptr);
  if (saved.handler_count > 0) pthread_sigmask(SIG_SETMASK, &saved.mask, nullptr);
  close(fd_);
}

Terminal::Event Terminal::Wait(int timeout_ms, std::string* input) {
  struct timespec limit, *limit_pointer = nullptr;
  if (timeout_ms >= 0) {
    limit.tv_sec = timeout_ms / 1000;
    limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    limit_pointer = &limit;
  }
  for (;;) {
    for (int s : kEndingSignals)
      if (TakeArrived(s)) {
        ending_signal_ = s;
        return Event::kEnded;
      }
    bool redraw = false;
    for (int s : kRedrawSignals) redraw = TakeArrived(s) || redraw;
    if (redraw) {
      EnterRawMode();
      return Event::kResized;
    }
    struct pollfd watched = {fd_, POLLIN, 0};
    int ready = ppoll(&watched, 1, limit_pointer, &saved_->waiting_mask);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Event::kFailed;
    if (ready == 0) return Event::kTimeout;
    if ((watched.revents & POLLIN) == 0) return Event::kFailed;
    char bytes[4096];
    ssize_t n = read(fd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Event::kFailed;
    input->append(bytes, static_cast<size_t>(n));
    return Event::kInput;
  }
}

bool Terminal::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

TerminalSize Terminal::Size() const {
  TerminalSize size;
  struct winsize window;
  if (ioctl(fd_, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
      window.ws_col > 0) {
    size.rows = window.ws_row;
    size.columns = window.ws_col;
  }
  return size;
}

void EndAsSignalled(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

}  // namespace vud
