// A fresh folder under /tmp for one test, removed with everything in it
// when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace parceltest {

class ScratchFolder {
 public:
  ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder();

  const std::string& Path() const { return path_; }
  // path/name
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file of the given content (name relative to the folder).
  void Put(const std::string& name, const std::string& content) const;
  // The content of a file, or "<missing>" when there is none.
  std::string Read(const std::string& name) const;
  bool Has(const std::string& name) const { return std::filesystem::exists(path_ + "/" + name); }
  // The names of the folder's entries, sorted.
  std::string Listing() const;

 private:
  std::string path_;
};

}  // namespace parceltest
