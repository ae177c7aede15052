// ReadRegistry and EditRegistry: the registry file shared between processes.
// Writers take an exclusive flock() on "<file>.lock" (readers a shared one)
// and replace the file by renaming a fully written, flushed temporary file
// over it, so a reader never sees half a file and a crash never leaves one.
// Parsed content is cached per process and reused while the file on disk is
// unchanged.
#include <norva/registry.h>

#include "registry_file.h"
#include "registry_location.h"

#include <norva/bstr.h>
#include <norva/error_info.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <utility>

namespace norva {
namespace {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// What tells one version of the file from another without reading it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};

  FileIdentity() = default;
  explicit FileIdentity(const struct stat& status)
      : device(status.st_dev), inode(status.st_ino), size(status.st_size), modified(status.st_mtim) {}
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The last file parsed or written. The open descriptor keeps the file's
// inode allocated, so a later file cannot be given the same inode number and
// pass for the cached one.
struct CachedRegistry {
  std::string file;
  FileIdentity identity;
  UniqueFd pin;
  RegistryTree tree;
};

struct RegistryStore {
  // Writers in this process exclude each other and the readers; flock()
  // does the same between processes.
  std::shared_mutex access;
  std::mutex cacheMutex;
  std::optional<CachedRegistry> cache;
};

RegistryStore& Store() {
  static RegistryStore store;
  return store;
}

// Set while this thread runs an edit callback and so holds both exclusive
// locks: a nested read must not wait for them.
thread_local bool editingOnThisThread = false;

// Marks the calling thread as running an edit callback for its lifetime.
class EditCallbackScope {
 public:
  EditCallbackScope() { editingOnThisThread = true; }
  EditCallbackScope(const EditCallbackScope&) = delete;
  EditCallbackScope& operator=(const EditCallbackScope&) = delete;
  ~EditCallbackScope() { editingOnThisThread = false; }
};

std::u16string SystemErrorText(int error) { return Utf8ToUtf16(std::generic_category().message(error)); }

// "registry file <file>: <what>"
std::u16string Describe(const std::string& file, std::u16string_view what) {
  return u"registry file " + Utf8ToUtf16(file) + u": " + std::u16string(what);
}

// "registry file <file>: <action> <subject>: <system error>"
std::u16string DescribeSystemError(const std::string& file, std::u16string_view action, const std::string& subject,
                                   int error) {
  return Describe(file, std::u16string(action) + u" " + Utf8ToUtf16(subject) + u": " + SystemErrorText(error));
}

HRESULT Fail(HRESULT hr, const std::u16string& description) {
  SetThreadError(GUID_NULL, u"Norva.Registry", description);
  return hr;
}

std::string LockFilePath(const std::string& file) { return file + ".lock"; }

std::string DirectoryOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// Holds a flock() on the lock file until destroyed.
class RegistryLock {
 public:
  // Opens (creating when needed) the lock file and waits for the lock.
  // Returns 0 or the errno value.
  int Acquire(const std::string& lockFile, int operation) {
    UniqueFd fd(::open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) return errno;
    while (::flock(fd.Get(), operation) != 0) {
      if (errno != EINTR) return errno;
    }
    fd_ = std::move(fd);
    return 0;
  }

