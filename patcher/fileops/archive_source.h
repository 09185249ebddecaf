// A track inside a member of an archive (.zip, .7z, tar): the member whole,
// a byte range of it, sectors with subchannel, or the data of an ECM member,
// each read while the member is decompressed. Nothing is extracted to disk;
// an earlier offset opens the archive again and reads up to the member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "patcher/archive/archive_reader.h"
#include "patcher/fileops/ecm_source.h"
#include "patcher/fileops/track_source.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

// "ARCHIVE: MEMBER: " in front: a CHD needs reads at any offset, which a
// compressed member cannot give at a bearable cost.
inline constexpr const char* kChdInArchive =
    "a CHD inside an archive cannot be read: extract it first";
// The same for the forms that the search never takes from an archive (the
// 2048-byte sectors and audio files of a rip).
inline constexpr const char* kFormNotInArchive =
    "this form of a track cannot be read inside an archive: extract it first";

// The member reader that a closed source of an archive leaves behind, one at
// a time, so that the next source of the same archive continues from it
// when what it reads lies ahead: a later member (Track 2 right after Track
// 1), or a later offset of the same member. A solid 7z then decodes Track 1
// once for both tracks' digests and once for both copies, not once per
// track. Closing the cache closes the kept reader and its archive.
class ArchiveReaderCache {
 public:
  // Keeps `reader` (one that has not failed) of the archive at `path`.
  void keep(const std::string& path, platform::FileSystem& fs,
            std::unique_ptr<archive::MemberReader> reader);
  // The member `member` of the archive at `path`, at or before its byte
  // `offset`: the kept reader when it is there already or can read on to
  // it, otherwise the archive opened afresh through `fs`.
  Result<std::unique_ptr<archive::MemberReader>> open(const std::string& path,
                                                      const TrackLocation::Member& member,
                                                      platform::FileSystem& fs, int64_t offset = 0);

 private:
  std::string path_;                               // the kept reader's archive
  platform::FileSystem* fs_ = nullptr;             // what it was opened through
  std::unique_ptr<archive::MemberReader> reader_;  // null: none kept
};

// Bytes [begin, begin + length) of the member `member` of the archive at
// `path`; all from `begin` on when `length` < 0. `firstRead` (at least
// `begin`) is the member's first byte that will be read, so that a kept
// reader still before it can be used. With a cache, the source takes its
// reader from it and leaves it there when it closes; without one (null),
// every source opens the archive afresh. Errors: the archive reader's.
Result<std::unique_ptr<TrackSource>> openMemberSource(const std::string& path,
                                                      const TrackLocation::Member& member,
                                                      int64_t begin, int64_t length,
                                                      int64_t firstRead, platform::FileSystem& fs,
                                                      ArchiveReaderCache* cache);

// An ECM member's bytes as the ECM decoder's input; the cache as above. The
// file system and the cache must outlive the opener.
EcmInputOpener memberEcmInput(const std::string& path, const TrackLocation::Member& member,
                              platform::FileSystem& fs, ArchiveReaderCache* cache);

}  // namespace patcher::fileops
