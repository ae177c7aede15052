// RegistryTree: the in-memory key hierarchy with case-insensitive look-up.
#include <norva/registry.h>

#include <algorithm>

namespace norva {
namespace {

// Only A to Z are folded. Every other code unit, including non-ASCII letters, must match exactly,
// so u"Ä" and u"ä" are different names.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// Orders names the way keys and values are kept and written: by their
// ASCII-folded code units.
bool FoldedLess(std::u16string_view a, std::u16string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return FoldAscii(x) < FoldAscii(y); });
}

bool FoldedEqual(std::u16string_view a, std::u16string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char16_t x, char16_t y) { return FoldAscii(x) == FoldAscii(y); });
}

// Calls visit for each non-empty backslash-separated component of path;
// stops early when visit returns false.
template <class Visit>
bool ForEachComponent(std::u16string_view path, Visit visit) {
  // Empty components are skipped, so "a\\\\b\\" visits "a" then "b". An empty path visits nothing
  // and returns true, which makes FindKey("") yield the root.
  while (!path.empty()) {
    const std::size_t separator = path.find(u'\\');
    const std::u16string_view component = path.substr(0, separator);
    path = separator == std::u16string_view::npos ? std::u16string_view() : path.substr(separator + 1);
    if (!component.empty() && !visit(component)) return false;
  }
  return true;
}

// Finds the element of a name-sorted vector whose name equals name, or the
// position where it belongs.
template <class Vector, class NameOf>
auto LowerBoundByName(Vector& items, std::u16string_view name, NameOf nameOf) {
  // Valid only while every subkeys and values vector stays sorted by FoldedLess. FindOrCreateKey
  // and SetValue keep that order by inserting at this position.
  return std::lower_bound(items.begin(), items.end(), name,
                          [&](const auto& item, std::u16string_view n) { return FoldedLess(nameOf(item), n); });
}

template <class Vector, class NameOf>
auto FindByName(Vector& items, std::u16string_view name, NameOf nameOf) {
  auto it = LowerBoundByName(items, name, nameOf);
  // lower_bound gives only a position, so the name at it is checked for a folded match.
  return (it != items.end() && FoldedEqual(nameOf(*it), name)) ? it : items.end();
}

const auto kKeyName = [](const auto& key) -> std::u16string_view { return key.name; };
// Values are (name, data) pairs; the first member is the name.
const auto kValueName = [](const auto& value) -> std::u16string_view { return value.first; };

}  // namespace

// Walks from the root one component at a time. The walk stops with nullptr at the first missing
// component.
const RegistryTree::Key* RegistryTree::FindKey(std::u16string_view path) const {
  const Key* key = &root_;
  const bool found = ForEachComponent(path, [&](std::u16string_view component) {
    auto it = FindByName(key->subkeys, component, kKeyName);
    if (it == key->subkeys.end()) return false;
    key = &*it;
    return true;
  });
  return found ? key : nullptr;
}

RegistryTree::Key* RegistryTree::FindKey(std::u16string_view path) {
  return const_cast<Key*>(std::as_const(*this).FindKey(path));
}

// Missing components are inserted at their sorted position. A key that exists under a different
// case is reused and keeps its stored spelling, so creating "FOO" under an existing "foo" adds
// nothing.
RegistryTree::Key& RegistryTree::FindOrCreateKey(std::u16string_view path) {
  Key* key = &root_;
  ForEachComponent(path, [&](std::u16string_view component) {
    auto it = LowerBoundByName(key->subkeys, component, kKeyName);
    if (it == key->subkeys.end() || !FoldedEqual(it->name, component))
      it = key->subkeys.insert(it, Key{std::u16string(component), {}, {}});
    key = &*it;
    return true;
  });
  return *key;
}

bool RegistryTree::KeyExists(std::u16string_view path) const { return FindKey(path) != nullptr; }

std::optional<std::u16string> RegistryTree::GetValue(std::u16string_view path, std::u16string_view name) const {
  const Key* key = FindKey(path);
  if (!key) return std::nullopt;
  auto it = FindByName(key->values, name, kValueName);
  if (it == key->values.end()) return std::nullopt;
  return it->second;
}

// With an empty path this creates nothing, since the root already exists.
void RegistryTree::CreateKey(std::u16string_view path) { FindOrCreateKey(path); }

void RegistryTree::SetValue(std::u16string_view path, std::u16string_view name, std::u16string_view data) {
  Key& key = FindOrCreateKey(path);
  auto it = LowerBoundByName(key.values, name, kValueName);
  // A case-insensitive match replaces only the data; the stored name keeps its case.
  if (it != key.values.end() && FoldedEqual(it->first, name)) {
    it->second = data;
    return;
  }
  key.values.emplace(it, std::u16string(name), std::u16string(data));
}

bool RegistryTree::DeleteValue(std::u16string_view path, std::u16string_view name) {
  Key* key = FindKey(path);
  if (!key) return false;
  auto it = FindByName(key->values, name, kValueName);
  if (it == key->values.end()) return false;
  key->values.erase(it);
  return true;
}

bool RegistryTree::DeleteTree(std::u16string_view path) {
  // Split off the last component: the key is removed from its parent's list.
  std::u16string_view parentPath = path;
  std::u16string_view leaf;
  // Trailing separators are skipped. "a\\b\\" first yields an empty leaf with parent "a\\b", then
  // leaf "b" with parent "a".
  while (leaf.empty() && !parentPath.empty()) {
    const std::size_t separator = parentPath.rfind(u'\\');
    leaf = separator == std::u16string_view::npos ? parentPath : parentPath.substr(separator + 1);
    parentPath = separator == std::u16string_view::npos ? std::u16string_view() : parentPath.substr(0, separator);
  }
  // An empty path or one of only separators ends here, so the root itself can never be deleted.
  if (leaf.empty()) return false;
  Key* parent = FindKey(parentPath);
  if (!parent) return false;
  auto it = FindByName(parent->subkeys, leaf, kKeyName);
  if (it == parent->subkeys.end()) return false;
  parent->subkeys.erase(it);
  return true;
}

// A missing key and a key without subkeys both give an empty vector.
std::vector<std::u16string> RegistryTree::SubkeyNames(std::u16string_view path) const {
  std::vector<std::u16string> names;
  const Key* key = FindKey(path);
  if (!key) return names;
  names.reserve(key->subkeys.size());
  for (const Key& subkey : key->subkeys) names.push_back(subkey.name);
  return names;
}

std::vector<std::pair<std::u16string, std::u16string>> RegistryTree::Values(std::u16string_view path) const {
  const Key* key = FindKey(path);
  if (!key) return {};
  // Returns a copy in the stored order, sorted by folded name.
  return key->values;
}

bool RegistryTree::Empty() const { return root_.subkeys.empty() && root_.values.empty(); }

}  // namespace norva
