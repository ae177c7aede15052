// The rules of saving uploaded files, unit by unit: the extension list, the
// client path and the stored name, the upload folder's used space, and the
// file writer.
#include "extension_list.h"
#include "file_naming.h"
#include "scratch_folder.h"
#include "upload_folder.h"
#include "uploaded_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace norva::parcel;
using parceltest::ScratchFolder;

// Each case applies its assignments in order to one fresh list and compares the entries that
// remain.
TEST(ExtensionList, ReadsCommaSeparatedItems) {
  struct ListCase {
    std::vector<std::string> assignments;
    std::vector<std::string> entries;
  };
  // An asterisk stops only the assignment it is in: {"jpg", "*", "png"} keeps png, which a later
  // assignment adds after the list was emptied.
  const ListCase cases[] = {
      {{"jpg , gif,png "}, {"jpg", "gif", "png"}},
      {{"jpg,,  ,gif"}, {"jpg", "gif"}},
      {{"\tjpg\t"}, {"\tjpg\t"}},        // only spaces are trimmed
      {{"jpg", "gif"}, {"jpg", "gif"}},  // assignments accumulate
      {{"jpg", "gif, * ,png"}, {}},      // an asterisk item empties everything and ends the reading
      {{"*.*"}, {}},
      {{"jpg", "*", "png"}, {"png"}},
      {{".jpg"}, {".jpg"}},
  };
  for (const ListCase& c : cases) {
    ExtensionList list;
    for (const std::string& assignment : c.assignments) EXPECT_EQ(list.Add(assignment), S_OK);
    EXPECT_EQ(list.Entries(), c.entries) << testing::PrintToString(c.assignments);
  }
}

// Case is ignored when matching (JPG and Gif pass), and a listed .jpg does not match the extension
// jpg. An empty list passes any non-empty extension, and an empty extension passes only when
// rejectEmpty is false, whatever the list holds.
TEST(ExtensionList, DecidesWhichFilesMayBeSaved) {
  ExtensionList jpgGif;
  jpgGif.Add("jpg,gif");
  ExtensionList dotted;
  dotted.Add(".jpg");
  const ExtensionList any;
  struct CheckCase {
    const ExtensionList* list;
    const char* extension;
    bool rejectEmpty;
    bool allowed;
  };
  const CheckCase cases[] = {
      {&jpgGif, "JPG", true, true}, {&jpgGif, "Gif", true, true}, {&jpgGif, "png", true, false},
      {&jpgGif, "", false, true},   {&jpgGif, "", true, false},   {&dotted, "jpg", true, false},
      {&any, "exe", true, true},    {&any, "", true, false},      {&any, "", false, true},
  };
  for (const CheckCase& c : cases)
    EXPECT_EQ(c.list->Allows(c.extension, c.rejectEmpty), c.allowed)
        << "'" << c.extension << "' reject empty " << c.rejectEmpty;
}

// The base name follows the last slash or backslash, so the ../../ of the evil.asp case is cut
// away; the extension follows the last dot and is empty when that dot ends the name.
TEST(FileNaming, SplitsClientPaths) {
  struct SplitCase {
    const char* clientPath;
    const char* baseName;
    const char* extension;
  };
  const SplitCase cases[] = {
      {"C:\\pics\\Photo.JPG", "Photo.JPG", "JPG"},
      {"photo.jpg", "photo.jpg", "jpg"},  // what current browsers send
      {"C:\\x\\README", "README", ""},
      {"C:\\x\\../../evil.asp", "evil.asp", "asp"},
      {"docs/sub/a.tar.gz", "a.tar.gz", "gz"},
      {"C:\\x\\", "", ""},
      {"archive.", "archive.", ""},
      {".profile", ".profile", "profile"},
  };
  for (const SplitCase& c : cases) {
    ClientFileName name;
    ASSERT_EQ(SplitClientPath(c.clientPath, &name), S_OK) << c.clientPath;
    EXPECT_EQ(name.baseName, c.baseName) << c.clientPath;
    EXPECT_EQ(name.extension, c.extension) << c.clientPath;
  }
  ClientFileName name;
  // Only an empty path fails; a path ending in a separator succeeds with an empty base name.
  EXPECT_EQ(SplitClientPath("", &name), E_FAIL);
}

