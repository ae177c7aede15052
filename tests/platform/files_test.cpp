/*
 * Tests the norva file helpers that report POSIX file state in Win32 terms: attributes, attribute
 * changes, deletion, directory creation and removal, sizes, listings and errno translation. A
 * fixture gives each test its own mkdtemp directory and builds regular files, directories and
 * symlinks in it through small helpers. Expected attribute flags come from the file type, the
 * write permission bits and a leading dot in the name, and expected error codes are ERROR_ values.
 */
#include <norva/files.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test works in a fresh temporary directory.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in the buffer itself, so the pattern string becomes the
    // created directory's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "norva-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // Every non-link entry gets 0700 first so permission bits a test set cannot block remove_all.
    // Links are skipped because chmod follows them to their target.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored)) {
      if (!entry.is_symlink()) chmod(entry.path().c_str(), 0700);
    }
    std::filesystem::remove_all(root_, ignored);
  }

  std::string Path(const std::string& name) const { return root_ + "/" + name; }

  // The temporary ofstream is closed at the end of this statement, so the content is on disk
  // before the path is returned.
  std::string MakeFile(const std::string& name, const std::string& content = "") const {
    std::ofstream(Path(name), std::ios::binary) << content;
    return Path(name);
  }

  std::string MakeDirectory(const std::string& name) const {
    EXPECT_EQ(mkdir(Path(name).c_str(), 0755), 0);
    return Path(name);
  }

  std::string MakeLink(const std::string& name, const std::string& target) const {
    EXPECT_EQ(symlink(target.c_str(), Path(name).c_str()), 0);
    return Path(name);
  }

  // Any error becomes INVALID_FILE_ATTRIBUTES, so a failed lookup shows up as a mismatch against
  // the expected flags.
  static DWORD AttributesOf(const std::string& path) {
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    DWORD error = norva::GetFileAttributesOf(path, &attributes);
    return error == ERROR_SUCCESS ? attributes : INVALID_FILE_ATTRIBUTES;
  }

  std::string root_;
};

