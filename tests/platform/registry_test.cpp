// The registry: the in-memory key tree, its text file, the cache and the
// locking between threads and processes.
#include <norva/bstr.h>
#include <norva/error_info.h>
#include <norva/registry.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norva {
namespace {

using Values = std::vector<std::pair<std::u16string, std::u16string>>;

// ---------------------------------------------------------------------------
// The tree in memory.

TEST(RegistryTreeTest, NamesCompareCaseInsensitivelyAndKeepTheirFirstSpelling) {
  // The second SetValue uses different case for the same path and name. It replaces the data but
  // keeps the first spellings "CLSID", "{AB}" and "ThreadingModel".
  RegistryTree tree;
  tree.SetValue(u"CLSID\\{AB}\\InprocServer32", u"ThreadingModel", u"Apartment");
  tree.SetValue(u"clsid\\{ab}\\INPROCSERVER32", u"threadingmodel", u"Both");
  // "Clsid" matches the existing CLSID key, so "New" is added beside "{AB}" and no second root key
  // appears.
  tree.CreateKey(u"Clsid\\New");

  EXPECT_EQ(tree.GetValue(u"cLsId\\{aB}\\inprocserver32", u"THREADINGMODEL"), u"Both");
  EXPECT_EQ(tree.SubkeyNames(u""), std::vector<std::u16string>{u"CLSID"});
  EXPECT_EQ(tree.SubkeyNames(u"clsid"), (std::vector<std::u16string>{u"New", u"{AB}"}));
  EXPECT_EQ(tree.Values(u"CLSID\\{AB}\\InprocServer32"), (Values{{u"ThreadingModel", u"Both"}}));
}

// An empty value name means the default value. Empty data is a stored value, while a key without a
// default gives nullopt.
TEST(RegistryTreeTest, EmptyStringIsAValueAndDistinctFromAbsence) {
  RegistryTree tree;
  tree.CreateKey(u"Bare");
  tree.SetValue(u"Key", u"", u"");
  tree.SetValue(u"Key", u"Named", u"");

  EXPECT_EQ(tree.GetValue(u"Key"), std::optional<std::u16string>(u""));
  EXPECT_EQ(tree.GetValue(u"Key", u"named"), std::optional<std::u16string>(u""));
  EXPECT_EQ(tree.GetValue(u"Bare"), std::nullopt);
  EXPECT_EQ(tree.GetValue(u"Key", u"Other"), std::nullopt);
  EXPECT_EQ(tree.GetValue(u"Missing"), std::nullopt);

  // DeleteValue is true only when a value was removed. The key itself stays after its last value
  // is gone.
  EXPECT_TRUE(tree.DeleteValue(u"Key", u""));
  EXPECT_EQ(tree.GetValue(u"Key"), std::nullopt);
  EXPECT_FALSE(tree.DeleteValue(u"Key", u""));
  EXPECT_FALSE(tree.DeleteValue(u"Missing", u"Named"));
  EXPECT_TRUE(tree.KeyExists(u"Key"));
}

// The default value comes first. The names sort without regard to case, so "beta" falls between
// "Alpha" and "Gamma", where byte order would put it last.
TEST(RegistryTreeTest, ValuesListTheDefaultFirstThenNamesInCaseInsensitiveOrder) {
  RegistryTree tree;
  tree.SetValue(u"K", u"beta", u"2");
  tree.SetValue(u"K", u"Alpha", u"1");
  tree.SetValue(u"K", u"", u"default");
  tree.SetValue(u"K", u"Gamma", u"3");
  EXPECT_EQ(tree.Values(u"K"), (Values{{u"", u"default"}, {u"Alpha", u"1"}, {u"beta", u"2"}, {u"Gamma", u"3"}}));
  EXPECT_TRUE(tree.Values(u"Missing").empty());
}

TEST(RegistryTreeTest, DeleteTreeRemovesTheKeyAndItsDescendantsOnly) {
  RegistryTree tree;
  tree.SetValue(u"A\\B\\C", u"", u"deep");
  tree.SetValue(u"A\\B2", u"", u"sibling");
  tree.SetValue(u"A", u"Own", u"kept");

  // The path matches without regard to case. The sibling B2 and the parent's own value survive.
  EXPECT_TRUE(tree.DeleteTree(u"a\\b"));
  EXPECT_FALSE(tree.KeyExists(u"A\\B"));
  EXPECT_FALSE(tree.KeyExists(u"A\\B\\C"));
  EXPECT_TRUE(tree.KeyExists(u"A\\B2"));
  EXPECT_EQ(tree.GetValue(u"A", u"Own"), u"kept");

  EXPECT_FALSE(tree.DeleteTree(u"A\\B"));
  EXPECT_FALSE(tree.DeleteTree(u"Missing\\B"));
  // The root, named by the empty path, cannot be deleted; a trailing separator (as in "A\\") is
  // ignored.
  EXPECT_FALSE(tree.DeleteTree(u""));
  EXPECT_TRUE(tree.KeyExists(u"A"));

  EXPECT_TRUE(tree.DeleteTree(u"A\\"));
  EXPECT_TRUE(tree.Empty());
}

TEST(RegistryTreeTest, EmptyPathComponentsAreIgnored) {
  RegistryTree tree;
  tree.SetValue(u"\\A\\\\B\\", u"", u"x");
  EXPECT_EQ(tree.GetValue(u"A\\B"), u"x");
  EXPECT_EQ(tree.SubkeyNames(u"A"), std::vector<std::u16string>{u"B"});
  // Leading, doubled and trailing separators are dropped, and the empty path names the root, which
  // always exists.
  EXPECT_TRUE(tree.KeyExists(u""));
}

// ---------------------------------------------------------------------------
// The file.

std::string ReadBytes(const std::string& path) {
  // Binary mode keeps CR bytes, so comparisons see the file exactly as written.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Returns the error description recorded for this thread, or a marker text so failure messages
// always print something.
std::string TakeDescription() {
  ErrorTexts texts;
  if (!TakeThreadError(&texts)) return "(no error info)";
  return Utf16ToUtf8(texts.description);
}

// Sets or unsets an environment variable for the life of the object.
class ScopedEnvironment {
 public:
  // The old value is copied before setenv runs, because the pointer getenv returns may not survive
  // the change. A null value unsets the variable.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Copying is deleted so each saved value is restored exactly once.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // name_ keeps only the pointer, so the caller's string must outlive the object.
  const char* name_;
  std::optional<std::string> old_;
};

// Each test gets a fresh directory and NORVA_REGISTRY naming a file in it.
class RegistryFileTest : public ::testing::Test {
 protected:
  // directory_ and file_ are declared before registry_, so the path exists when registry_ passes
  // its c_str() to setenv, which copies it.
  RegistryFileTest() : directory_(MakeDirectory()), file_(directory_ + "/registry") {}
  ~RegistryFileTest() override { std::filesystem::remove_all(directory_); }

  static std::string MakeDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "norva-registry-test-XXXXXX").string();
    return ::mkdtemp(pattern.data());
  }

