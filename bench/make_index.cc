// make_index: writes a made-up index file for the benchmarks in bench/.
//
//   make_index LINES FILE [--seed N] [--middle FRAGMENT] FRAGMENT...
//
// The file is a valid index of LINES lines: the root line first, then a
// random tree of real-looking names (words of system and home trees,
// versions, dates, hashes, now and then a blank or a letter outside ASCII)
// depth first, folded, each line ended by CR LF. Its last lines are a
// planted subtree: a directory "clients" with one line holding each
// FRAGMENT, and right after them the directory "anchor" with a few
// subdirectories, so that a seek from "anchor" for a fragment reads to the
// end and wraps around almost the whole file. With --middle, one line in
// the middle of the file holds that fragment. No other line holds any of
// the fragments. Prints the anchor's path below the root, with "/" between
// the names. The same arguments always give the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bench/random.h"

using vud::Random;

namespace {

constexpr size_t kLongestLine = 256;

const char* const kWords[] = {
    "src", "lib", "include", "bin", "share", "doc", "docs", "test", "tests",
    "build", "dist", "node_modules", "vendor", "assets", "images", "img", "css",
    "js", "static", "templates", "config", "scripts", "tools", "utils",
    "examples", "data", "cache", "logs", "tmp", "backup", "photos", "music",
    "videos", "downloads", "documents", "desktop", "projects", "work", "local",
    "opt", "var", "etc", "python3.11", "site-packages", "__pycache__", "locale",
    "lc_messages", "man", "man1", "fonts", "icons", "themes", "plugins",
    "modules", "packages", "internal", "cmd", "pkg", "api", "core", "common",
    "util", "resources", "res", "layout", "drawable", "values", "main", "java",
    "com", "org", "net", "app", "apps", "web", "public", "private", "server",
    "client", "models", "views", "controllers", "migrations", "fixtures",
    "stubs", "mocks", "generated", "gen", "out", "target", "release", "debug",
    "x86_64-linux-gnu", "aarch64", "amd64", "kernel", "drivers", "firmware",
    "sound", "media", "pictures", "screenshots", "invoices", "reports",
    "archive", "old", "new", "misc", "notes", "books", "papers", "thesis",
    "slides", "2019", "2020", "2021", "2022", "2023", "2024", "q1", "q2", "v1",
    "v2", "beta", "stable", "upstream", "patches", "debian", "ports", "linux",
    "gnome", "kde", "qt5", "gtk-3.0", "perl5", "ruby", "go", "rust", "cargo",
    "registry", "index", "objects", "refs", "hooks", "schemas", "caf\xc3\xa9",
    "b\xc3\xbc" "cher", "m\xc3\xbcller", "fran\xc3\xa7" "ais",
};

class IndexWriter {
 public:
  IndexWriter(std::FILE* out, long lines, uint64_t seed,
              const std::vector<std::string>& fragments, std::string middle)
      : out_(out),
        budget_(lines),
        middle_at_(lines / 2),
        random_(seed),
        fragments_(fragments),
        middle_(std::move(middle)) {}

  void Line(const std::string& path) {
    std::fputs(path.empty() ? "\\" : path.c_str(), out_);
    std::fputs("\r\n", out_);
    --budget_;
  }

  // Subdirectories of `path`, each followed by its own subtree, while lines
  // are left; the root takes subtrees until none are.
  void Tree(const std::string& path, int depth) {
    int children = depth == 0 ? 1 << 30 : random_.Between(0, Fanout(depth));
    std::set<std::string> names;
    for (int i = 0; i < children && budget_ > 0; ++i) {
      std::string child = path + "\\" + Name();
      if (child.size() > kLongestLine || HoldsAFragment(child) ||
          !names.insert(child).second)
        continue;
      Line(child);
      if (!middle_.empty() && !middle_planted_ && budget_ <= middle_at_) {
        Plant(child, child + "\\" + middle_);
        middle_planted_ = true;
      }
      if (depth < 9) Tree(child, depth + 1);
    }
  }

  // The lines of `path` and of the directories above it below `parent`,
  // which is listed: a fragment with backslashes in it names several.
  static void AddPath(const std::string& parent, const std::string& path,
                      std::vector<std::string>* lines) {
    for (size_t at = path.find('\\', parent.size() + 1);
         at != std::string::npos; at = path.find('\\', at + 1))
      lines->push_back(path.substr(0, at));
    lines->push_back(path);
  }

