// Scratch folders for tests.
#include "scratch_folder.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace parceltest {

ScratchFolder::ScratchFolder() {
  // mkdtemp replaces the X's in place, so the pattern must be a writable array; without a folder
  // no test can run.
  char pattern[] = "/tmp/parcel-test-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  // The error-code overloads keep the destructor from throwing when entries vanish or cannot be
  // changed.
  std::error_code ignored;
  // Read-only entries must not keep the folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Replaces any existing file; folders in name must already exist.
void ScratchFolder::Put(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ + "/" + name, std::ios::binary);
  out << content;
}

std::string ScratchFolder::Read(const std::string& name) const {
  std::ifstream in(path_ + "/" + name, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names are joined by single spaces in byte order, so uppercase names sort first, as the expected
// listings in the tests assume.
std::string ScratchFolder::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

}  // namespace parceltest