  // A one-value edit that returns EditRegistry's result unchanged.
  static HRESULT Set(std::u16string_view path, std::u16string_view name, std::u16string_view data) {
    return EditRegistry([&](RegistryTree& tree) {
      tree.SetValue(path, name, data);
      return S_OK;
    });
  }

  static RegistryTree Read() {
    RegistryTree tree;
    // EXPECT rather than ASSERT because the helper returns a value; the thread's error description
    // is printed on failure.
    EXPECT_EQ(ReadRegistry(&tree), S_OK) << TakeDescription();
    return tree;
  }

  // Reads a byte-for-byte copy of the registry file through a path this
  // process has never read, so the content really comes from parsing.
  RegistryTree ReadCopyOfFile() {
    // copies_ gives each call a new file name. NORVA_REGISTRY points at the copy only until Read
    // returns.
    const std::string copy = directory_ + "/copy-" + std::to_string(copies_++);
    WriteBytes(copy, ReadBytes(file_));
    ScopedEnvironment useCopy("NORVA_REGISTRY", copy.c_str());
    return Read();
  }

  std::string directory_;
  std::string file_;
  ScopedEnvironment registry_{"NORVA_REGISTRY", file_.c_str()};
  int copies_ = 0;
};

// ReadRegistry replaces the tree's earlier content even when there is no file, and reading never
// creates the file.
TEST_F(RegistryFileTest, MissingFileIsAnEmptyRegistry) {
  RegistryTree tree;
  tree.SetValue(u"Stale", u"", u"content");
  EXPECT_EQ(ReadRegistry(&tree), S_OK);
  EXPECT_TRUE(tree.Empty());
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(RegistryFileTest, FileIsReadableTextInAStableOrder) {
  const std::u16string clsid = u"{6B2C7E3A-1F40-4C55-9B1E-2D3A4F5B6C7D}";
  ASSERT_EQ(EditRegistry([&](RegistryTree& tree) {
              tree.SetValue(u"Norva.Mailer\\CLSID", u"", clsid);
              tree.SetValue(u"Norva.Mailer", u"", u"Norva Mailer");
              tree.SetValue(u"Norva.Mailer", u"Note", u"C:\\dir \"quoted\"\ttab");
              tree.SetValue(u"CLSID\\" + clsid + u"\\InprocServer32", u"ThreadingModel", u"Both");
              tree.SetValue(u"CLSID\\" + clsid + u"\\InprocServer32", u"", u"/usr/lib/norva/mailer.so");
              tree.CreateKey(u"CLSID\\" + clsid + u"\\Programmable");
              return S_OK;
            }),
            S_OK);
  // The header comes first. Each key, including intermediate and empty ones such as [CLSID] and
  // Programmable, gets its own section with its full path, preceded by a blank line. Sections sort
  // without regard to case, whatever order the callback used. The default value is written as @=,
  // and backslash, quote and tab are escaped as \\, \" and \t.
  EXPECT_EQ(ReadBytes(file_),
            "Norva registry 1\n"
            "\n[CLSID]\n"
            "\n[CLSID\\{6B2C7E3A-1F40-4C55-9B1E-2D3A4F5B6C7D}]\n"
            "\n[CLSID\\{6B2C7E3A-1F40-4C55-9B1E-2D3A4F5B6C7D}\\InprocServer32]\n"
            "@=\"/usr/lib/norva/mailer.so\"\n"
            "\"ThreadingModel\"=\"Both\"\n"
            "\n[CLSID\\{6B2C7E3A-1F40-4C55-9B1E-2D3A4F5B6C7D}\\Programmable]\n"
            "\n[Norva.Mailer]\n"
            "@=\"Norva Mailer\"\n"
            "\"Note\"=\"C:\\\\dir \\\"quoted\\\"\\ttab\"\n"
            "\n[Norva.Mailer\\CLSID]\n"
            "@=\"{6B2C7E3A-1F40-4C55-9B1E-2D3A4F5B6C7D}\"\n");
}

// Value names and data may hold line breaks, NUL, control characters and lone surrogates, unlike
// key names (see KeyNameThatCannotBeWrittenIsRefused).
TEST_F(RegistryFileTest, EveryStringRoundTripsThroughTheFile) {
  const std::u16string texts[] = {
      u"",
      u"plain",
      u"back\\slash and \"quotes\"",
      u"line\nbreak\r\ttab",
      u"\x01\x1F\x7F controls",
      std::u16string(u"nul\0inside", 10),
      u"Gr\u00FC\u00DFe \u2713",
      u"astral \U0001F600",
      u"lone high \xD800 and low \xDC00",
      u"ends in a high surrogate \xD83D",
      u"  padded  ",
      u"; not a comment",
      u"[not a section]",
      u"@=\"not a value\"",
  };
  // Spaces, non-ASCII letters, "]]", a leading ';' and an astral character all look like parts of
  // the file's syntax, yet must survive inside a section header.
  const std::u16string keyPath = u" spaced \\Gr\u00FC\u00DFe\\[bracket]]\\;semi\\\U0001F600";
  ASSERT_EQ(EditRegistry([&](RegistryTree& tree) {
              tree.CreateKey(u"Programmable");
              tree.CreateKey(keyPath);
              // Each name is prefixed with its index, so every name is distinct; the empty text
              // becomes the name "0".
              for (std::size_t i = 0; i < std::size(texts); ++i)
                tree.SetValue(u"Strings", Utf8ToUtf16(std::to_string(i)) + texts[i], texts[i]);
              // An explicitly empty default checks that it stays distinct from absence after the
              // round trip; it is the "+ 1" in the final count.
              tree.SetValue(u"Strings", u"", u"");
              return S_OK;
            }),
            S_OK)
      << TakeDescription();

  const RegistryTree reread = ReadCopyOfFile();
  EXPECT_TRUE(reread.KeyExists(u"programmable"));
  EXPECT_TRUE(reread.SubkeyNames(u"Programmable").empty());
  // The lookup changes only the case of ASCII letters and must still match the stored key.
  EXPECT_EQ(reread.SubkeyNames(u" spaced \\gr\u00FC\u00DFe\\[BRACKET]]"), std::vector<std::u16string>{u";semi"});
  EXPECT_TRUE(reread.KeyExists(keyPath));
  EXPECT_EQ(reread.GetValue(u"Strings"), std::optional<std::u16string>(u""));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(reread.GetValue(u"strings", Utf8ToUtf16(std::to_string(i)) + texts[i]), texts[i]) << "text " << i;
  }
  EXPECT_EQ(reread.Values(u"Strings").size(), std::size(texts) + 1);
}

