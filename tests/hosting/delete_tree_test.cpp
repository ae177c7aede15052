// Recursive deletion of files and directory trees.
#include <norva/hosting/delete_tree.h>

#include <norva/files.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using norva::hosting::DeleteTree;

// Each test gets its own new directory under /tmp from mkdtemp, so no two tests share entries, and
// every name a test passes to Path is relative to it.
class DeleteTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/norva-delete-tree-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  // Write permission is given back recursively before rm -rf, because a test can stop before
  // DeleteTree runs and leave read-only directories such as top/inner at 0555, whose entries rm
  // could not unlink; chmod errors are thrown away.
  void TearDown() override { std::system(("chmod -R u+w " + root_ + " 2>/dev/null; rm -rf " + root_).c_str()); }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }
  void MakeFile(const std::string& name, bool readOnly = false) const {
    std::ofstream(Path(name)) << "content";
    if (readOnly) ::chmod(Path(name).c_str(), 0444);
  }
  void MakeDir(const std::string& name) const { ASSERT_EQ(::mkdir(Path(name).c_str(), 0755), 0); }
  // lstat rather than stat, so a symbolic link is judged as itself and not by its target.
  bool Exists(const std::string& name) const {
    struct stat info{};
    return ::lstat(Path(name).c_str(), &info) == 0;
  }

  std::string root_;
};

TEST_F(DeleteTreeTest, MissingPathCountsAsDeleted) {
  EXPECT_EQ(DeleteTree(Path("nothing-here"), true), S_OK);
  EXPECT_EQ(DeleteTree(Path("nothing-here"), false), S_OK);
}

TEST_F(DeleteTreeTest, RemovesReadOnlyFilesAndNestedDirectories) {
  MakeDir("top");
  MakeDir("top/inner");
  MakeDir("top/inner/deepest");
  MakeDir("top/.hidden");
  MakeFile("top/a.txt", true);
  MakeFile("top/inner/b.txt", true);
  MakeFile("top/inner/deepest/c.txt");
  MakeFile("top/.hidden/d.txt", true);
  ::chmod(Path("top/inner").c_str(), 0555);  // a read-only directory
  EXPECT_EQ(DeleteTree(Path("top"), true), S_OK);
  EXPECT_FALSE(Exists("top"));
}

TEST_F(DeleteTreeTest, SingleFile) {
  MakeFile("only.txt", true);
  EXPECT_EQ(DeleteTree(Path("only.txt"), false), S_OK);
  EXPECT_FALSE(Exists("only.txt"));
}

TEST_F(DeleteTreeTest, SkipsNamesEndingInABracedGuid) {
  MakeDir("top");
  // This entry stays in place, so top cannot be removed and DeleteTree returns
  // ERROR_DIR_NOT_EMPTY, while the other entries are still deleted.
  MakeFile("top/report.{00000000-0000-0000-0000-000000000001}");
  MakeFile("top/plain.txt");
  // Too short to be name.{GUID}: deleted like any other entry.
  MakeFile("top/.{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(DeleteTree(Path("top"), true), HRESULT_FROM_WIN32(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(Exists("top/report.{00000000-0000-0000-0000-000000000001}"));
  EXPECT_FALSE(Exists("top/plain.txt"));
  EXPECT_FALSE(Exists("top/.{00000000-0000-0000-0000-000000000001}"));
}

TEST_F(DeleteTreeTest, LinksAreRemovedNotFollowed) {
  MakeDir("outside");
  MakeFile("outside/keep.txt", true);
  MakeDir("top");
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("top/link").c_str()), 0);
  EXPECT_EQ(DeleteTree(Path("top"), true), S_OK);
  EXPECT_FALSE(Exists("top"));
  EXPECT_TRUE(Exists("outside/keep.txt"));
  DWORD attributes = 0;
  ASSERT_EQ(norva::GetFileAttributesOf(Path("outside/keep.txt"), &attributes), 0u);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_READONLY) << "the link's target keeps its attributes";
}

TEST_F(DeleteTreeTest, OverlongPathFails) {
  // Far beyond what the file system takes: refused, never reported as deleted.
  EXPECT_EQ(DeleteTree(root_ + "/" + std::string(31997, 'a'), true), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
}

}  // namespace
