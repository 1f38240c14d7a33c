/*
 * Runs the case-blind lookup against a real directory through the POSIX host. Every test starts
 * from the same tree, in which several names differ only in case, and checks both what opens and
 * the host name reported for it.
 */
#include "platform/name_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "host/posix_host.h"
#include "tests/support/temp_tree.h"

namespace vud {
namespace {

// A directory whose names differ only in case, as a real host holds them.
class NameLookupTest : public ::testing::Test {
 protected:
  // The tree needs a file system that tells case apart, as the directory "GAMMA" and the file
  // "gamma" must stand side by side.
  NameLookupTest() {
    for (const char* dir : {"alpha", "Alpha", "ALPHA", "Beta", "GAMMA"})
      tree_.MakeDirs(dir);
    tree_.WriteFile("gamma", "a file");
    tree_.WriteFile("notes", "old");
    HostError error;
    dir_ = host_.OpenDirectory(tree_.root(), &error);
  }

  TempTree tree_;
  PosixHost host_;
  // Declared last and so destroyed first, while the host and the tree still exist.
  std::unique_ptr<HostDir> dir_;
};

TEST_F(NameLookupTest, ChildIsTheExactNameElseTheFirstThatFoldsToIt) {
  // "aLpHa" matches no entry exactly and three by folding; "ALPHA" wins because capitals come
  // before small letters in byte order.
  struct Case {
    const char* name;
    const char* found;  // null: nothing opens
  } cases[] = {
      {"alpha", "alpha"}, {"Alpha", "Alpha"}, {"aLpHa", "ALPHA"},
      {"beta", "Beta"},
      {"gamma", "GAMMA"},  // the exact name is a file
      {"notes", nullptr},  {"missing", nullptr}, {".", nullptr},
      {"..", nullptr},     {"", nullptr},        {"Beta/..", nullptr},
      {"a\\b", nullptr},
  };
  for (const Case& c : cases) {
    std::string found;
    HostError error;
    std::unique_ptr<HostDir> child =
        OpenChild(&host_, dir_.get(), c.name, &found, &error);
    if (c.found == nullptr) {
      EXPECT_EQ(child, nullptr) << c.name;
      EXPECT_NE(error, HostError::kFailed) << c.name;
    } else {
      ASSERT_NE(child, nullptr) << c.name << ": " << error.reason;
      EXPECT_EQ(found, c.found) << c.name;
    }
  }
}

TEST_F(NameLookupTest, FoldedMatchOfAnyTypeGivesTheTypeFound) {
  HostEntryType type = HostEntryType::kNone;
  std::string match;
  ASSERT_TRUE(FindFoldedMatch(&host_, dir_.get(), "Gamma", &type, &match));
  EXPECT_EQ(match, "GAMMA");  // before "gamma" in byte order
  EXPECT_EQ(type, HostEntryType::kDirectory);
  // The call above left kDirectory here, so the filter is set again. Asking for files passes over
  // "GAMMA", though it comes first.
  type = HostEntryType::kFile;
  ASSERT_TRUE(FindFoldedMatch(&host_, dir_.get(), "Gamma", &type, &match));
  EXPECT_EQ(match, "gamma");
  type = HostEntryType::kNone;
  EXPECT_FALSE(FindFoldedMatch(&host_, dir_.get(), "delta", &type, &match));
}

TEST_F(NameLookupTest, FileOpensUnderTheNameThatFoldsToIt) {
  std::string opened;
  HostError error;
  std::unique_ptr<HostFile> file =
      OpenFileIn(&host_, dir_.get(), "NOTES", FileAccess::kWrite, &opened,
                 &error);
  ASSERT_NE(file, nullptr) << error.reason;
  EXPECT_EQ(opened, "notes");
  ASSERT_TRUE(file->Write("new", 3));
  ASSERT_TRUE(file->Close());
  file.reset();
  EXPECT_EQ(tree_.ReadFile("notes"), "new");
  // The write went into the existing entry and made no second one beside it.
  EXPECT_FALSE(tree_.Exists("NOTES"));

  // A name that folds to nothing is created as written.
  file = OpenFileIn(&host_, dir_.get(), "Fresh.TXT", FileAccess::kWrite,
                    &opened, &error);
  ASSERT_NE(file, nullptr) << error.reason;
  EXPECT_EQ(opened, "Fresh.TXT");

  // A directory that folds the same blocks the name.
  file = OpenFileIn(&host_, dir_.get(), "beta", FileAccess::kRead, &opened,
                    &error);
  // No entry is named "beta" exactly, so the search for any type finds the directory "Beta", and
  // the open ends there with kWrongType.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(error, HostError::kWrongType);
}

}  // namespace
}  // namespace vud
