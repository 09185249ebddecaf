#include "patcher/fileops/fileops.h"

#include <array>
#include <memory>
#include <optional>
#include <span>

#include "patcher/fileops/overlap.h"
#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"
#include "patcher/platform/sha256.h"

namespace patcher::fileops {
namespace {

constexpr size_t kDigestBufferSize = size_t{1} << 20;
constexpr size_t kCopyBufferSize = size_t{4} << 20;
constexpr unsigned kCopyMode = 0666;

// Uninitialised on purpose: every byte is read into before it is used.
std::unique_ptr<uint8_t[]> transferBuffer(size_t size) {
  return std::unique_ptr<uint8_t[]>(new uint8_t[size]);
}

struct PathRules {
  bool (*isAbsolute)(std::string_view);
  std::string (*absolute)(std::string_view, std::string_view);
  std::optional<std::string> (*relative)(std::string_view, std::string_view);
  char separator;
};

constexpr PathRules kPosixRules{paths::posix::isAbsolute, paths::posix::absolute,
                                paths::posix::relative, '/'};
constexpr PathRules kWindowsRules{paths::windows::isAbsolute, paths::windows::absolute,
                                  paths::windows::relative, '\\'};
constexpr PathRules kNativeRules{paths::native::isAbsolute, paths::native::absolute,
                                 paths::native::relative, paths::kSeparator};

bool isSubPathBy(const PathRules& rules, std::string_view path, std::string_view dir,
                 std::string_view workingDirectory) {
  const std::optional<std::string> fromDir =
      rules.relative(rules.absolute(dir, workingDirectory), rules.absolute(path, workingDirectory));
  if (!fromDir) return false;
  if (*fromDir == ".") return true;
  // Outside exactly when the first element climbs out of `dir`; a name that
  // merely begins with two dots ("..backup") is an ordinary entry inside it.
  const std::string_view first =
      std::string_view(*fromDir).substr(0, fromDir->find(rules.separator));
  return first != "..";
}

}  // namespace

std::string hexText(const std::array<uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

Result<FileDigest> sha256File(const std::string& path, platform::FileSystem& fs) {
  return sha256Track(TrackLocation::wholeFile(path), fs);
}

Status copyFile(const std::string& src, const std::string& dst, platform::FileSystem& fs) {
  return copyTrack(TrackLocation::wholeFile(src), dst, fs);
}

Result<FileDigest> sha256Track(const TrackLocation& track, platform::FileSystem& fs,
                               TrackExcerpts* excerpts) {
  Result<std::unique_ptr<TrackSource>> source = TrackSource::open(track, fs);
  if (!source.ok()) return source.status();
  platform::Sha256 digest;
  const std::unique_ptr<uint8_t[]> buffers[2] = {transferBuffer(kDigestBufferSize),
                                                 transferBuffer(kDigestBufferSize)};
  int64_t byteCount = 0;
  const auto read = [&](std::span<uint8_t> buffer) { return (*source)->read(buffer); };
  const auto hash = [&](std::span<const uint8_t> block) {
    if (excerpts != nullptr) excerpts->see(byteCount, block);
    digest.update(block);
    byteCount += static_cast<int64_t>(block.size());
    return Status();
  };
  const std::span<uint8_t> first(buffers[0].get(), kDigestBufferSize);
  // A decoded track's next block is decoded while this one is hashed.
  const Status done = (*source)->decodes()
                          ? readOverlapped(first,
                                           std::span<uint8_t>(buffers[1].get(), kDigestBufferSize),
                                           read, hash)
                          : readInTurn(first, read, hash);
  if (!done.ok()) return done;
  Result<std::array<uint8_t, 32>> finished = digest.finish();
  if (!finished.ok()) return finished.status();
  // The track is only read, so the result of closing its file tells nothing.
  return FileDigest{hexText(*finished), byteCount};
}

Status copyTrack(const TrackLocation& track, const std::string& dst, platform::FileSystem& fs) {
  // The system's own copy of a whole file where it makes the same file: on
  // Windows the file system may then copy on the server or clone blocks
  // instead of moving data. A member of an archive is not its file.
  if (track.kind == TrackLocation::Kind::kWholeFile && !track.member &&
      fs.copyWholeFile(track.path, dst)) {
    return Status();
  }
  Result<std::unique_ptr<TrackSource>> source = TrackSource::open(track, fs);
  if (!source.ok()) return source.status();
  // Declared after the source, so every early return closes `dst` first, then the source.
  Result<platform::File> out = fs.create(dst, kCopyMode);
  if (!out.ok()) return out.status();
  // The kernel copies what it can (possibly nothing); the rest goes through the buffer.
  const std::unique_ptr<uint8_t[]> buffer = transferBuffer(kCopyBufferSize);
  if (Status s = (*source)->copyTo(*out, std::span<uint8_t>(buffer.get(), kCopyBufferSize));
      !s.ok()) {
    return s;
  }
  // A write that fails only when the data reaches the disk shows up here.
  return out->close();
}

// Each path from its own starting folder, as the file calls resolve it (a
// drive-relative "D:x" on Windows starts from drive D's current folder).
bool isSubPath(std::string_view path, std::string_view dir) {
  const Result<std::string> absolutePath = paths::absolute(path);
  const Result<std::string> absoluteDir = paths::absolute(dir);
  if (!absolutePath.ok() || !absoluteDir.ok()) return false;
  return isSubPathBy(kNativeRules, absolutePath.value(), absoluteDir.value(), {});
}

bool isSubPathPosix(std::string_view path, std::string_view dir,
                    std::string_view workingDirectory) {
  return isSubPathBy(kPosixRules, path, dir, workingDirectory);
}

bool isSubPathWindows(std::string_view path, std::string_view dir,
                      std::string_view workingDirectory) {
  return isSubPathBy(kWindowsRules, path, dir, workingDirectory);
}

}  // namespace patcher::fileops
