// The patch file: a 16-byte preamble ("DSCPATCH", version 1, metadata
// length), JSON metadata decoded into PatchHeader, then six .xz streams.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/status/status.h"

namespace patcher::patch {

// Sectors First .. First+Count-1; [first, count] in the metadata.
struct SectorRun {
  int64_t First = 0;
  int64_t Count = 0;
  bool operator==(const SectorRun&) const = default;
};

inline constexpr size_t kStreamCount = 6;

// The preamble: magic, version (uint32 LE), metadata length (uint32 LE).
inline constexpr std::string_view kPatchMagic = "DSCPATCH";
inline constexpr uint32_t kPatchVersion = 1;
inline constexpr size_t kPreambleSize = 16;

// The six streams, in file order.
enum StreamIndex : size_t {
  ChangedSectorStream = 0,
  PrgDeltaStream = 1,
  ChrDeltaStream = 2,
  WDeltaStream = 3,
  AppendedRunStream = 4,
  RawSectorStream = 5,
};

struct PatchHeader {
  int64_t OrigTrack1Bytes = 0;
  std::string OrigTrack1SHA256;
  int64_t OrigTrack2Bytes = 0;
  std::string OrigTrack2SHA256;
  int64_t TargetTrack1Bytes = 0;
  std::string TargetTrack1SHA256;
  std::string CueText;
  std::map<std::string, SectorRun> Bases;  // names exactly as written
  std::vector<int64_t> ChangedLBAs;
  std::vector<SectorRun> PrgFiles;
  std::vector<SectorRun> ChrFiles;
  std::vector<SectorRun> WFiles;
  std::vector<SectorRun> OtherRuns;
  std::vector<int64_t> RawOverrideLBAs;
  std::vector<int64_t> StreamSizes;
  bool operator==(const PatchHeader&) const = default;
};

// A patch opened and checked up to its streams; the file is positioned at
// the first byte after the metadata.
struct OpenPatch {
  platform::File file;
  PatchHeader header;
};

// Opens the patch read-only, checks the preamble, reads and decodes the
// metadata and checks that it names six streams, none of negative size.
// On failure no file stays open.
Result<OpenPatch> openPatch(const std::string& patchPath);

// Exactly `size` bytes from the file's current position: "EOF" when the file
// had nothing left, "unexpected EOF" when it ended part way, like
// File::readFull. Memory grows with the bytes actually read, so a stated size
// far beyond the file's end fails without ever being allocated.
Result<std::vector<uint8_t>> readExactBytes(platform::File& file, int64_t size);

}  // namespace patcher::patch