TEST_F(RegistryFileTest, HandWrittenFileWithCommentsAndLooseSpacingIsRead) {
  WriteBytes(file_,
             "\xEF\xBB\xBF; written by hand\r\n"
             "\r\n"
             "Norva registry 1\r\n"
             "  [Norva.Thing]  \r\n"
             "\t@ = \"thing\"\n"
             "; a comment between values\n"
             "\"\"=\"empty name is the default\"\n"
             "\"Raw\tTab\" =\"\\x41\\u00e9\"\n"
             "[norva.thing\\CurVer]\n"
             "[NORVA.THING]\n"
             "\"Later\"=\"merged\"\n");
  const RegistryTree tree = Read();
  EXPECT_EQ(tree.GetValue(u"Norva.Thing"), u"empty name is the default");
  EXPECT_EQ(tree.GetValue(u"Norva.Thing", u"Raw\tTab"), u"A\u00E9");
  EXPECT_EQ(tree.GetValue(u"Norva.Thing", u"Later"), u"merged");
  EXPECT_EQ(tree.SubkeyNames(u""), std::vector<std::u16string>{u"Norva.Thing"});
  EXPECT_EQ(tree.SubkeyNames(u"Norva.Thing"), std::vector<std::u16string>{u"CurVer"});
}

struct DamagedFile {
  const char* content;
  int line;
  const char* complaint;
};

