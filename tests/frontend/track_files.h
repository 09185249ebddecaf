// Folder trees with track-sized files for the discovery tests, and the
// smallest patch that opens for runs of the whole program. The files are
// sparse: a 481,720,176-byte Track 1 costs no disk.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/paths.h"

namespace patcher::test_support {

// `relative` uses "/" between its elements; parent folders are created.
inline std::string makeSizedFile(const std::string& root, const std::string& relative,
                                 int64_t size) {
  const std::string path = paths::native::join(root, relative);
  Status made = platform::systemFileSystem().makeDirectories(paths::native::dir(path), 0755);
  EXPECT_TRUE(made.ok()) << made.message();
  Result<platform::File> file = platform::File::create(path, 0644);
  EXPECT_TRUE(file.ok()) << file.status().message();
  if (!file.ok()) return path;
  Status sized = file->setSize(size);
  EXPECT_TRUE(sized.ok()) << sized.message();
  Status closed = file->close();
  EXPECT_TRUE(closed.ok()) << closed.message();
  return path;
}

inline std::string makeFolder(const std::string& root, const std::string& relative) {
  const std::string path = paths::native::join(root, relative);
  Status made = platform::systemFileSystem().makeDirectories(path, 0755);
  EXPECT_TRUE(made.ok()) << made.message();
  return path;
}

// The smallest patch that opens: the preamble and metadata naming six empty streams.
inline std::string smallestPatch() {
  const std::string metadata = R"({"stream_sizes":[0,0,0,0,0,0]})";
  std::string patch = "DSCPATCH";
  patch += std::string("\x01\x00\x00\x00", 4);
  for (int shift = 0; shift < 32; shift += 8) patch += static_cast<char>(metadata.size() >> shift);
  return patch + metadata;
}

}  // namespace patcher::test_support
