// The patch file: a 16-byte preamble ("DSCPATCH", version 1, metadata
// length), JSON metadata decoded into PatchHeader, then six .xz streams.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/sector/sector_codec.h"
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

// What each block of a list's stream holds.
enum class SectorSource : uint8_t {
  UserData,     // 2048 bytes of user data; the Mode 1 sector is built around them
  DeltaOnBase,  // 2048 delta bytes XOR 2048 base bytes give the user data
  Raw,          // 2352 bytes written as they are
};

// A named region of the original Track 1 whose user data a delta list is
// XORed with: its key in the metadata's `bases` and in mkpatch's -base.
struct PatchBase {
  std::string_view name;
};

inline constexpr std::array<PatchBase, 3> kPatchBases{{{"prg"}, {"chr"}, {"w"}}};
inline constexpr size_t kBaseCount = kPatchBases.size();
inline constexpr size_t kNoBase = kBaseCount;

// One of the six sector lists of the metadata and the stream it reads. A
// list holds single LBAs (`lbas`) or runs of sectors (`runs`); the other
// member pointer is null.
struct PatchList {
  std::string_view key;  // its JSON key
  StreamIndex stream;
  SectorSource source;
  std::vector<int64_t> PatchHeader::*lbas;
  std::vector<SectorRun> PatchHeader::*runs;
  size_t base;  // index into kPatchBases for a delta list, else kNoBase

  // Bytes of stream per sector.
  constexpr size_t blockSize() const {
    return source == SectorSource::Raw ? sector::kRawSectorSize : sector::kUserDataSize;
  }
};

// Every list, in stream order, which is also the metadata's key order and the
// order in which the applier writes them (a later list's sector replaces an
// earlier one's).
inline constexpr std::array<PatchList, kStreamCount> kPatchLists{{
    {"changed_lbas", ChangedSectorStream, SectorSource::UserData, &PatchHeader::ChangedLBAs,
     nullptr, kNoBase},
    {"prg_files", PrgDeltaStream, SectorSource::DeltaOnBase, nullptr, &PatchHeader::PrgFiles, 0},
    {"chr_files", ChrDeltaStream, SectorSource::DeltaOnBase, nullptr, &PatchHeader::ChrFiles, 1},
    {"w_files", WDeltaStream, SectorSource::DeltaOnBase, nullptr, &PatchHeader::WFiles, 2},
    {"other_runs", AppendedRunStream, SectorSource::UserData, nullptr, &PatchHeader::OtherRuns,
     kNoBase},
    {"raw_override_lbas", RawSectorStream, SectorSource::Raw, &PatchHeader::RawOverrideLBAs,
     nullptr, kNoBase},
}};

// The delta list that reads base `base`, which is also its stream; every
// base has one (checked below). kStreamCount for kNoBase.
constexpr size_t deltaListOf(size_t base) {
  for (size_t i = 0; base != kNoBase && i < kStreamCount; ++i) {
    if (kPatchLists[i].base == base) return i;
  }
  return kStreamCount;
}

// The base called `name` exactly, or kNoBase.
constexpr size_t baseIndexOf(std::string_view name) {
  for (size_t b = 0; b < kBaseCount; ++b) {
    if (kPatchBases[b].name == name) return b;
  }
  return kNoBase;
}

namespace detail {
constexpr bool listsAreConsistent() {
  for (size_t i = 0; i < kStreamCount; ++i) {
    const PatchList& list = kPatchLists[i];
    if (list.stream != i || (list.lbas == nullptr) == (list.runs == nullptr)) return false;
    if ((list.source == SectorSource::DeltaOnBase) != (list.base != kNoBase)) return false;
    if (list.base != kNoBase && (list.base >= kBaseCount || list.runs == nullptr)) return false;
  }
  for (size_t b = 0; b < kBaseCount; ++b) {
    size_t readers = 0;
    for (const PatchList& list : kPatchLists) readers += list.base == b ? 1 : 0;
    if (readers != 1) return false;
  }
  return true;
}
}  // namespace detail
// Stream i is list i's; a list has one kind of entry; exactly the delta
// lists have a base, a run list each, and every base is read by one of them.
static_assert(detail::listsAreConsistent());

// Where a metadata member's value goes; its type decides how the value is
// read and written.
using MetadataField =
    std::variant<int64_t PatchHeader::*, std::string PatchHeader::*,
                 std::vector<int64_t> PatchHeader::*, std::vector<SectorRun> PatchHeader::*,
                 std::map<std::string, SectorRun> PatchHeader::*>;

// One member of the metadata object: its JSON key and the field it fills.
struct MetadataMember {
  std::string_view key;
  MetadataField field;
};

// The members before and after the sector lists. Adding one is one row; the
// sector lists are kPatchLists' rows, in their order.
inline constexpr MetadataMember kFirstMembers[] = {
    {"orig_track1_bytes", &PatchHeader::OrigTrack1Bytes},
    {"orig_track1_sha256", &PatchHeader::OrigTrack1SHA256},
    {"orig_track2_bytes", &PatchHeader::OrigTrack2Bytes},
    {"orig_track2_sha256", &PatchHeader::OrigTrack2SHA256},
    {"target_track1_bytes", &PatchHeader::TargetTrack1Bytes},
    {"target_track1_sha256", &PatchHeader::TargetTrack1SHA256},
    {"cue_text", &PatchHeader::CueText},
    {"bases", &PatchHeader::Bases},
};
inline constexpr MetadataMember kLastMembers[] = {
    {"stream_sizes", &PatchHeader::StreamSizes},
};

// The member that holds list `list` of kPatchLists.
constexpr MetadataMember listMember(const PatchList& list) {
  if (list.lbas != nullptr) return {list.key, list.lbas};
  return {list.key, list.runs};
}

// Every member of the metadata, in the order mkpatch writes them: the
// reader's schema and the writer's.
inline constexpr auto kMetadataMembers = [] {
  std::array<MetadataMember, std::size(kFirstMembers) + kStreamCount + std::size(kLastMembers)>
      members{};
  size_t at = 0;
  for (const MetadataMember& member : kFirstMembers) members[at++] = member;
  for (const PatchList& list : kPatchLists) members[at++] = listMember(list);
  for (const MetadataMember& member : kLastMembers) members[at++] = member;
  return members;
}();

// A patch opened and checked up to its streams; the file is positioned at
// the first byte after the metadata.
struct OpenPatch {
  platform::File file;
  PatchHeader header;
  int64_t streamsOffset = 0;  // where stream 0 begins: the first byte after the metadata
};

// Opens the patch read-only, checks the preamble, reads and decodes the
// metadata and checks that it names six streams, none of negative size.
// On failure no file stays open.
Result<OpenPatch> openPatch(const std::string& patchPath,
                            platform::FileSystem& fs = platform::systemFileSystem());

// Exactly `size` bytes from the file's current position: "EOF" when the file
// had nothing left, "unexpected EOF" when it ended part way, like
// File::readFull. Memory grows with the bytes actually read, so a stated size
// far beyond the file's end fails without ever being allocated.
Result<std::vector<uint8_t>> readExactBytes(platform::File& file, int64_t size);

}  // namespace patcher::patch