TEST_F(RegistryFileTest, DamagedFileIsRefusedWithItsLineAndNeverRewritten) {
  const DamagedFile cases[] = {
      {"Norva registry 1\n[A]\n@=\"unterminated\n", 3, "unterminated string"},
      {"Norva registry 1\n\n; comment\n[A]\n\n@=\"ok\"\n\n\"v\"=\"x\\\"\n", 8, "unterminated string"},
      {"Norva registry 1\n\"x\"=\"y\"\n", 2, "value before any [key] section"},
      {"Norva registry 1\n[A]\n@=\"bad \\q escape\"\n", 3, "unknown escape \\q"},
      {"Norva registry 1\n[A]\n@=\"\\x4\"\n", 3, "escape \\x needs two hexadecimal digits"},
      {"Norva registry 1\n[A]\n@=\"\\u12G4\"\n", 3, "escape \\u needs four hexadecimal digits"},
      {"Norva registry 1\n[A]\n@=\"\xC3\x28\"\n", 3, "invalid UTF-8"},
      {"Norva registry 1\n[A]\n@=\"\xC0\xAF\"\n", 3, "invalid UTF-8"},
      {"Norva registry 1\n[A]\n@=\"\xED\xA0\x80\"\n", 3, "invalid UTF-8"},
      {"Norva registry 1\n[A]\n@=\"\xE2\x82\"\n", 3, "invalid UTF-8"},
      {"Norva registry 1\n[A]\n@=\"a\x01z\"\n", 3, "control character U+0001"},
      {"Registry 7\n[A]\n", 1, "unknown header \"Registry 7\""},
      {"Norva registry 2\n[A]\n", 1, "unknown header \"Norva registry 2\""},
      {"; nothing but a comment\n", 1, "missing header"},
      {"Norva registry 1\n[A\n", 2, "section header without closing ']'"},
      {"Norva registry 1\n[A\\\\B]\n", 2, "empty key name"},
      {"Norva registry 1\n[A]\n@=dword:00000001\n", 3, "expected a quoted string after '='"},
      {"Norva registry 1\n[A]\n\"x\" \"y\"\n", 3, "expected '=' after the value name"},
      {"Norva registry 1\n[A]\n@=\"x\" trailing\n", 3, "unexpected text after the value"},
      {"Norva registry 1\n[A]\nrandom words\n", 3, "expected a [key] section"},
  };
  for (const DamagedFile& damaged : cases) {
    SCOPED_TRACE(damaged.content);
    WriteBytes(file_, damaged.content);
    const std::string where = "registry file " + file_ + ", line " + std::to_string(damaged.line) + ": ";

    RegistryTree tree;
    EXPECT_EQ(ReadRegistry(&tree), REGDB_E_READREGDB);
    const std::string readError = TakeDescription();
    EXPECT_NE(readError.find(where), std::string::npos) << readError;
    EXPECT_NE(readError.find(damaged.complaint), std::string::npos) << readError;

    bool edited = false;
    // A damaged file stops EditRegistry before it calls the callback, so the file stays
    // byte-identical.
    EXPECT_EQ(EditRegistry([&](RegistryTree& t) {
                edited = true;
                t.SetValue(u"A", u"", u"overwrite");
                return S_OK;
              }),
              REGDB_E_READREGDB);
    EXPECT_FALSE(edited);
    EXPECT_NE(TakeDescription().find(where), std::string::npos);
    EXPECT_EQ(ReadBytes(file_), damaged.content);
  }
}

