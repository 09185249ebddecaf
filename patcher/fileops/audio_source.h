// An audio track kept as a .wav or .flac file of CD audio (a rip): its
// samples are the raw track's bytes, 16-bit little-endian stereo. A rip may
// leave out the track's pregap; the track then begins with that many bytes
// of digital silence, supplied here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "patcher/fileops/track_source.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

// The track of `length` bytes: `silence` zero bytes, then the samples of the
// WAV file at `path`. Samples that end before the track does are an "EOF"
// of the read. Errors: the file system's, "PATH: " and the WAV header's
// fault ("PATH: WAV audio is not CD audio ...", "PATH: not a WAV file ...").
Result<std::unique_ptr<TrackSource>> openWavSource(
    const std::string& path, int64_t silence, int64_t length,
    platform::FileSystem& fs = platform::systemFileSystem());

// The same for a FLAC file, decoded while it is read: reading forward
// decodes forward, an earlier offset decodes again from the file's start.
// Errors: the file system's, "PATH: " and the FLAC reader's fault.
Result<std::unique_ptr<TrackSource>> openFlacSource(
    const std::string& path, int64_t silence, int64_t length,
    platform::FileSystem& fs = platform::systemFileSystem());

// The byte count of the CD-audio samples of the WAV or FLAC file at `path`,
// from its header alone. Errors as above.
Result<int64_t> wavSampleBytes(const std::string& path,
                               platform::FileSystem& fs = platform::systemFileSystem());
Result<int64_t> flacSampleBytes(const std::string& path,
                                platform::FileSystem& fs = platform::systemFileSystem());

}  // namespace patcher::fileops
