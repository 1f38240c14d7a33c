// A temporary directory tree for tests, removed with the object.
#ifndef VUD_TESTS_SUPPORT_TEMP_TREE_H_
#define VUD_TESTS_SUPPORT_TEMP_TREE_H_

#include <string>

namespace vud {

class TempTree {
 public:
  // Below the system's temporary directory, or below `base` when given.
  explicit TempTree(const std::string& base = "");
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // The tree's absolute path, links resolved; "relative" below it.
  const std::string& root() const { return root_; }
  std::string Path(const std::string& relative) const;

  void MakeDirs(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::string& bytes) const;
  // The file's bytes, or "<missing>" when there is no such file.
  std::string ReadFile(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string root_;
};

}  // namespace vud

#endif  // VUD_TESTS_SUPPORT_TEMP_TREE_H_