TEST_F(RegistryFileTest, FailedEditCallbackWritesNothing) {
  // A failing callback result is returned unchanged and nothing is written; here not even the file
  // is created.
  EXPECT_EQ(EditRegistry([](RegistryTree& tree) {
              tree.SetValue(u"A", u"", u"never");
              return E_ACCESSDENIED;
            }),
            E_ACCESSDENIED);
  EXPECT_FALSE(std::filesystem::exists(file_));

  ASSERT_EQ(Set(u"A", u"", u"first"), S_OK);
  const std::string before = ReadBytes(file_);
  // The failing callback has already deleted A and set B in its tree. None of that may reach the
  // file.
  EXPECT_EQ(EditRegistry([](RegistryTree& tree) {
              tree.DeleteTree(u"A");
              tree.SetValue(u"B", u"", u"never");
              return E_FAIL;
            }),
            E_FAIL);
  EXPECT_EQ(ReadBytes(file_), before);
  EXPECT_EQ(Read().GetValue(u"A"), u"first");
  EXPECT_FALSE(Read().KeyExists(u"B"));

  // A success code other than S_OK is handed back after the write.
  EXPECT_EQ(EditRegistry([](RegistryTree& tree) {
              tree.SetValue(u"A", u"", u"second");
              return S_FALSE;
            }),
            S_FALSE);
  // Reading a fresh copy proves the file itself holds "second", not just what this process last
  // saw.
  EXPECT_EQ(ReadCopyOfFile().GetValue(u"A"), u"second");
}

