// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace patcher::test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `name` joined to the folder with the build's separator.
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

// Whole-file helpers for test set-up; they fail the test on error.
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);

}  // namespace patcher::test_support
