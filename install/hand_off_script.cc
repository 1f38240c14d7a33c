/*
 * Builds the text of a hand-off script and parses it back, both ways through the same opening and
 * closing constants, so that writer and reader agree on the cd line. The parser checks the text as
 * a whole, then the header, then splits off the two further lines and matches each one. A refusal
 * stops it at once and leaves a reason. Text has "\n" line ends both ways, and no file is touched.
 */
#include "install/hand_off_script.h"

#include <cstring>

#include "base/drives.h"

namespace vud {

namespace {

// As plain characters the opening is "cd "" and the closing is """, a doubled quote inside the
// literal and then the quote that ends it.
constexpr char kCdOpen[] = "\"cd \"\"";
constexpr char kCdClose[] = "\"\"\"";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& text, const char* suffix) {
  size_t length = std::strlen(suffix);
  return text.size() >= length &&
         text.compare(text.size() - length, length, suffix) == 0;
}

bool Refuse(std::string* problem, const char* why) {
  *problem = why;
  return false;
}

// The value of the cd line's REXX literal, "cd ""PATH""" with every quote of
// the path doubled; false when the line is anything else.
bool ParseCdLine(const std::string& line, std::string* path) {
  const size_t open = std::strlen(kCdOpen), close = std::strlen(kCdClose);
  // The length comes first because the two marks can overlap: "cd """ has 7 characters and passes
  // both other tests, but 7 - 9 would wrap around in the substr below.
  if (line.size() < open + close || !StartsWith(line, kCdOpen) ||
      !EndsWith(line, kCdClose))
    return false;
  std::string quoted = line.substr(open, line.size() - open - close);
  path->clear();
  for (size_t i = 0; i < quoted.size(); ++i) {
    // The ++i steps onto the second quote of a pair, so one quote is appended: ""hi"" gives "hi".
    // A quote in last place is refused before anything after it is read.
    if (quoted[i] == '"' && (i + 1 == quoted.size() || quoted[++i] != '"'))
      return false;  // a lone quote would end the literal early
    *path += quoted[i];
  }
  return true;
}

bool IsDriveLine(const std::string& line) {
  return line.size() == 4 && line[0] == '"' && line[1] >= 'A' &&
         line[1] <= 'Z' && line[2] == ':' && line[3] == '"';
}

}  // namespace

std::string TargetScriptText(uint32_t drive, const char* path) {
  std::string script = kHandOffHeader;
  script += '"';
  script += DriveLetter(drive);
  script += ":\"\n";
  script += kCdOpen;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '"') script += '"';
    script += *c;
  }
  script += kCdClose;
  script += '\n';
  return script;
}

bool ParseHandOffScript(const std::string& text, HandOffRequest* request,
                        std::string* problem) {
  *request = HandOffRequest();
  if (text.size() > kMaxScriptSize) return Refuse(problem, "is too long");
  if (text.find('\0') != std::string::npos)
    return Refuse(problem, "holds a zero byte");
  // back() on an empty string is undefined, so emptiness is tested first.
  if (text.empty() || text.back() != '\n')
    return Refuse(problem, "does not end with a line end");
  if (!StartsWith(text, kHandOffHeader))
    return Refuse(problem, "does not begin with the hand-off header");
  const size_t header = std::strlen(kHandOffHeader);
  if (text.size() == header) return true;

  // Two more lines, each ended by its line end: the drive and the cd line.
  size_t drive_end = text.find('\n', header);
  // The text is longer than the header and ends with a line end, so drive_end was found. With two
  // lines cd_end is npos; with four it is not the last character.
  size_t cd_end = text.find('\n', drive_end + 1);
  if (cd_end == std::string::npos || cd_end + 1 != text.size())
    return Refuse(problem, "has neither one line nor three");
  std::string drive_line = text.substr(header, drive_end - header);
  std::string cd_line = text.substr(drive_end + 1, cd_end - drive_end - 1);
  if (!IsDriveLine(drive_line))
    return Refuse(problem, "has no drive line of one capital letter");
  if (!ParseCdLine(cd_line, &request->path))
    return Refuse(problem, "has no well-formed cd line");
  // Set only after both lines were accepted, so a refused script never asks for a move.
  request->moves = true;
  request->drive = DriveNumberOfLetter(drive_line[1]);
  return true;
}

}  // namespace vud