 private:
  UniqueFd fd_;
};

// Reads the whole file behind fd.
int ReadAll(int fd, std::string* text) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

int WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

void RememberInCache(CachedRegistry entry) {
  RegistryStore& store = Store();
  std::lock_guard guard(store.cacheMutex);
  store.cache = std::move(entry);
}

void ForgetCache() {
  RegistryStore& store = Store();
  std::lock_guard guard(store.cacheMutex);
  store.cache.reset();
}

bool CopyFromCache(const std::string& file, const FileIdentity& identity, RegistryTree* tree) {
  RegistryStore& store = Store();
  std::lock_guard guard(store.cacheMutex);
  if (!store.cache || store.cache->file != file || !(store.cache->identity == identity)) return false;
  *tree = store.cache->tree;
  return true;
}

// Fills *tree from the file; the caller holds the lock. A cached tree is
// used when allowed and the file is unchanged; a parsed one is cached.
HRESULT LoadRegistryFile(const std::string& file, bool useCache, RegistryTree* tree) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR)
      return Fail(REGDB_E_READREGDB, DescribeSystemError(file, u"cannot open", file, error));
    ForgetCache();
    *tree = RegistryTree();
    return S_OK;
  }
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0)
    return Fail(REGDB_E_READREGDB, DescribeSystemError(file, u"cannot examine", file, errno));
  const FileIdentity identity(status);
  if (useCache && CopyFromCache(file, identity, tree)) return S_OK;

  std::string text;
  if (const int error = ReadAll(fd.Get(), &text))
    return Fail(REGDB_E_READREGDB, DescribeSystemError(file, u"cannot read", file, error));
  RegistryTree parsed;
  RegistryParseError problem;
  if (!ParseRegistryText(text, &parsed, &problem)) {
    return Fail(REGDB_E_READREGDB, u"registry file " + Utf8ToUtf16(file) + u", line " +
                                       Utf8ToUtf16(std::to_string(problem.line)) + u": " + problem.message);
  }
  *tree = parsed;
  RememberInCache({file, identity, std::move(fd), std::move(parsed)});
  return S_OK;
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Replaces the file with text: writes a temporary file next to it, flushes
// it to disk, renames it over the file and flushes the directory. Returns
// the new file's identity with an open descriptor for the cache.
HRESULT ReplaceRegistryFile(const std::string& file, const std::string& text, CachedRegistry* written) {
  const std::string temporaryPath = file + ".tmp";
  // Only the holder of the exclusive lock uses this name: whatever is there
  // was left by a writer that died.
  ::unlink(temporaryPath.c_str());
  UniqueFd fd(::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot create", temporaryPath, errno));
  TemporaryFile temporary(temporaryPath);

  // Keep the permissions of the file being replaced.
  struct stat previous {};
  if (::stat(file.c_str(), &previous) == 0 && ::fchmod(fd.Get(), previous.st_mode & 07777) != 0)
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot set the permissions of", temporaryPath, errno));
  if (const int error = WriteAll(fd.Get(), text))
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot write", temporaryPath, error));
  if (::fsync(fd.Get()) != 0)
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot flush", temporaryPath, errno));
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0)
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot examine", temporaryPath, errno));
  if (::rename(temporaryPath.c_str(), file.c_str()) != 0)
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot rename", temporaryPath, errno));
  temporary.Keep();

  // The new content is in place; a failed directory flush only weakens its
  // survival of a power loss, so it is not reported as a failed edit.
  if (UniqueFd directory(::open(DirectoryOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); directory)
    ::fsync(directory.Get());

  written->file = file;
  written->identity = FileIdentity(status);
  written->pin = std::move(fd);
  return S_OK;
}

HRESULT ReadLocked(RegistryTree* snapshot) {
  const std::string file = RegistryFilePath();
  // Inside an edit callback this thread already holds the exclusive locks;
  // the file still holds the content from before the edit.
  if (editingOnThisThread) return LoadRegistryFile(file, /*useCache=*/true, snapshot);

  RegistryStore& store = Store();
  std::shared_lock access(store.access);
  // Without a lock file (no directory yet, or one this user may not write)
  // the read goes ahead unlocked: writers rename complete files into place,
  // so the content read is still one whole version.
  RegistryLock lock;
  lock.Acquire(LockFilePath(file), LOCK_SH);
  return LoadRegistryFile(file, /*useCache=*/true, snapshot);
}

HRESULT EditLocked(const std::function<HRESULT(RegistryTree&)>& edit) {
  const RegistryLocation location = ResolveRegistryLocation();
  const std::string& file = location.file;
  if (editingOnThisThread)
    return Fail(E_UNEXPECTED, Describe(file, u"an edit of the registry cannot start another edit"));

  RegistryStore& store = Store();
  std::unique_lock access(store.access);
  std::string failedDirectory;
  if (const int error = CreateRegistryDirectory(location, &failedDirectory))
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot create directory", failedDirectory, error));
  RegistryLock lock;
  if (const int error = lock.Acquire(LockFilePath(file), LOCK_EX))
    return Fail(REGDB_E_WRITEREGDB, DescribeSystemError(file, u"cannot lock", LockFilePath(file), error));

  // Edits always start from the file itself, never from the cache.
  RegistryTree tree;
  if (const HRESULT hr = LoadRegistryFile(file, /*useCache=*/false, &tree); FAILED(hr)) return hr;
  const RegistryTree before = tree;
  HRESULT edited = S_OK;
  {
    EditCallbackScope scope;
    edited = edit(tree);
  }
  if (FAILED(edited) || tree == before) return edited;

  std::string text;
  std::u16string problem;
  if (!FormatRegistryText(tree, &text, &problem)) return Fail(E_INVALIDARG, Describe(file, problem));
  CachedRegistry written;
  if (const HRESULT hr = ReplaceRegistryFile(file, text, &written); FAILED(hr)) return hr;
  written.tree = std::move(tree);
  RememberInCache(std::move(written));
  return edited;
}

}  // namespace

HRESULT ReadRegistry(RegistryTree* snapshot) {
  if (!snapshot) return E_POINTER;
  try {
    return ReadLocked(snapshot);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT EditRegistry(const std::function<HRESULT(RegistryTree&)>& edit) {
  if (!edit) return E_INVALIDARG;
  try {
    return EditLocked(edit);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace norva