// Regular files carry ARCHIVE, directories carry DIRECTORY instead, a leading dot adds HIDDEN and
// missing write permission adds READONLY. A symlink reports itself as ARCHIVE|REPARSE_POINT
// whether its target is a directory or missing. The trailing "/" and "/." cases show that the name
// of the last real component decides HIDDEN.
TEST_F(FilesTest, AttributesComeFromTypePermissionsAndName) {
  std::string readOnly = MakeFile("locked");
  chmod(readOnly.c_str(), 0444);
  const struct {
    std::string path;
    DWORD attributes;
  } cases[] = {
      {MakeFile("plain.txt", "abc"), FILE_ATTRIBUTE_ARCHIVE},
      {MakeFile(".profile"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {readOnly, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY},
      {MakeDirectory("sub"), FILE_ATTRIBUTE_DIRECTORY},
      {MakeDirectory(".cache") + "/", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN},
      {MakeLink("to-dir", root_), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {MakeLink("dangling", Path("nowhere")), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {root_ + "/.", FILE_ATTRIBUTE_DIRECTORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AttributesOf(c.path), c.attributes);
  }
}

// A file used as a directory gives PATH_NOT_FOUND, not FILE_NOT_FOUND. A 300-character component
// is longer than the common 255-byte NAME_MAX.
TEST_F(FilesTest, MissingPathsGiveNotFoundErrors) {
  std::string file = MakeFile("file");
  DWORD attributes = 0;
  EXPECT_EQ(norva::GetFileAttributesOf(Path("missing"), &attributes), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(norva::GetFileAttributesOf(file + "/below", &attributes), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(norva::GetFileAttributesOf(Path(std::string(300, 'n')), &attributes), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(norva::GetFileAttributesOf(file, nullptr), ERROR_INVALID_PARAMETER);
}

// READONLY clears every write bit (0664 becomes 0444). NORMAL restores only the owner's write bit
// (0644, not the earlier 0664). HIDDEN is not stored because it comes only from the name.
TEST_F(FilesTest, SettingReadOnlyTogglesWritePermission) {
  std::string file = MakeFile("doc");
  chmod(file.c_str(), 0664);
  ASSERT_EQ(norva::SetFileAttributesOf(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  struct stat status{};
  stat(file.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0444u);
  EXPECT_EQ(AttributesOf(file), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);  // hidden cannot be set

  ASSERT_EQ(norva::SetFileAttributesOf(file, FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  stat(file.c_str(), &status);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  EXPECT_EQ(AttributesOf(file), FILE_ATTRIBUTE_ARCHIVE);

  EXPECT_EQ(norva::SetFileAttributesOf(Path("missing"), FILE_ATTRIBUTE_NORMAL), ERROR_FILE_NOT_FOUND);
}

// DeleteFileAt refuses read-only files and directories with ACCESS_DENIED. It removes a dangling
// link itself, without following it.
TEST_F(FilesTest, DeleteRemovesFilesAndLinksOnly) {
  std::string file = MakeFile("gone");
  EXPECT_EQ(norva::DeleteFileAt(file), ERROR_SUCCESS);
  EXPECT_EQ(access(file.c_str(), F_OK), -1);

  std::string link = MakeLink("dangling", Path("nowhere"));
  EXPECT_EQ(norva::DeleteFileAt(link), ERROR_SUCCESS);

  std::string readOnly = MakeFile("kept");
  chmod(readOnly.c_str(), 0444);
  EXPECT_EQ(norva::DeleteFileAt(readOnly), ERROR_ACCESS_DENIED);
  EXPECT_EQ(norva::DeleteFileAt(MakeDirectory("dir")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(norva::DeleteFileAt(Path("missing")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(access(readOnly.c_str(), F_OK), 0);
}

// An existing directory or file both give ALREADY_EXISTS. RemoveDirectoryAt on a regular file
// gives ERROR_DIRECTORY.
TEST_F(FilesTest, CreateAndRemoveDirectories) {
  std::string dir = Path("new");
  EXPECT_EQ(norva::CreateDirectoryAt(dir), ERROR_SUCCESS);
  EXPECT_EQ(AttributesOf(dir), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(norva::CreateDirectoryAt(dir), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(norva::CreateDirectoryAt(MakeFile("taken")), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(norva::CreateDirectoryAt(Path("no/such/parent")), ERROR_PATH_NOT_FOUND);

  MakeFile("new/inside");
  EXPECT_EQ(norva::RemoveDirectoryAt(dir), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(norva::DeleteFileAt(dir + "/inside"), ERROR_SUCCESS);
  EXPECT_EQ(norva::RemoveDirectoryAt(dir), ERROR_SUCCESS);
  EXPECT_EQ(norva::RemoveDirectoryAt(dir), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(norva::RemoveDirectoryAt(Path("taken")), ERROR_DIRECTORY);
}

// Sizes follow links: the link to the 5-byte file reports 5.
TEST_F(FilesTest, FileSizes) {
  ULONGLONG size = 0;
  EXPECT_EQ(norva::GetFileSizeOf(MakeFile("five", "12345"), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(norva::GetFileSizeOf(MakeLink("five-link", Path("five")), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(norva::GetFileSizeOf(MakeDirectory("dir"), &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(norva::GetFileSizeOf(Path("missing"), &size), ERROR_FILE_NOT_FOUND);
}

// Only the four direct entries are expected, without "." or "..", in byte order of their names.
// The link is not followed, so it has size 0 and no DIRECTORY flag.
TEST_F(FilesTest, ListingReportsEntriesWithoutFollowingLinks) {
  MakeFile("b.txt", "1234");
  MakeFile(".hidden", "x");
  MakeDirectory("a-dir");
  MakeFile("a-dir/nested", "not listed");
  MakeLink("c-link", Path("a-dir"));

  std::vector<norva::DirectoryEntry> entries;
  ASSERT_EQ(norva::ListDirectory(root_, &entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 4u);
  const struct {
    const char* name;
    ULONGLONG size;
    DWORD attributes;
  } expected[] = {
      {".hidden", 1, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN},
      {"a-dir", 0, FILE_ATTRIBUTE_DIRECTORY},
      {"b.txt", 4, FILE_ATTRIBUTE_ARCHIVE},
      {"c-link", 0, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].size, expected[i].size);
    EXPECT_EQ(entries[i].attributes, expected[i].attributes);
  }
}

// Next before any successful Open gives INVALID_HANDLE. After the end, NO_MORE_FILES repeats on
// every call. A moved-to reader can be opened again.
TEST_F(FilesTest, ReaderEndsWithNoMoreFilesAndReportsOpenErrors) {
  norva::DirectoryReader reader;
  norva::DirectoryEntry entry;
  EXPECT_EQ(reader.Next(&entry), ERROR_INVALID_HANDLE);
  EXPECT_EQ(reader.Open(Path("missing")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reader.Open(MakeFile("file") + "/"), ERROR_PATH_NOT_FOUND);

  ASSERT_EQ(reader.Open(root_), ERROR_SUCCESS);
  ASSERT_EQ(reader.Next(&entry), ERROR_SUCCESS);
  EXPECT_EQ(entry.name, "file");
  EXPECT_EQ(reader.Next(&entry), ERROR_NO_MORE_FILES);
  EXPECT_EQ(reader.Next(&entry), ERROR_NO_MORE_FILES);

  norva::DirectoryReader moved(std::move(reader));
  ASSERT_EQ(moved.Open(root_), ERROR_SUCCESS);
  EXPECT_EQ(moved.Next(&entry), ERROR_SUCCESS);
}

// Several errno values share one code; for example EACCES, EPERM, EROFS and EISDIR all give
// ERROR_ACCESS_DENIED.
TEST(FilesErrnoTest, ErrnoValuesMapToWin32Codes) {
  const struct {
    int err;
    DWORD win32;
  } cases[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EROFS, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EEXIST, ERROR_ALREADY_EXISTS},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {ENOSPC, ERROR_DISK_FULL},
      {EDQUOT, ERROR_DISK_FULL},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {EBUSY, ERROR_SHARING_VIOLATION},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
      {EPROTO, ERROR_GEN_FAILURE},
  };
  for (const auto& c : cases) EXPECT_EQ(norva::Win32ErrorFromErrno(c.err), c.win32) << c.err;
}

}  // namespace
