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

// Decoded bytes [begin, begin + length) of the ECM file at `path`. Reading
// forward decodes forward; an earlier offset restarts the decoding from the
// file's start. The decoder's faults read "PATH: ECM file ...". A read that
// reaches the end of the decoded data also checks the file's end mark and
// checksum. The file is opened (again at each restart) and read through `fs`.
Result<std::unique_ptr<TrackSource>> openEcmSource(
    const std::string& path, int64_t begin, int64_t length,
    platform::FileSystem& fs = platform::systemFileSystem());

// An ECM file's bytes from its start, opened afresh for every decoding.
using EcmInputOpener = std::function<Result<std::unique_ptr<ecm::ByteInput>>()>;

// The same for an ECM file that is not a file of its own (a member of an
// archive): `open` gives its bytes, `name` stands for PATH in the faults.
Result<std::unique_ptr<TrackSource>> openEcmSource(const std::string& name, EcmInputOpener open,
                                                   int64_t begin, int64_t length);
Result<int64_t> ecmDecodedSize(const std::string& name, const EcmInputOpener& open);

// The decoded size of the ECM file at `path`, from its record heads alone
// (their data is sought past, not read). Errors: the file system's, or
// "PATH: " and the decoder's fault.
Result<int64_t> ecmDecodedSize(const std::string& path);

}  // namespace patcher::fileops
