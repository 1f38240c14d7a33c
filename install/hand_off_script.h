// The text of the hand-off script "hoz.cmd", written and read in one place.
// The script is a REXX command file of one or three lines: the header, a
// comment, alone does nothing; the target script adds a drive line ("C:")
// and a cd line whose path is one REXX literal, every quote in it doubled.
#ifndef VUD_INSTALL_HAND_OFF_SCRIPT_H_
#define VUD_INSTALL_HAND_OFF_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace vud {

// The first line of every hand-off script; alone, the script that does
// nothing.
constexpr char kHandOffHeader[] = "/* Hoz.CMD */\n";

// Longer than any script the program writes: the header, a drive line and a
// cd line whose path of at most 256 characters has every quote doubled.
constexpr size_t kMaxScriptSize = 1024;

// What a script of either form asks for.
struct HandOffRequest {
  bool moves = false;  // false for the header-only script
  uint32_t drive = 0;  // 1 for A to 26 for Z
  std::string path;    // the path of the cd line, its quotes undone
};

// The text of the target script for the drive and the path, every line
// ended by "\n" as a text-mode stream takes it.
std::string TargetScriptText(uint32_t drive, const char* path);

// Reads a script as a text-mode stream gives it (every line end "\n"). True
// when it has one of the two forms, the header alone or the header, a drive
// line of one capital letter and a well-formed cd line; otherwise false,
// with the reason in `problem`. What the path names is not judged here.
bool ParseHandOffScript(const std::string& text, HandOffRequest* request,
                        std::string* problem);

}  // namespace vud

#endif  // VUD_INSTALL_HAND_OFF_SCRIPT_H_
