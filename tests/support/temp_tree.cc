/*
 * Makes a directory with a unique name for one test and removes it with the object. The other
 * methods turn a relative name into a path below root_ through Path, so the constructor must have
 * set root_ first. Failures to create or write throw, while the destructor ignores errors.
 */
#include "tests/support/temp_tree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vud {

TempTree::TempTree(const std::string& base) {
  fs::path directory = base.empty() ? fs::temp_directory_path() : fs::path(base);
  // mkdtemp replaces the X's in place, so afterwards `pattern` is the name of the directory made.
  std::string pattern = (directory / "vud-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary directory");
  // Reachable by the other user that some tests run the program as.
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  root_ = fs::canonical(pattern).string();
}

TempTree::~TempTree() {
  std::error_code ignored;
  if (fs::remove_all(root_, ignored) != static_cast<std::uintmax_t>(-1) &&
      !fs::exists(root_, ignored))
    return;
  // Give back what a test took away, so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(
           root_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator enters a directory only on the next increment, so the permissions added here
    // let it descend. is_directory follows links; without the second test, a link could change a
    // directory outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all,
                      fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

std::string TempTree::Path(const std::string& relative) const {
  return relative.empty() ? root_ : root_ + "/" + relative;
}

void TempTree::MakeDirs(const std::string& relative) const {
  fs::create_directories(Path(relative));
}

void TempTree::WriteFile(const std::string& relative,
                         const std::string& bytes) const {
  fs::path path = Path(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string TempTree::ReadFile(const std::string& relative) const {
  std::ifstream in(Path(relative), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  // An empty file sets the failbit of `bytes` here, but str() still gives "", distinct from
  // "<missing>".
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempTree::Exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status does not follow a link, so a dangling one counts as existing.
  return fs::exists(fs::symlink_status(Path(relative), ignored));
}

}  // namespace vud