// The suffix goes before the last dot, or at the end when there is none. A dot at position 0 is
// kept in the stem, unlike in SplitClientPath, so .profile becomes u7_.profile_a; for ..x the last
// dot is at 1, giving stem ".", then _s, then .x.
TEST(FileNaming, AppliesPrefixAndSuffix) {
  struct NameCase {
    const char* baseName;
    const char* prefix;
    const char* suffix;
    const char* stored;
  };
  const NameCase cases[] = {
      {"photo.jpg", "u7_", "_a", "u7_photo_a.jpg"},
      {"readme", "u7_", "_a", "u7_readme_a"},
      {".profile", "u7_", "_a", "u7_.profile_a"},
      {"a.tar.gz", "", "_v2", "a.tar_v2.gz"},
      {"photo.jpg", "p_", "", "p_photo.jpg"},
      {"..x", "", "_s", "._s.x"},
      {"", "p", "s", "ps"},
  };
  for (const NameCase& c : cases) EXPECT_EQ(StoredName(c.baseName, c.prefix, c.suffix), c.stored) << c.baseName;
  // PathInFolder adds a slash only when the folder lacks one.
  EXPECT_EQ(PathInFolder("/up", "a.jpg"), "/up/a.jpg");
  EXPECT_EQ(PathInFolder("/up/", "a.jpg"), "/up/a.jpg");
}

// Only a.bin and b.bin count, 400 + 100 = 500; the dot file and the subfolder's file are left out.
TEST(UploadFolder, UsedSpaceCountsVisibleFilesDirectlyInside) {
  ScratchFolder folder;
  folder.Put("a.bin", std::string(400, 'a'));
  folder.Put("b.bin", std::string(100, 'b'));
  folder.Put(".hidden", std::string(1000, 'h'));
  std::filesystem::create_directory(folder / "sub");
  folder.Put("sub/deep.bin", std::string(1000, 'd'));
  LONGLONG used = -1;
  ASSERT_EQ(MeasureUsedSpace(folder.Path(), &used), S_OK);
  EXPECT_EQ(used, 500);
  EXPECT_EQ(MeasureUsedSpace(folder / "missing", &used), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Only the last level is created: a/b with a missing fails and creates nothing.
TEST(UploadFolder, IsCreatedOneLevelDeep) {
  ScratchFolder folder;
  EXPECT_EQ(EnsureUploadFolder(""), E_INVALIDARG);
  EXPECT_EQ(EnsureUploadFolder(folder.Path()), S_OK);
  EXPECT_EQ(EnsureUploadFolder(folder / "new"), S_OK);
  EXPECT_TRUE(std::filesystem::is_directory(folder / "new"));
  EXPECT_EQ(EnsureUploadFolder(folder / "a/b"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(folder.Has("a"));
}

// Create truncates an existing file, so the 3 new bytes replace the longer old content.
TEST(UploadedFile, ReplacesAnExistingFileAndReportsMissingFolders) {
  ScratchFolder folder;
  folder.Put("a.txt", "a much longer earlier content");
  UploadedFile file;
  ASSERT_EQ(file.Create(folder / "a.txt"), S_OK);
  const std::string content = "new";
  ASSERT_EQ(file.Write(reinterpret_cast<const BYTE*>(content.data()), content.size()), S_OK);
  ASSERT_EQ(file.Close(), S_OK);
  EXPECT_EQ(folder.Read("a.txt"), "new");
  EXPECT_EQ(file.Create(folder / "missing/a.txt"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(file.Create(folder.Path()), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)) << "a folder is no file";
}

// While the first writer holds the file open, a second Create is refused and leaves the content as
// it is.
TEST(UploadedFile, AFileBeingWrittenCannotBeWrittenByASecondUpload) {
  ScratchFolder folder;
  UploadedFile first;
  ASSERT_EQ(first.Create(folder / "same.bin"), S_OK);
  const std::string content = "first";
  ASSERT_EQ(first.Write(reinterpret_cast<const BYTE*>(content.data()), content.size()), S_OK);
  UploadedFile second;
  EXPECT_EQ(second.Create(folder / "same.bin"), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION));
  ASSERT_EQ(first.Close(), S_OK);
  EXPECT_EQ(folder.Read("same.bin"), "first") << "the refused writer emptied nothing";
  EXPECT_EQ(second.Create(folder / "same.bin"), S_OK) << "one after the other is fine";
}

}  // namespace
