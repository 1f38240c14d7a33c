/*
 * Drives a tmux server by running the tmux client once per request through RunProcess, with the
 * socket path tying the requests together. Start must come before the screen is read. The two
 * waiting methods poll Screen up to 500 times, 20 ms apart, and on a timeout record a test failure
 * but still return the last screen.
 */
#include "tests/support/tmux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vud {

Tmux::Tmux(const std::string& tmux, const std::string& directory,
           std::vector<std::string> environment)
    : tmux_(tmux), environment_(std::move(environment)) {
  // Shared by all objects in the process, so a second one in the same directory gets tmux2.socket.
  static int servers = 0;
  socket_ = directory + "/tmux" + std::to_string(++servers) + ".socket";
}

ProcessResult Tmux::Run(std::vector<std::string> args) {
  Command command;
  // With /dev/null as its configuration, the server takes no settings from the user's own file.
  command.argv = {tmux_, "-S", socket_, "-f", "/dev/null"};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.environment = environment_;
  return RunProcess(command);
}

bool Tmux::Start(const std::vector<std::string>& program, int columns,
                 int rows) {
  std::vector<std::string> args = {"new-session", "-d", "-x",
                                   std::to_string(columns), "-y",
                                   std::to_string(rows), "--"};
  args.insert(args.end(), program.begin(), program.end());
  return Run(args).exit_status == 0;
}

std::string Tmux::Screen(bool attributes) {
  return attributes ? Run({"capture-pane", "-p", "-e"}).out
                    : Run({"capture-pane", "-p"}).out;
}

std::string Tmux::Title() {
  return Run({"display-message", "-p", "#{pane_title}"}).out;
}

std::string Tmux::WaitFor(const std::string& text) {
  std::string screen;
  for (int i = 0; i < 500; ++i) {
    screen = Screen();
    if (screen.find(text) != std::string::npos) return screen;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "never shown: " << text << "\n" << screen;
  return screen;
}

std::string Tmux::WaitForPrompt(const std::string& prompt,
                                const std::string& count) {
  std::string screen;
  for (int i = 0; i < 500; ++i) {
    screen = Screen();
    for (const std::string& line : Lines(screen)) {
      if (line.compare(0, 2, "> ") != 0) continue;
      const size_t end = line.find_last_not_of(' ');
      // `shown` is where the count must start. For "> ab   3/7", end is 9: count "3/7" gives 9 + 1
      // - 3 = 7, and "/" gives the blank at 6 plus 1, also 7. Prompt "> ab" fits, as the first
      // non-blank after it is at 7; "> a" does not, as "b" is at 3.
      const size_t shown = count == "/" ? line.find_last_of(' ', end) + 1
                                        : end + 1 - count.size();
      if (line.compare(0, prompt.size(), prompt) == 0 &&
          line.find_first_not_of(' ', prompt.size()) == shown &&
          (count == "/" ? line.find('/', shown) != std::string::npos
                        : line.compare(shown, count.size(), count) == 0))
        return screen;
      // Only the first such line is the prompt; if it does not match yet, a new screen is needed.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "never prompted: [" << prompt << "] " << count << "\n"
                << screen;
  return screen;
}

}  // namespace vud
