// One terminal for a test: a tmux server of its own, on a socket in the
// test's tree, one pane running the program given, keys sent to it and its
// screen read back.
#ifndef VUD_TESTS_SUPPORT_TMUX_H_
#define VUD_TESTS_SUPPORT_TMUX_H_

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace vud {

class Tmux {
 public:
  // A server of its own, on a socket new in `directory`, so that one still
  // ending is never reused.
  Tmux(const std::string& tmux, const std::string& directory,
       std::vector<std::string> environment);
  ~Tmux() { Run({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  ProcessResult Run(std::vector<std::string> args);

  // The pane, `columns` by `rows`, runs `program` itself, never through the
  // login shell of the password file, which may well be nologin: a shell
  // that it starts is the one in SHELL of the environment.
  bool Start(const std::vector<std::string>& program, int columns = 100,
             int rows = 30);
  // Text typed begins after "--", so that a leading "-" is never an option.
  void Type(const std::string& text) { Run({"send-keys", "-l", "--", text}); }
  void Keys(const std::string& key) { Run({"send-keys", key}); }
  // The screen's text, with its attributes as escape sequences when asked.
  std::string Screen(bool attributes = false);
  std::string Title();

  // The screen once it holds `text`, or what it held after ten seconds. The
  // commands typed are written so that their echo never holds what is
  // waited for ("stat""us=" prints "status=").
  std::string WaitFor(const std::string& text);

  // The screen once its picker's prompt, the first line that begins with
  // "> ", is `prompt` followed by blanks and the count `count` ("/" and
  // any numbers around it when `count` is "/").
  std::string WaitForPrompt(const std::string& prompt, const std::string& count);

 private:
  std::string tmux_, socket_;
  std::vector<std::string> environment_;
};

}  // namespace vud

#endif  // VUD_TESTS_SUPPORT_TMUX_H_
