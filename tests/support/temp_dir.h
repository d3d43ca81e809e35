// A temporary directory removed with everything in it when the object dies.
#pragma once

#include <filesystem>
#include <string>

namespace pellucine::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes text to a file below the directory, creating parent folders.
  std::filesystem::path WriteFile(const std::string& rel, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace pellucine::testsupport