TEST_F(RegistryFileTest, EditCallbackCanReadButNotStartAnotherEdit) {
  ASSERT_EQ(Set(u"Key", u"", u"before"), S_OK);
  std::optional<std::u16string> seenInside;
  HRESULT nestedEdit = S_OK;
  // Inside the callback, a read still sees the stored "before" rather than the callback's
  // uncommitted change. A nested edit on the same thread gets E_UNEXPECTED and writes nothing.
  EXPECT_EQ(EditRegistry([&](RegistryTree& tree) {
              tree.SetValue(u"Key", u"", u"after");
              RegistryTree inside;
              if (ReadRegistry(&inside) == S_OK) seenInside = inside.GetValue(u"Key");
              nestedEdit = Set(u"Nested", u"", u"x");
              return S_OK;
            }),
            S_OK);
  EXPECT_EQ(seenInside, u"before");
  EXPECT_EQ(nestedEdit, E_UNEXPECTED);
  EXPECT_EQ(Read().GetValue(u"Key"), u"after");
  EXPECT_FALSE(Read().KeyExists(u"Nested"));
}

TEST_F(RegistryFileTest, UnchangedTreeIsNotRewritten) {
  ASSERT_EQ(Set(u"Key", u"Name", u"data"), S_OK);
  struct stat before {};
  ASSERT_EQ(::stat(file_.c_str(), &before), 0);

  // The same data under other-case names, and a key created then deleted, leave the tree equal.
  // The unchanged inode shows that the file was not replaced. The values keep their first
  // spellings.
  EXPECT_EQ(Set(u"KEY", u"name", u"data"), S_OK);
  EXPECT_EQ(EditRegistry([](RegistryTree& tree) {
              tree.CreateKey(u"key");
              tree.SetValue(u"Other", u"", u"temporary");
              tree.DeleteTree(u"Other");
              return S_OK;
            }),
            S_OK);

  struct stat after {};
  ASSERT_EQ(::stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadCopyOfFile().Values(u"Key"), (Values{{u"Name", u"data"}}));
}

TEST_F(RegistryFileTest, KeyNameThatCannotBeWrittenIsRefused) {
  ASSERT_EQ(Set(u"Good", u"", u"kept"), S_OK);
  const std::string before = ReadBytes(file_);
  // The refused name appears in the description with the line break escaped as the two characters
  // \n. The file keeps its earlier bytes.
  EXPECT_EQ(Set(u"Bad\nKey", u"", u"x"), E_INVALIDARG);
  EXPECT_NE(TakeDescription().find("Bad\\nKey"), std::string::npos);
  EXPECT_EQ(Set(u"Lone\xD800", u"", u"x"), E_INVALIDARG);
  EXPECT_EQ(ReadBytes(file_), before);
}

TEST_F(RegistryFileTest, ReadsFollowChangesMadeOutsideThisProcess) {
  ASSERT_EQ(Set(u"Key", u"", u"mine"), S_OK);
  EXPECT_EQ(Read().GetValue(u"Key"), u"mine");

  // Another writer replaces the file, the way EditRegistry does.
  const std::string other = directory_ + "/other";
  WriteBytes(other, "Norva registry 1\n[Key]\n@=\"theirs\"\n");
  // The rename gives the path a new inode, and the next read must pick up the new content.
  ASSERT_EQ(::rename(other.c_str(), file_.c_str()), 0);
  EXPECT_EQ(Read().GetValue(u"Key"), u"theirs");

  // Someone edits the file in place.
  WriteBytes(file_, "Norva registry 1\n[Key]\n@=\"edited by hand\"\n");
  // An in-place rewrite keeps the inode, yet the read must still see the new content.
  EXPECT_EQ(Read().GetValue(u"Key"), u"edited by hand");

  // A snapshot is a copy: changing it leaves the registry alone.
  RegistryTree snapshot = Read();
  snapshot.SetValue(u"Key", u"", u"changed in the copy");
  EXPECT_EQ(Read().GetValue(u"Key"), u"edited by hand");

  ASSERT_EQ(::unlink(file_.c_str()), 0);
  EXPECT_TRUE(Read().Empty());
}

