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

// The decoded size of an ECM member, read through once.
Result<int64_t> archivedEcmDecodedSize(const std::string& archive, const std::string& member);

}  // namespace patcher::fileops
