// A track inside a member of an archive (.zip, .7z, tar): the member whole,
// a byte range of it, sectors with subchannel, or the data of an ECM member,
// each read while the member is decompressed. Nothing is extracted to disk;
// an earlier offset opens the archive again and reads up to the member.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/file.h"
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

// The source of a location whose `member` is set. Errors: the archive
// reader's, the ECM decoder's ("ARCHIVE: MEMBER: ECM file ..."),
// "ARCHIVE: MEMBER: " kChdInArchive.
// Every file is opened and read through `fs`.
Result<std::unique_ptr<TrackSource>> openArchiveSource(const TrackLocation& location,
                                                       platform::FileSystem& fs);

// While one of these lives (a run), the member reader that a closed track
// source of an archive leaves behind is kept, one at a time, and the next
// source of the same archive continues from it when what it reads lies
// ahead: a later member (Track 2 right after Track 1), or a later offset of
// the same member. A solid 7z then decodes Track 1 once for both tracks'
// digests and once for both copies, not once per track. Without one, every
// source opens the archive afresh. Not for use from several threads.
class ArchiveReaderKeeper {
 public:
  ArchiveReaderKeeper();
  ~ArchiveReaderKeeper();  // closes the kept reader, and its archive
  ArchiveReaderKeeper(const ArchiveReaderKeeper&) = delete;
  ArchiveReaderKeeper& operator=(const ArchiveReaderKeeper&) = delete;
};

// The decoded size of an ECM member, read through once.
Result<int64_t> archivedEcmDecodedSize(const std::string& archive, const std::string& member);

}  // namespace patcher::fileops
