// The registry: HKEY_CLASSES_ROOT as a tree of keys, each with a default
// value and named string values, kept in one UTF-8 text file that every
// process of the user shares. Readers get a snapshot; writers edit under an
// exclusive lock and replace the file atomically.
#pragma once

#include <norva/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norva {

// An in-memory copy of HKEY_CLASSES_ROOT. Key paths are relative to the
// root, components separated by backslashes ("CLSID\\{...}\\InprocServer32");
// empty components are ignored, so the empty path is the root itself. Key
// and value names compare case-insensitively (ASCII letters) and keep the
// spelling they were first written with. The empty value name is the
// default value.
class NORVA_API RegistryTree {
 public:
  bool KeyExists(std::u16string_view path) const;
  // Absent when the key or the value does not exist; an empty string is a
  // value like any other.
  std::optional<std::u16string> GetValue(std::u16string_view path, std::u16string_view name = {}) const;
  // Creates every missing key on the way.
  void CreateKey(std::u16string_view path);
  // Creates the key (and its parents) when missing, then adds or replaces the value.
  void SetValue(std::u16string_view path, std::u16string_view name, std::u16string_view data);
  // False when the key or the value does not exist.
  bool DeleteValue(std::u16string_view path, std::u16string_view name);
  // Removes the key and everything under it; false when absent. The root
  // cannot be removed, so the empty path gives false and changes nothing.
  bool DeleteTree(std::u16string_view path);
  // Names of the direct subkeys in case-insensitive order; empty when the key does not exist.
  std::vector<std::u16string> SubkeyNames(std::u16string_view path) const;
  // The key's values (name, data) in case-insensitive name order, the default value first.
  std::vector<std::pair<std::u16string, std::u16string>> Values(std::u16string_view path) const;
  // No keys and no values at all.
  bool Empty() const;

  // Same keys, spellings and values.
  bool operator==(const RegistryTree& other) const = default;

 private:
  struct Key {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> values;  // sorted by folded name
    std::vector<Key> subkeys;                                        // sorted by folded name
    bool operator==(const Key& other) const = default;
  };

  const Key* FindKey(std::u16string_view path) const;
  Key* FindKey(std::u16string_view path);
  Key& FindOrCreateKey(std::u16string_view path);

  Key root_;
};

// Where the registry file lives: $NORVA_REGISTRY when set and non-empty,
// else $XDG_CONFIG_HOME/norva/registry (an absolute XDG_CONFIG_HOME only),
// else $HOME/.config/norva/registry, else /tmp/norva-registry-<uid>.
NORVA_API std::string RegistryFilePath();

// Fills *snapshot with the registry's current content under a shared lock.
// A missing file is an empty registry. Unchanged files are served from an
// in-process cache. A damaged or unreadable file gives REGDB_E_READREGDB
// with the thread's error description naming the file and line.
NORVA_API HRESULT ReadRegistry(RegistryTree* snapshot);

// Reads the registry under an exclusive lock, lets edit change the tree and
// writes it back when it changed. A failure returned by edit is passed
// through and nothing is written; otherwise edit's result is returned.
// A damaged file gives REGDB_E_READREGDB without calling edit; a failed
// write gives REGDB_E_WRITEREGDB and leaves the old file as it was; a key
// name with control characters cannot be stored and gives E_INVALIDARG.
// While edit runs, ReadRegistry on the same thread returns the content from
// before the edit, and a nested EditRegistry fails with E_UNEXPECTED.
NORVA_API HRESULT EditRegistry(const std::function<HRESULT(RegistryTree&)>& edit);

}  // namespace norva
