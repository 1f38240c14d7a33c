#include "shell/picker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>

#include "base/exit_status.h"
#include "index/index_file.h"
#include "index/line_directory.h"
#include "install/hand_off_script.h"
#include "install/settings.h"
#include "platform/platform.h"
#include "host/terminal.h"
#include "seek/search.h"
#include "seek/seeker.h"
#include "seek/shortcuts.h"
#include "shell/jump.h"
#include "shell/pick_list.h"
#include "shell/pick_score.h"
#include "shell/pick_screen.h"
#include "shell/pick_text.h"
#include "shell/pick_words.h"
#include "shell/runner.h"

namespace vud {

namespace {

// How long a lone escape waits for the rest of a sequence: keys that
// terminals send as sequences arrive at once.
constexpr int kEscapeWaitMs = 25;

// The threads that search the indexes: one a processor, up to a few.
int Threads(Host* host) {
  return static_cast<int>(std::min<size_t>(host->Processors(), 16));
}

// The stored bytes of one index, in place where the host shows the file
// so, or else read into memory.
struct LoadedIndex {
  std::unique_ptr<HostFile> file;
  std::string copy;
  IndexBytes bytes{};
};

enum class Load { kLoaded, kMissing, kFailed };

// Keeps of complete lines of an index what the list will take from them.
using KeepLines = std::function<void(const char* bytes, size_t size, std::string* kept)>;

// The index of the default drive. With `keep`, only what it keeps of each
// block read is held.
Load LoadIndex(Platform* platform, uint32_t drive, LoadedIndex* loaded,
               const KeepLines& keep) {
  loaded->file = platform->OpenFile(kIndexName, FileAccess::kRead);
  if (loaded->file == nullptr) return Load::kMissing;
  FileView view;
  if (loaded->file->View(0, SIZE_MAX, &view) && view.ends_file) {
    loaded->bytes = IndexBytes{drive, view.data, view.size};
    return Load::kLoaded;
  }
  std::string& copy = loaded->copy;
  if (keep) {
    // A block at a time, its lines whole: the rest waits for the next.
    std::string block;
    constexpr size_t kBlock = 1 << 20;
    for (;;) {
      const size_t before = block.size();
      block.resize(before + kBlock);
      const long n = loaded->file->Read(&block[before], kBlock);
      if (n < 0) return Load::kFailed;
      block.resize(before + static_cast<size_t>(n));
      const size_t lf = n == 0 ? block.size() : block.rfind('\n');
      if (lf != std::string::npos && lf > 0) {
        const size_t whole = n == 0 ? block.size() : lf + 1;
        keep(block.data(), whole, &copy);
        block.erase(0, whole);
      }
      if (n == 0) break;
    }
  } else {
    // Room for the whole file at once, so that a large index is not held
    // twice while its copy grows.
    uint64_t size = 0;
    if (loaded->file->SizeNow(&size) && size <= PickList::kLargestIndex)
      copy.reserve(static_cast<size_t>(size));
    char buffer[64 * 1024];
    for (long n; (n = loaded->file->Read(buffer, sizeof buffer)) != 0;) {
      if (n < 0) return Load::kFailed;
      copy.append(buffer, static_cast<size_t>(n));
    }
  }
  loaded->bytes = IndexBytes{drive, copy.data(), copy.size()};
  return Load::kLoaded;
}

// The current drive, then the drives of the search path in letter order:
// those a search goes on to. A letter that is no drive is passed over.
std::vector<uint32_t> DrivesInOrder(Platform* platform) {
  uint32_t current = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&current, &drive_map);
  std::vector<uint32_t> drives = {current};
  const DriveSet search_path = ReadSearchPath(platform).drives;
  for (uint32_t drive = 1; drive <= kDriveCount; ++drive)
    if (drive != current && search_path[drive - 1] &&
        (drive_map >> (drive - 1) & 1u) != 0)
      drives.push_back(drive);
  return drives;
}

// The current directory of the default drive as its index line, or "" when
// it cannot be one.
std::string AnchorKey(Platform* platform) {
  uint32_t drive = 0, drive_map = 0;
  platform->DosQueryCurrentDisk(&drive, &drive_map);
  char key[kLongestIndexLine + 1];
  return CurrentDirectoryLine(platform, drive, key) ? key : "";
}

// The directory of a drive as its rows show it, in the index's form and
// with its case: the rows show host paths, which the platform spells as
// the drive's root, then "/" and the names below it.
std::string HeadOf(Platform* platform, uint32_t drive) {
  std::string root = platform->HostPathOfRoot(drive);
  if (root == "/") return "";
  for (char& c : root)
    if (c == '/') c = '\\';
  return root;
}

struct Picking {
  Platform* platform;
  // Stays where the shell is, for what is said of a drive.
  Platform* shell_platform;
  int threads;  // that search the indexes
  std::FILE* console;
  bool colour;  // false where NO_COLOR asks for none
  std::vector<LoadedIndex> indexes;
  WordSet fragments{{}};
  std::unique_ptr<PickList> list;
  // The drives whose indexes named a directory that is gone, and what is
  // said of each, once.
  std::vector<uint32_t> stale_drives;
  std::vector<std::string> stale;
  // The last line found gone, on its drive: every line below it is gone
  // too, and those follow it in visit order.
  uint32_t gone_drive = 0;
  std::string gone_line;
  // The directories of the rows shown so far, by index and line: a row
  // drawn again is not looked up again (a look lists each directory on
  // the way), but one chosen is.
  std::unordered_map<uint64_t, std::string> shown;
};

// Fills the list from the indexes of the drives, in the order of a search;
// a drive without an index says so, as a search does.
void CollectChoices(const PickRequest& request, Picking* picking,
                    std::vector<std::string>* messages) {
  Platform* platform = picking->platform;
  std::vector<std::string> words;
  for (const std::string& fragment : request.fragments)
    words.push_back(IndexWord(fragment));
  picking->fragments = WordSet(words);
  // The filter's query takes part from the start: one search finds it all.
  picking->list = std::make_unique<PickList>(
      picking->threads, request.filter ? request.query : std::string());
  const std::string here = AnchorKey(platform);
  std::vector<uint32_t> drives = DrivesInOrder(platform);
  picking->indexes.resize(drives.size());
  for (size_t i = 0; i < drives.size(); ++i) {
    LoadedIndex& index = picking->indexes[i];
    if (platform->DosSetDefaultDisk(drives[i]) != NO_ERROR) continue;
    const std::string head = HeadOf(platform, drives[i]);
    // Every other drive is searched from its root.
    const std::string anchor = i == 0 ? here : "\\";
    KeepLines keep;
    bool anchor_found = false;
    if (request.filter)
      keep = [&](const char* bytes, size_t size, std::string* kept) {
        picking->list->KeepLines(bytes, size, head, anchor, picking->fragments,
                                 &anchor_found, kept);
      };
    Load load = LoadIndex(platform, drives[i], &index, keep);
    const std::string name = std::string(1, DriveLetter(drives[i])) + ": (" +
                             platform->HostPathOfRoot(drives[i]) + ")";
    if (load == Load::kFailed)
      messages->push_back("cannot read the index of drive " + name);
    if (load != Load::kLoaded) {
      std::fputs(kNoDataMessage, picking->console);
      continue;
    }
    if (!picking->list->AddIndex(index.bytes, head, anchor, picking->fragments))
      messages->push_back("the index of drive " + name + " is too large");
  }
}

// A directory that an index names is gone: the index is older than the
// tree, which is said once for each drive, as a jump says it.
void NoteGone(Picking* picking, uint32_t drive, const std::string& refusal) {
  for (uint32_t seen : picking->stale_drives)
    if (seen == drive) return;
  picking->stale_drives.push_back(drive);
  uint32_t current = 0, drive_map = 0;
  picking->shell_platform->DosQueryCurrentDisk(&current, &drive_map);
  picking->stale.push_back(
      GoneTargetMessage(picking->shell_platform, current, drive, refusal));
}

// The one place where a line of an index becomes a host directory: looked
// up on the host as a jump there would be: false when it leads nowhere
// (any more). Where siblings fold alike, its rank among the equal lines of
// its index tells which it is. A row shown before is taken as it was found
// unless `afresh`.
bool LookUp(Picking* picking, const Choice& choice, std::string* directory,
            bool afresh = false) {
  const PickList& list = *picking->list;
  const uint32_t drive = list.DriveOf(choice);
  const uint64_t key = uint64_t{choice.index} << 32 | choice.offset;
  if (!afresh) {
    auto seen = picking->shown.find(key);
    if (seen != picking->shown.end()) {
      *directory = seen->second;
      return true;
    }
  }
  picking->shown.erase(key);
  std::string path(list.TextOf(choice), choice.length);
  const std::string& gone = picking->gone_line;
  if (drive == picking->gone_drive && path.size() > gone.size() &&
      path.compare(0, gone.size(), gone) == 0 && path[gone.size()] == '\\')
    return false;
  const char* text = list.TextOf(choice);
  HandOffResult result = FollowScript(
      picking->platform, TargetScriptText(drive, path.c_str()), nullptr,
      [&](size_t* rank) {
        const char* bytes = text - choice.offset;
        return RankOfLineIn(bytes, choice.offset + choice.length, path,
                            choice.offset, rank);
      });
  if (result.missing) {
    NoteGone(picking, drive, result.message);
    picking->gone_drive = drive;
    picking->gone_line = path;
  }
  if (result.refused || result.directory.empty()) return false;
  // Enough for any session's rows; should it not be, it starts again.
  if (picking->shown.size() >= 4096) picking->shown.clear();
  picking->shown[key] = result.directory;
  *directory = result.directory;
  return true;
}

// The first `wanted` choices whose directories are there, at most; the
// others on the way are dropped, all at once.
std::vector<std::string> FirstThere(Picking* picking, size_t wanted) {
  PickList& list = *picking->list;
  std::vector<std::string> found;
  for (size_t position = 0; found.size() < wanted && position < list.size();
       ++position) {
    std::string directory;
    if (LookUp(picking, list.at(position), &directory))
      found.push_back(directory);
    else
      list.Drop(position);
  }
  list.Compact({});
  return found;
}

// When nothing was found there: a miss, or, when the lines found named
// only directories that are gone, what a jump to one of them says.
int NothingThere(const Picking& picking) {
  return picking.stale.empty() ? kExitNotFound : kExitRefused;
}

int Filter(Picking* picking, std::FILE* out) {
  PickList& list = *picking->list;
  list.RankFirst(list.size());
  bool any = false;
  for (size_t position = 0; position < list.size(); ++position) {
    std::string directory;
    if (!LookUp(picking, list.at(position), &directory)) continue;
    std::fprintf(out, "%s\n", directory.c_str());
    any = true;
  }
  return any ? kExitDone : NothingThere(*picking);
}

// The rows in view and their directories, each looked up when it is first
// shown; the choices whose directories are gone are dropped, all at once,
// and the rows in view are those that are there.
struct Row {
  size_t position;
  std::string directory;
};

std::vector<Row> RowsInView(Picking* picking, PickScreen* screen) {
  PickList& list = *picking->list;
  const size_t wanted = static_cast<size_t>(std::max(0, screen->rows));
  for (;;) {
    KeepInView(list.size(), screen);
    list.RankFirst(screen->first + wanted);
    std::vector<Row> rows;
    bool dropped = false;
    auto there = [&](size_t position, Row* row) {
      row->position = position;
      if (LookUp(picking, list.at(position), &row->directory)) return true;
      list.Drop(position);
      dropped = true;
      return false;
    };
    Row row;
    for (size_t p = screen->first; p < list.size() && rows.size() < wanted; ++p)
      if (there(p, &row)) rows.push_back(row);
    // Short of rows at the end: those before come into view.
    for (size_t p = screen->first; p-- > 0 && rows.size() < wanted;)
      if (there(p, &row)) rows.insert(rows.begin(), row);
    if (!dropped) return rows;
    size_t top = rows.empty() ? screen->first : rows[0].position;
    list.Compact({&top, &screen->selected});
    for (size_t i = 0; i < rows.size(); ++i) rows[i].position = top + i;
    screen->first = top;
    KeepInView(list.size(), screen);
    if (screen->first == top) return rows;
  }
}

// The bytes of the directory that the query's words and the fragments
// match; and the length of the drive's directory at its start, or 0.
std::vector<bool> MarksOf(Picking* picking, const Choice& choice,
                          const std::string& directory, size_t* dimmed) {
  PickList& list = *picking->list;
  size_t head = 0;
  const std::string shown = list.ShownText(choice, &head);
  std::vector<bool> marks(shown.size(), false);
  Scorer scorer;
  scorer.Mark(list.words(), shown.data(), shown.size(), &marks);
  std::vector<bool> line_marks;
  picking->fragments.Mark(list.TextOf(choice), choice.length, &line_marks);
  const size_t from = choice.length - (shown.size() - head);
  for (size_t i = from; i < choice.length; ++i)
    if (line_marks[i]) marks[head + i - from] = true;
  // The directory spells the text, its names as the host has them.
  *dimmed = 0;
  if (directory.size() != shown.size()) return {};
  if (head < shown.size()) *dimmed = head;
  return marks;
}

Frame MakeFrame(Picking* picking, PickScreen* screen, int columns) {
  PickList& list = *picking->list;
  Frame frame;
  std::vector<Row> rows = RowsInView(picking, screen);
  const std::string count =
      std::to_string(list.size()) + "/" + std::to_string(list.all());
  const int count_columns = static_cast<int>(count.size());
  const int query_room = columns - 3 - (columns > 20 + count_columns ? count_columns + 2 : 0);
  int cursor_column = 0;
  ShownText query = ShowQuery(screen->query, screen->cursor,
                              std::max(1, query_room), &cursor_column);
  frame.prompt = "> " + query.bytes;
  frame.cursor_column = 2 + cursor_column;
  if (columns > 20 + count_columns) {
    int gap = columns - 1 - 2 - query.columns - count_columns;
    frame.prompt += std::string(static_cast<size_t>(std::max(1, gap)), ' ') +
                    "\x1b[2m" + count + "\x1b[0m";
  }
  for (const Row& row : rows) {
    const Choice& choice = list.at(row.position);
    RowLook look;
    look.selected = row.position == screen->selected;
    look.colour = picking->colour;
    std::vector<bool> marks = MarksOf(picking, choice, row.directory, &look.dimmed);
    ShownText shown = ShowText(row.directory.data(), row.directory.size(), marks,
                               std::max(1, columns - 3), look);
    frame.rows.push_back((look.selected ? "\x1b[7m> " : "  ") + shown.bytes);
  }
  return frame;
}

enum class Step { kGoOn, kChosen, kCancelled };

// Applies one key; a choice made leaves its directory in `chosen`.
Step ApplyKey(Picking* picking, const Key& key, PickScreen* screen,
              std::string* chosen) {
  PickList& list = *picking->list;
  if (key.kind == KeyKind::kLeave ||
      (key.kind == KeyKind::kDeleteOrLeave && screen->query.empty()))
    return Step::kCancelled;
  if (key.kind == KeyKind::kChoose) {
    KeepInView(list.size(), screen);
    if (list.size() == 0) return Step::kGoOn;
    // Looked up once more: it may have gone since it was drawn.
    if (LookUp(picking, list.at(screen->selected), chosen, true)) return Step::kChosen;
    list.Drop(screen->selected);
    list.Compact({&screen->first, &screen->selected});
    return Step::kGoOn;
  }
  switch (EditQuery(key, &screen->query, &screen->cursor)) {
    case QueryEdit::kChanged:
      list.SetQuery(screen->query);
      screen->selected = screen->first = 0;
      return Step::kGoOn;
    case QueryEdit::kMoved:
      return Step::kGoOn;
    case QueryEdit::kNone:
      break;
  }
  MoveSelection(key.kind, list.size(), screen);
  return Step::kGoOn;
}

PickOutcome Interact(Picking* picking) {
  PickOutcome outcome;
  std::string problem;
  std::unique_ptr<Terminal> terminal = Terminal::Open(&problem);
  if (terminal == nullptr) {
    outcome.result.status = kExitNoTerminal;
    outcome.result.messages.push_back(problem);
    return outcome;
  }
  terminal->WriteWhenKilled(EraseFrame());
  PickScreen screen;
  TerminalSize size = terminal->Size();
  screen.rows = RowsFor(size.rows);
  bool drawn = terminal->Write(MakeRoom(screen.rows)) &&
               terminal->Write(DrawFrame(MakeFrame(picking, &screen, size.columns)));
  KeyReader reader;
  Step step = Step::kGoOn;
  std::string chosen;
  while (drawn && step == Step::kGoOn) {
    std::string input;
    Terminal::Event event = terminal->Wait(reader.waiting() ? kEscapeWaitMs : -1, &input);
    std::vector<Key> keys;
    if (event == Terminal::Event::kInput) keys = reader.Feed(input);
    if (event == Terminal::Event::kTimeout) keys = reader.Flush();
    if (event == Terminal::Event::kEnded) {
      outcome.ended_by_signal = terminal->ending_signal();
      step = Step::kCancelled;
      break;
    }
    if (event == Terminal::Event::kFailed) {
      drawn = false;
      break;
    }
    if (event == Terminal::Event::kResized) {
      size = terminal->Size();
      screen.rows = RowsFor(size.rows);
      drawn = terminal->Write(EraseFrame() + MakeRoom(screen.rows));
    }
    for (const Key& key : keys)
      if ((step = ApplyKey(picking, key, &screen, &chosen)) != Step::kGoOn) break;
    if (step == Step::kGoOn && drawn)
      drawn = terminal->Write(DrawFrame(MakeFrame(picking, &screen, size.columns)));
  }
  terminal->Write(EraseFrame());
  if (!drawn) {
    outcome.result.status = kExitNoTerminal;
    outcome.result.messages.push_back("the terminal went away");
  } else if (step == Step::kChosen) {
    outcome.result.directory = chosen;
  } else {
    outcome.result.status = outcome.ended_by_signal != 0
                                ? 128 + outcome.ended_by_signal
                                : kExitNotFound;
  }
  return outcome;
}

PickOutcome Pick(Host* host, const DriveTable& table,
                 const PickRequest& request, std::FILE* console,
                 std::FILE* list) {
  PickOutcome outcome;
  Platform platform(host, table);

  // A shortcut leads to one directory only.
  if (request.fragments.size() == 1) {
    const std::string word = IndexWord(request.fragments[0]);
    if (const char* path = ShortcutPath(word.c_str())) {
      uint32_t drive = 0, drive_map = 0;
      platform.DosQueryCurrentDisk(&drive, &drive_map);
      HandOffResult result =
          FollowScript(&platform, TargetScriptText(drive, path));
      if (result.refused) {
        outcome.result.status = kExitRefused;
        outcome.result.messages.push_back(result.message);
      } else if (request.filter) {
        std::fprintf(list, "%s\n", result.directory.c_str());
      } else {
        outcome.result.directory = result.directory;
      }
      return outcome;
    }
  }

  // Made before the picker moves anywhere: it stays where the shell is.
  Platform shell_platform(host, table);
  const char* no_colour = host->Environment("NO_COLOR");
  Picking picking{&platform, &shell_platform, Threads(host), console,
                  no_colour == nullptr || *no_colour == '\0', {}, WordSet({}),
                  nullptr, {}, {}, 0, {}, {}};
  CollectChoices(request, &picking, &outcome.result.messages);
  std::vector<std::string>& messages = outcome.result.messages;
  if (request.filter) {
    outcome.result.status = Filter(&picking, list);
  } else if (std::vector<std::string> there = FirstThere(&picking, 2);
             there.size() == 1) {
    outcome.result.directory = there[0];
  } else if (there.empty()) {
    if (picking.stale.empty()) std::fputs(kNotFoundMessage, console);
    outcome.result.status = NothingThere(picking);
  } else {
    std::fflush(console);
    PickOutcome picked = Interact(&picking);
    picked.result.messages.insert(picked.result.messages.begin(),
                                  messages.begin(), messages.end());
    outcome = std::move(picked);
  }
  outcome.result.messages.insert(outcome.result.messages.end(),
                                 picking.stale.begin(), picking.stale.end());
  return outcome;
}

}  // namespace

bool ParsePickRequest(const std::vector<std::string>& args,
                      PickRequest* request, std::string* problem) {
  size_t at = 0;
  if (at < args.size() && args[at] == "--filter") {
    if (at + 1 >= args.size()) {
      *problem = "--filter needs the query";
      return false;
    }
    request->filter = true;
    request->query = args[at + 1];
    at += 2;
  }
  if (at < args.size() && args[at] == "--") ++at;
  request->fragments.assign(args.begin() + static_cast<ptrdiff_t>(at), args.end());
  return true;
}

PickOutcome RunPick(Host* host, const DriveTable& table,
                    const PickRequest& request, std::FILE* console,
                    std::FILE* list) {
  // The terminal is put back on the way out.
  try {
    return Pick(host, table, request, console, list);
  } catch (const std::bad_alloc&) {
    PickOutcome outcome;
    outcome.result.status = kExitNotWritten;
    outcome.result.messages.push_back("out of memory; the pick was given up");
    return outcome;
  }
}

}  // namespace vud