// The description must name the file and include the system's text for ENOTDIR. Reading the same
// impossible path succeeds and gives an empty registry.
TEST_F(RegistryFileTest, WriteUnderARegularFileFailsCleanly) {
  const std::string regular = directory_ + "/regular";
  WriteBytes(regular, "not a directory");
  const std::string impossible = regular + "/registry";
  ScopedEnvironment useImpossible("NORVA_REGISTRY", impossible.c_str());

  EXPECT_EQ(Set(u"Key", u"", u"x"), REGDB_E_WRITEREGDB);
  const std::string description = TakeDescription();
  EXPECT_NE(description.find("registry file " + impossible), std::string::npos) << description;
  EXPECT_NE(description.find("Not a directory"), std::string::npos) << description;
  EXPECT_EQ(ReadBytes(regular), "not a directory");
  EXPECT_TRUE(Read().Empty());
}

TEST_F(RegistryFileTest, FailedWriteLeavesTheOldFileIntact) {
  ASSERT_EQ(Set(u"Key", u"", u"old"), S_OK);
  const std::string before = ReadBytes(file_);

  // A file size limit makes the write of the new content fail part-way,
  // like a full disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const HRESULT hr = Set(u"Key", u"", std::u16string(100000, u'x'));
    const std::string description = TakeDescription();
    const bool named = description.find("registry file " + file_) != std::string::npos;
    const bool explained = description.find("File too large") != std::string::npos;
    ::_exit(hr != REGDB_E_WRITEREGDB ? 1 : !named ? 2 : !explained ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong HRESULT, 2: file not named, 3: no system error text";

  EXPECT_EQ(ReadBytes(file_), before);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(directory_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  // Only the registry and its lock file may remain, so the partly written new content left nothing
  // behind.
  EXPECT_EQ(left, (std::vector<std::string>{"registry", "registry.lock"}));
}

// Each edit increments a counter read from the tree and adds its own value,
// so a lost update shows as a short count or a missing value.
HRESULT CountedEdit(const std::u16string& valueName) {
  // The count is read and written back within one edit. If two edits ran together, both would read
  // the same count and the total would fall short.
  return EditRegistry([&](RegistryTree& tree) {
    // value_or("0") covers the first edit, when Counter does not exist yet.
    const int count = std::stoi(Utf16ToUtf8(tree.GetValue(u"Counter").value_or(u"0")));
    tree.SetValue(u"Counter", u"", Utf8ToUtf16(std::to_string(count + 1)));
    tree.SetValue(u"Counter\\Edits", valueName, u"done");
    return S_OK;
  });
}

void ExpectAllCountedEdits(const RegistryTree& tree, const std::vector<std::string>& prefixes, int perPrefix) {
  // The expected total is prefixes times edits, for example 4 × 25 = 100.
  EXPECT_EQ(tree.GetValue(u"Counter"), Utf8ToUtf16(std::to_string(prefixes.size() * perPrefix)));
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < perPrefix; ++i)
      EXPECT_TRUE(tree.GetValue(u"Counter\\Edits", Utf8ToUtf16(prefix + std::to_string(i)))) << prefix << i;
  }
}

