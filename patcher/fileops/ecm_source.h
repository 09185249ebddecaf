// A track inside an ECM file (a whole .bin.ecm per track, or one merged
// .bin.ecm holding both tracks), decoded while it is read: no decoded byte
// is ever written to disk, and memory stays the decoder's fixed buffers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "patcher/ecm/ecm_decoder.h"
#include "patcher/fileops/track_source.h"
#include "patcher/platform/file_system.h"
#include "patcher/status/status.h"

namespace patcher::fileops {

// An ECM file's bytes from its start, opened afresh for every decoding.
using EcmInputOpener = std::function<Result<std::unique_ptr<ecm::ByteInput>>()>;

// The ECM file at `path`, opened through `fs` (which must outlive the
// opener): positioned reads, so that the decoder passes over record data
// without reading it.
EcmInputOpener ecmFileInput(const std::string& path, platform::FileSystem& fs);

// Decoded bytes [begin, begin + length) of the ECM file that `open` gives
// (a file of its own, or a member of an archive); `name` stands for PATH in
// the decoder's faults ("PATH: ECM file ..."). Reading forward decodes
// forward; an earlier offset restarts the decoding from the file's start. A
// read that reaches the end of the decoded data also checks the file's end
// mark and checksum.
Result<std::unique_ptr<TrackSource>> openEcmSource(const std::string& name, EcmInputOpener open,
                                                   int64_t begin, int64_t length);

// The decoded size of an ECM file, from its record heads alone (their data
// is passed over), or limit + 1 as soon as it passes `limit`, the largest
// size the caller can use. Errors: the input's, or "NAME: " and the
// decoder's fault.
Result<int64_t> ecmDecodedSize(const std::string& name, const EcmInputOpener& open, int64_t limit);
// The same for the ECM file at `path`; errors of the file system read
// "stat PATH: ..." or "open PATH: ...".
Result<int64_t> ecmDecodedSize(const std::string& path, platform::FileSystem& fs, int64_t limit);

}  // namespace patcher::fileops