  void Plant(const std::string& parent, const std::string& path) {
    std::vector<std::string> lines;
    AddPath(parent, path, &lines);
    for (const std::string& line : lines) Line(line);
    planted_.insert(planted_.end(), lines.begin(), lines.end());
  }

  const std::vector<std::string>& planted() const { return planted_; }

 private:
  static int Fanout(int depth) { return depth < 3 ? 12 : depth < 6 ? 4 : 2; }

  bool HoldsAFragment(const std::string& line) const {
    for (const std::string& fragment : fragments_)
      if (line.find(fragment) != std::string::npos) return true;
    return !middle_.empty() && line.find(middle_) != std::string::npos;
  }

  std::string Word() {
    return kWords[random_.Below(sizeof kWords / sizeof *kWords)];
  }

  std::string Number(int digits) {
    std::string number;
    for (int i = 0; i < digits; ++i)
      number += static_cast<char>('0' + random_.Below(10));
    return number;
  }

  std::string Name() {
    int roll = random_.Between(0, 99);
    if (roll < 52) return Word();
    if (roll < 66) return Word() + "-" + Word();
    if (roll < 75) return Word() + "_" + Word();
    if (roll < 83)
      return Word() + "-" + Number(1) + "." + Number(random_.Between(1, 2)) +
             (random_.Chance(50) ? "." + Number(1) : "");
    if (roll < 88) {
      static const char kHex[] = "0123456789abcdef";
      std::string hash(8, ' ');
      for (char& c : hash) c = kHex[random_.Below(16)];
      return hash;
    }
    if (roll < 93) return Word() + Number(random_.Between(1, 3));
    if (roll < 96)
      return "20" + Number(2) + "-" + Number(2) + "-" + Number(2);
    return Word() + " " + Word();
  }

  std::FILE* out_;
  long budget_;
  long middle_at_;
  Random random_;
  std::vector<std::string> fragments_;
  std::string middle_;
  bool middle_planted_ = false;
  std::vector<std::string> planted_;
};

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: make_index LINES FILE [--seed N] [--middle FRAGMENT] "
               "FRAGMENT... (LINES >= 100)\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::atol(argv[1]) < 100) Usage();
  const long lines = std::atol(argv[1]);
  uint64_t seed = 1;
  std::string middle;
  std::vector<std::string> fragments;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (std::strcmp(argv[i], "--middle") == 0 && i + 1 < argc)
      middle = argv[++i];
    else if (argv[i][0] != '\0')
      fragments.push_back(argv[i]);
    else
      Usage();
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  // Written in whole blocks of 64 KiB, as jev.exe writes an index: how a
  // file was written shapes how the host caches it, and every reader's
  // speed. The buffer is given, since a C library may take only the mode
  // of a call without one and keep its own smaller buffer.
  static char buffer[64 * 1024];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  // The planted subtree; its top name holds a dot and digits.
  const std::string top = "\\projects.2024", clients = top + "\\clients";
  const std::string anchor = clients + "\\anchor";
  std::vector<std::string> tail = {top, clients};
  for (const std::string& fragment : fragments)
    IndexWriter::AddPath(clients, clients + "\\" + fragment, &tail);
  tail.push_back(anchor);
  for (const char* name : {"src", "src\\lib", "src\\app", "doc", "build",
                           "build\\obj", "test", "tools"})
    tail.push_back(anchor + "\\" + name);
  std::set<std::string> distinct(tail.begin(), tail.end());
  if (distinct.size() != tail.size() ||
      static_cast<long>(tail.size()) + 20 > lines) {
    std::fprintf(stderr, "make_index: fragments that name the same lines, or"
                         " too few lines\n");
    return 2;
  }

  IndexWriter writer(out, lines - static_cast<long>(tail.size()), seed,
                     fragments, middle);
  writer.Line("");
  writer.Tree("", 0);
  for (const std::string& line : tail) writer.Line(line);
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  // Each fragment in exactly one line: the random ones hold none.
  std::vector<std::string> all = writer.planted();
  all.insert(all.end(), tail.begin(), tail.end());
  if (!middle.empty()) fragments.push_back(middle);
  for (const std::string& fragment : fragments) {
    int holding = 0;
    for (const std::string& line : all)
      holding += line.find(fragment) != std::string::npos;
    if (holding != 1) {
      std::fprintf(stderr, "make_index: \"%s\" lies in %d planted lines\n",
                   fragment.c_str(), holding);
      return 1;
    }
  }
  std::string host_path = anchor.substr(1);
  for (char& c : host_path)
    if (c == '\\') c = '/';
  std::printf("%s\n", host_path.c_str());
  return 0;
}