// Four threads make 25 edits each while a reader loops the whole time. Every read must succeed, so
// no read may fail while a write is in progress. The total is checked both through Read and
// through a fresh copy of the file.
TEST_F(RegistryFileTest, ConcurrentThreadsLoseNoUpdate) {
  constexpr int kEditsPerThread = 25;
  const std::vector<std::string> prefixes = {"a", "b", "c", "d"};
  std::atomic<bool> writing{true};
  std::atomic<int> readFailures{0};
  std::thread reader([&] {
    while (writing) {
      RegistryTree tree;
      if (ReadRegistry(&tree) != S_OK) ++readFailures;
    }
  });
  std::vector<std::thread> writers;
  std::atomic<int> editFailures{0};
  for (const std::string& prefix : prefixes) {
    writers.emplace_back([&, prefix] {
      for (int i = 0; i < kEditsPerThread; ++i)
        if (CountedEdit(Utf8ToUtf16(prefix + std::to_string(i))) != S_OK) ++editFailures;
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();

  EXPECT_EQ(editFailures, 0);
  EXPECT_EQ(readFailures, 0);
  ExpectAllCountedEdits(Read(), prefixes, kEditsPerThread);
  ExpectAllCountedEdits(ReadCopyOfFile(), prefixes, kEditsPerThread);
}

TEST_F(RegistryFileTest, TwoProcessesLoseNoUpdate) {
  constexpr int kEditsPerProcess = 40;
  // Parent and child each make 40 edits at once, so the final Counter must be 80 with every name
  // present; both processes share only the file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failures = 0;
    for (int i = 0; i < kEditsPerProcess; ++i)
      if (CountedEdit(u"child" + Utf8ToUtf16(std::to_string(i))) != S_OK) ++failures;
    ::_exit(failures == 0 ? 0 : 1);
  }
  int failures = 0;
  for (int i = 0; i < kEditsPerProcess; ++i)
    if (CountedEdit(u"parent" + Utf8ToUtf16(std::to_string(i))) != S_OK) ++failures;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(failures, 0);
  ExpectAllCountedEdits(Read(), {"child", "parent"}, kEditsPerProcess);
}

// ---------------------------------------------------------------------------
// Location.

struct LocationCase {
  // An empty string sets the variable to empty, which is distinct from unsetting it.
  const char* norvaRegistry;  // null: unset
  const char* xdgConfigHome;
  const char* home;
  std::string expected;
};

TEST(RegistryLocationTest, FileIsChosenFromTheEnvironment) {
  const std::string fallback = "/tmp/norva-registry-" + std::to_string(::getuid());
  // A non-empty NORVA_REGISTRY is used as is. XDG_CONFIG_HOME counts only when it is absolute, and
  // otherwise HOME/.config is used. With HOME also empty or unset, the file is
  // /tmp/norva-registry-<uid>.
  const LocationCase cases[] = {
      {"/srv/reg", "/cfg", "/home/u", "/srv/reg"},
      {"", "/cfg", "/home/u", "/cfg/norva/registry"},
      {nullptr, "relative/cfg", "/home/u", "/home/u/.config/norva/registry"},
      {nullptr, "", "/home/u", "/home/u/.config/norva/registry"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/norva/registry"},
      {nullptr, nullptr, "", fallback},
      {nullptr, nullptr, nullptr, fallback},
  };
  for (const LocationCase& c : cases) {
    // The three scoped variables are restored at the end of each iteration, so cases do not leak
    // into one another.
    ScopedEnvironment norva("NORVA_REGISTRY", c.norvaRegistry);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", c.xdgConfigHome);
    ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(RegistryFilePath(), c.expected);
  }
}

TEST_F(RegistryFileTest, FirstWriteCreatesTheMissingDirectories) {
  {
    const std::string config = directory_ + "/config";
    ScopedEnvironment norva("NORVA_REGISTRY", nullptr);
    ScopedEnvironment xdg("XDG_CONFIG_HOME", config.c_str());
    // The first write creates both the missing config directory and its norva subdirectory with
    // mode 0700.
    ASSERT_EQ(Set(u"Key", u"", u"per user"), S_OK) << TakeDescription();
    for (const std::string& created : {config, config + "/norva"}) {
      struct stat status {};
      ASSERT_EQ(::stat(created.c_str(), &status), 0) << created;
      EXPECT_TRUE(S_ISDIR(status.st_mode));
      EXPECT_EQ(status.st_mode & 0777, 0700u) << created;
    }
    EXPECT_EQ(Read().GetValue(u"Key"), u"per user");
  }
  const std::string nested = directory_ + "/a/b/registry";
  ScopedEnvironment norva("NORVA_REGISTRY", nested.c_str());
  // An explicit NORVA_REGISTRY with missing parents a/b gets them created too, and the fixture's
  // own file is left untouched.
  ASSERT_EQ(Set(u"Key", u"", u"explicit"), S_OK) << TakeDescription();
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(Read().GetValue(u"Key"), u"explicit");
  EXPECT_TRUE(std::filesystem::is_regular_file(nested));
}

}  // namespace
}  // namespace norva
