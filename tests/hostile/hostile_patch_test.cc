// Hostile patch files against the whole program on a small synthetic disc:
// every one ends in one clear error with exit status 1, or in a verified
// success, never in a crash, a hang or a success with a wrong result; and a
// patch refused before the output stage leaves nothing on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "patcher/platform/paths.h"
#include "tests/hostile/hostile_run.h"
#include "tests/support/fragments.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/xz_writer.h"

namespace hostile {
namespace {

namespace fs = std::filesystem;
using patcher::test_support::ChildResult;
using patcher::test_support::readFile;

constexpr char kSep = patcher::paths::kSeparator;
// 256 * 2^20 is 268435456 bytes. The limit is passed to the child process, so the test itself can
// still build patches that need more memory than this.
constexpr uint64_t kAddressSpaceLimit = uint64_t{256} << 20;

// Disc of the table: 16 sectors, unit 1 (see fixture::standardPlan).
constexpr int64_t kSectors = 16;

// Least significant byte first, whatever the byte order of the host: 1 becomes 01 00 00 00. The
// cast keeps the low eight bits of each shifted value.
std::string littleEndian32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// 8 bytes of magic, 4 of version and 4 of metadata length make 16 bytes. The length is taken as
// given and need not match what follows, which is how the first rows announce 4294967295 bytes
// that do not exist.
std::string preamble(uint32_t metadataLength) {
  return "DSCPATCH" + littleEndian32(1) + littleEndian32(metadataLength);
}

// The disc's own patch with some members of the metadata given again after
// the others; a later occurrence of a key decides.
std::string withMembers(const fixture::PatchDescription& patch, const std::string& members,
                        const fixture::StoredStreams* streams = nullptr) {
  // Without `streams` the patch's own streams are compressed here. A caller that passes them has
  // usually computed sizes from the same set, or wants the stored bytes to disagree with the
  // metadata.
  const fixture::StoredStreams stored = streams ? *streams : fixture::compressStreams(patch);
  std::string json = fixture::metadataJson(patch, stored);
  // The last closing brace ends the top-level object, so the new members land after the existing
  // ones and override them. The stored streams are not adapted: a longer list given here asks for
  // more blocks than its stream holds.
  json.insert(json.rfind('}'), ",\n  " + members + "\n");
  return fixture::assemblePatch(json, stored, patch.trailer);
}

std::string edited(const fixture::PatchDescription& patch,
                   const std::function<void(fixture::PatchDescription&)>& edit) {
  // The edit works on a copy, so the disc keeps its own description for later comparison. Unlike
  // withMembers, this writes the patch anew from the edited description, streams included.
  fixture::PatchDescription copy = patch;
  edit(copy);
  return fixture::writePatch(copy);
}

// `xz` (one block, as storedXz writes it) with its LZMA2 dictionary property
// set to 40: a dictionary of 4 GiB - 1 announced for a few bytes of data.
std::string withHugeDictionary(std::string xz) {
  // The block header follows the 12-byte stream header. Its first byte stores the size as size / 4
  // - 1: a byte of 2 means (2 + 1) * 4 = 12 bytes, with the checksum in the last four, at offset
  // 12 + 12 - 4 = 20.
  const size_t header = 12;
  const size_t headerSize = (static_cast<unsigned char>(xz[header]) + 1u) * 4u;
  const auto flags = static_cast<unsigned char>(xz[header + 1]);
  size_t pos = header + 2;
  // Each byte of a variable-length number has its high bit set when another follows. The increment
  // in the condition also steps over the last byte, so 80 01 moves `pos` by two.
  auto skipVarint = [&] {
    while (static_cast<unsigned char>(xz[pos++]) & 0x80) {
    }
  };
  // The two size fields are optional, one flag bit each, and stand before the filter entry. Both
  // must be skipped when present, or the property byte would be looked for in the wrong place.
  if (flags & 0x40) skipVarint();
  if (flags & 0x80) skipVarint();
  // 21 is the LZMA2 filter ID and 01 the length of its properties, so the byte after these two is
  // the dictionary property.
  EXPECT_EQ(xz.substr(pos, 2), std::string("\x21\x01", 2)) << "not an LZMA2 block header";
  xz[pos + 2] = 40;
  // The header ends with a CRC32 of the bytes before it. It is computed after the property was
  // changed; with the old value the row would test a checksum error, not the dictionary size.
  xz.replace(header + headerSize - 4, 4,
             littleEndian32(fixture::crc32(xz.substr(header, headerSize - 4))));
  return xz;
}

// Stream 0 with the disc's real data followed by `copies` further .xz
// streams of `zeros` zero bytes each: a small stream that decodes to
// gigabytes, all beyond what the lists use.
std::string bombPatch(const fixture::PatchDescription& patch, size_t zeros, int copies) {
  fixture::StoredStreams stored = fixture::compressStreams(patch);
  // The zeros are compressed once and the result is appended `copies` times, so the test never
  // holds the full decoded size: 320 copies of 16 MiB decode to 5 GiB. The metadata is written
  // after the appending, so the size it gives for stream 0 covers the copies.
  const std::string zeroStream = fixture::compressXz(std::string(zeros, '\0'));
  for (int i = 0; i < copies; ++i) stored[0] += zeroStream;
  return fixture::assemblePatch(fixture::metadataJson(patch, stored), stored, patch.trailer);
}

std::string nested(size_t depth, bool closed) {
  // nested(2, true) gives [[]] and nested(2, false) gives [[, which no later text in the metadata
  // closes.
  return std::string(depth, '[') + (closed ? std::string(depth, ']') : std::string());
}

// Says how the text after "ERROR: " is compared with `expect`. AllOf serves messages whose ending
// is not fixed here, such as a parser's detail or the system's own error text.
enum class Match {
  Exact,    // the message is exactly `expect`
  AllOf,    // every '|'-separated part of `expect` appears in it
  OneOf,    // the message is exactly one of the '|'-separated parts
  Success,  // the run succeeds and rebuilds the disc exactly
};

// The two limited kinds differ in what the limit proves: a row that expects an out-of-memory error
// means nothing without it, while a row that expects success is still worth running.
enum class Limit {
  None,
  AddressSpace256MiB,             // the row needs the limit; skipped where there is none
  AddressSpace256MiBIfAvailable,  // the row is run without where there is none
};

// Under AddressSanitizer, a refused allocation also makes the sanitizer
// itself warn on standard error ("==PID==WARNING: AddressSanitizer failed to
// allocate ..."); that line is the sanitizer's, not the program's.
std::string withoutSanitizerLines(const std::string& text) {
  if (!kAddressSanitizer) return text;
  std::string kept;
  for (size_t start = 0; start < text.size();) {
    // `end` is moved past the newline, or to the end of the text when the last line has none, so
    // each pass consumes at least one character and the kept lines retain their newlines.
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    // Both conditions must hold, so a line of the program's own that merely mentions the sanitizer
    // stays in the text and still fails the comparison.
    if (!(line.rfind("==", 0) == 0 && line.find("AddressSanitizer") != std::string::npos))
      kept += line;
    start = end;
  }
  return kept;
}

// One case of the table. The patch and the expected text are functions because they depend on the
// disc and on temporary paths, which exist once the test has built its DiscRun.
struct Row {
  const char* name;
  std::function<std::string(const DiscRun&)> patchFile;
  std::function<std::string(const DiscRun&)> expect;  // the text after "ERROR: "
  Match match;
  int stages;          // stage lines printed before the failure
  bool outputCreated;  // the output directory exists afterwards
  Limit limit = Limit::None;
  // Zero leaves the file as written, since DiscRun::run extends a file but never shortens it.
  int64_t patchFileSize = 0;  // the patch file extended with zero bytes to this size
};

std::string outTrack1(const DiscRun& r) { return r.outDir + kSep + "Track1.bin"; }
// Has the signature of Row::expect, so rows name it directly.
std::string writeatNegative(const DiscRun& r) {
  return "writeat " + outTrack1(r) + ": negative offset";
}

const Row kRows[] = {
    // The preamble and metadata.
    {"MetadataLength4294967295InA16ByteFile", [](const DiscRun&) { return preamble(4294967295u); },
     [](const DiscRun&) { return "cannot read patch metadata: EOF"; }, Match::Exact, 0, false},
    {"MetadataLength4294967295PastTheEnd",
     [](const DiscRun&) { return preamble(4294967295u) + "{\"stream_sizes\": [0,0,0,0,0,0]}"; },
     [](const DiscRun&) { return "cannot read patch metadata: unexpected EOF"; }, Match::Exact, 0,
     false},
    {"DeeplyNestedArrayInAnIgnoredMember",
     [](const DiscRun& r) {
       // A million levels would exhaust the stack of a parser that recurses once per level. This
       // JSON is well formed and the member is ignored, so the patch must still rebuild the disc.
       return withMembers(r.disc.patch, "\"ignored\": " + nested(1000000, true));
     },
     [](const DiscRun&) { return ""; }, Match::Success, 5, true},
    {"DeeplyNestedArrayAsABase",
     [](const DiscRun& r) {
       // The same nesting where a base is expected, so the value cannot be skipped as unknown and
       // must be refused.
       return withMembers(r.disc.patch, "\"bases\": {\"prg\": " + nested(1000000, true) + "}");
     },
     [](const DiscRun&) { return "corrupt patch metadata: "; }, Match::AllOf, 0, false},
    {"DeeplyNestedUnclosedArrays",
     [](const DiscRun& r) {
       return withMembers(r.disc.patch, "\"ignored\": " + nested(1000000, false));
     },
     [](const DiscRun&) { return "corrupt patch metadata: "; }, Match::AllOf, 0, false},
    {"DeeplyNestedObjects",
     [](const DiscRun& r) {
       std::string deep;
       // Each round opens one more object as the value of "a"; the 0 is the innermost value and
       // 300000 braces close them all.
       for (int i = 0; i < 300000; ++i) deep += "{\"a\":";
       return withMembers(r.disc.patch, "\"ignored\": " + deep + "0" + std::string(300000, '}'));
     },
     [](const DiscRun&) { return ""; }, Match::Success, 5, true},
    {"NegativeStreamSize",
     [](const DiscRun& r) {
       return withMembers(r.disc.patch, "\"stream_sizes\": [0, -1, 0, 0, 0, 0]");
     },
     [](const DiscRun&) { return "invalid size of stream 1 in patch: -1"; }, Match::Exact, 0,
     false},

    // Stream sizes and stream contents.
    {"StreamSizeBeyondTheFile",
     [](const DiscRun& r) {
       const fixture::StoredStreams stored = fixture::compressStreams(r.disc.patch);
       std::string sizes = "\"stream_sizes\": [";
       for (size_t i = 0; i < stored.size(); ++i) {
         // The other sizes stay true, so streams 0 and 1 can be read and the error names stream 2.
         // Its size is the largest int64_t, so adding it to a file position would overflow.
         sizes += (i ? ", " : "") +
                  (i == 2 ? std::string("9223372036854775807") : std::to_string(stored[i].size()));
       }
       return withMembers(r.disc.patch, sizes + "]", &stored);
     },
     [](const DiscRun&) { return "cannot read stream 2: unexpected EOF"; }, Match::Exact, 2, false},
    {"StoredStreamLargerThanTheMemory",
     [](const DiscRun& r) {
       static const fixture::StoredStreams kNothingStored;  // the zeros that follow are stream 0
       // The announced 1 GiB really is in the file, which is extended to 1100 MiB. The read
       // therefore fails for lack of memory under the 256 MiB limit and not at the end of the
       // file.
       return withMembers(r.disc.patch, "\"stream_sizes\": [1073741824, 0, 0, 0, 0, 0]",
                          &kNothingStored);
     },
     [](const DiscRun&) { return "cannot read stream 0: out of memory for 1073741824 bytes"; },
     Match::Exact, 2, false, Limit::AddressSpace256MiB, int64_t{1100} << 20},
    {"MetadataListLargerThanTheMemory",
     [](const DiscRun& r) {
       std::string zeros = "0";
       // About 50 MB of text, two characters an entry, becomes 200 MB at 8 bytes an entry.
       for (int i = 0; i < 25000000; ++i) zeros += ",0";  // 200 MB as a list
       return withMembers(r.disc.patch,
                          "\"ignored_before\": 0, \"raw_override_lbas\": [" + zeros + "]");
     },
     [](const DiscRun&) { return "corrupt patch metadata: out of memory"; }, Match::Exact, 0, false,
     Limit::AddressSpace256MiB},
    {"DictionaryOf4GiBForAFewBytes",
     [](const DiscRun& r) {
       fixture::StoredStreams stored = fixture::compressStreams(r.disc.patch);
       // The decoder must cope with the announced size without reserving it: 4 GiB could not be
       // allocated under the 256 MiB limit, yet the row expects success.
       stored[0] = withHugeDictionary(fixture::storedXz(r.disc.patch.streams[0]));
       return fixture::assemblePatch(fixture::metadataJson(r.disc.patch, stored), stored);
     },
     [](const DiscRun&) { return ""; }, Match::Success, 5, true,
     Limit::AddressSpace256MiBIfAvailable},
    {"DecompressionBombOf5GiB",
     [](const DiscRun& r) { return bombPatch(r.disc.patch, size_t{16} << 20, 320); },
     [](const DiscRun&) { return "cannot decompress stream 0: xz: out of memory"; }, Match::Exact,
     2, false, Limit::AddressSpace256MiB},
    {"ChangedLbasNeedMoreThanStream0Holds",
     [](const DiscRun& r) {
       return edited(r.disc.patch, [](fixture::PatchDescription& p) {
         // One address more than the four the disc's patch has, while stream 0 is cut to four
         // blocks: 5 * 2048 = 10240 bytes are needed and 8192 are there.
         p.changedLbas.push_back(2);
         p.streams[0].resize(4 * 2048);
       });
     },
     [](const DiscRun&) {
       return "invalid patch: changed_lbas needs 5 blocks of 2048 bytes, but stream 0 holds only 8192 bytes";
     },
     Match::Exact, 3, false},
    {"RawLbasNeedMoreThanStream5Holds",
     [](const DiscRun& r) {
       return edited(r.disc.patch,
                     [](fixture::PatchDescription& p) { p.rawOverrideLbas.push_back(3); });
     },
     [](const DiscRun& r) {
       return "invalid patch: raw_override_lbas needs 3 blocks of 2352 bytes, but stream 5 holds only " +
              std::to_string(r.disc.patch.streams[5].size()) + " bytes";
     },
     Match::Exact, 3, false},
    {"DeltaRunsNeedMoreThanStream1Holds",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"prg_files\": [[0, 2], [8, 2]]"); },
     [](const DiscRun& r) {
       return "invalid patch: prg_files needs 4 blocks of 2048 bytes, but stream 1 holds only " +
              std::to_string(r.disc.patch.streams[1].size()) + " bytes";
     },
     Match::Exact, 3, false},
    {"AppendedRunOfInt64MaxSectors",
     [](const DiscRun& r) {
       // Adding the count to the first address, 20, already overflows int64_t, so the range has to
       // be checked without forming that sum.
       return withMembers(r.disc.patch,
                          "\"other_runs\": [[16, 2], [18, 1], [20, 9223372036854775807]]");
     },
     [](const DiscRun&) {
       return "invalid patch: sector addresses of run 2 of other_runs are out of range";
     },
     Match::Exact, 3, false},
    {"CountsFarBeyondTheStream",
     [](const DiscRun& r) {
       // Each run alone stays in range: 3000000000000000 * 2352 is about 7.06e18, below the
       // int64_t maximum of about 9.22e18. The total of 12000000000000000 blocks of 2048 bytes is
       // about 2.46e19, more than even 64 unsigned bits hold, so a wrapped product could look
       // small enough.
       return withMembers(r.disc.patch,
                          "\"other_runs\": [[0, 3000000000000000], [0, 3000000000000000], "
                          "[0, 3000000000000000], [0, 3000000000000000]]");
     },
     [](const DiscRun& r) {
       return "invalid patch: other_runs needs 12000000000000000 blocks of 2048 bytes, but stream 4 holds only " +
              std::to_string(r.disc.patch.streams[4].size()) + " bytes";
     },
     Match::Exact, 3, false},
    {"DeltaRunLongerThanItsBase",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"prg_files\": [[0, 3]]"); },
     [](const DiscRun&) {
       return "invalid patch: run 0 of prg_files has 3 sectors, more than the prg base holds (2)";
     },
     Match::Exact, 3, false},
    {"DeltaRunAgainstAMissingBase",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"bases\": null"); },
     [](const DiscRun&) {
       // A null `bases` counts as bases of zero sectors, so the first delta run of one sector is
       // already too long.
       return "invalid patch: run 0 of prg_files has 1 sectors, more than the prg base holds (0)";
     },
     Match::Exact, 3, false},

    // Negative counts: refused before anything is written.
    {"NegativeCountInADeltaRun",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"chr_files\": [[3, 1], [7, -1]]"); },
     [](const DiscRun&) { return "invalid patch: negative sector count -1 in run 1 of chr_files"; },
     Match::Exact, 3, false},
    {"MostNegativeCountInAnAppendedRun",
     [](const DiscRun& r) {
       return withMembers(r.disc.patch, "\"other_runs\": [[5, -9223372036854775808]]");
     },
     [](const DiscRun&) {
       return "invalid patch: negative sector count -9223372036854775808 in run 0 of other_runs";
     },
     Match::Exact, 3, false},
    {"NegativeBaseCount",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"bases\": {\"prg\": [1, -2]}"); },
     [](const DiscRun&) { return "invalid sector count -2"; }, Match::Exact, 3, false},

    // Bases out of the original's range.
    {"NegativeBaseLba",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"bases\": {\"chr\": [-1, 1]}"); },
     [](const DiscRun& r) { return "readat " + r.track1File + ": negative offset"; }, Match::Exact,
     3, false},
    {"BaseWithAHugeCount",
     [](const DiscRun& r) {
       return withMembers(r.disc.patch, "\"bases\": {\"prg\": [1, 1000000000]}");
     },
     [](const DiscRun&) {
       // 1000000000 * 2352 = 2352000000000 bytes. Whether a system refuses such an allocation or
       // grants it and lets the read hit the end of the file varies, so either message passes.
       return "cannot allocate 2352000000000 bytes for 1000000000 sectors|EOF";
     },
     Match::OneOf, 3, false},
    {"BaseWithACountBeyondAnyFile",
     [](const DiscRun& r) {
       // The count is 2^62, whose product with 2352 does not fit in 64 bits; it has to be refused
       // before a byte size is computed.
       return withMembers(r.disc.patch, "\"bases\": {\"w\": [0, 4611686018427387904]}");
     },
     [](const DiscRun&) { return "sector count 4611686018427387904 is too large"; }, Match::Exact,
     3, false},
    {"BaseAtTheLargestLba",
     [](const DiscRun& r) {
       // Wrapped to 64 bits, the offset would be -2352, the same as for LBA -1. The row expects
       // the plain end of file instead of the negative-offset error.
       return withMembers(r.disc.patch, "\"bases\": {\"prg\": [9223372036854775807, 2]}");
     },
     [](const DiscRun&) { return "EOF"; }, Match::Exact, 3, false},

    // Addresses whose byte offset overflows 64 bits: refused before writing.
    {"ChangedLbaAtInt64Max",
     [](const DiscRun& r) {
       return withMembers(r.disc.patch, "\"changed_lbas\": [5, 1, 9223372036854775807, 5]");
     },
     [](const DiscRun&) {
       return "invalid patch: sector address 9223372036854775807 in changed_lbas is out of range";
     },
     Match::Exact, 3, false},
    {"RawLbaJustPastTheLastOffset",
     [](const DiscRun& r) {
       // 3921501716349819 * 2352 = 9223372036854774288 still fits in int64_t, but the end of that
       // sector, 2352 bytes on, does not. The check must cover the end as well as the start.
       return withMembers(r.disc.patch, "\"raw_override_lbas\": [6, 3921501716349819]");
     },
     [](const DiscRun&) {
       return "invalid patch: sector address 3921501716349819 in raw_override_lbas is out of range";
     },
     Match::Exact, 3, false},
    {"DeltaRunEndingPastTheLastOffset",
     [](const DiscRun& r) {
       // The run's first sector fits; its second is the address of the previous row.
       return withMembers(r.disc.patch, "\"w_files\": [[1, 1], [3921501716349818, 2]]");
     },
     [](const DiscRun&) {
       return "invalid patch: sector addresses of run 1 of w_files are out of range";
     },
     Match::Exact, 3, false},

    // Negative LBAs: the positioned write refuses them once output exists.
    {"NegativeChangedLba",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"changed_lbas\": [5, -1, 6, 5]"); },
     writeatNegative, Match::Exact, 4, true},
    {"MostNegativeRawLba",
     [](const DiscRun& r) {
       // -2^63 * 2352 is a multiple of 2^64, so a wrapped offset would be 0 and the write would
       // land on sector 0 unnoticed. The error must still be the negative offset.
       return withMembers(r.disc.patch, "\"raw_override_lbas\": [-9223372036854775808, 16]");
     },
     writeatNegative, Match::Exact, 4, true},
    {"NegativeFirstLbaOfADeltaRun",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"w_files\": [[-1, 1], [10, 1]]"); },
     writeatNegative, Match::Exact, 4, true},
    {"AppendedRunCrossingLbaZero",
     [](const DiscRun& r) {
       // The run covers LBAs -1 and 0, so a check of its last sector alone would let it through.
       return withMembers(r.disc.patch, "\"other_runs\": [[-1, 2], [18, 1]]");
     },
     writeatNegative, Match::Exact, 4, true},
    {"NegativeTargetSizeWithNothingToWrite",
     [](const DiscRun& r) {
       // With all lists empty there is no sector to compare with the target size, so the run gets
       // past stage 3 and fails when the output is given its size. The system's reason follows the
       // path, hence AllOf.
       return withMembers(
           r.disc.patch,
           "\"target_track1_bytes\": -1, \"changed_lbas\": [], \"prg_files\": [], "
           "\"chr_files\": [], \"w_files\": [], \"other_runs\": [], \"raw_override_lbas\": []");
     },
     [](const DiscRun& r) { return "truncate " + outTrack1(r) + ": "; }, Match::AllOf, 4, true},

    // Sectors that would end past the target size, which the final check
    // could never accept: refused before anything is written.
    {"ChangedLbaFarPastTheTarget",
     [](const DiscRun& r) {
       // 2147483648 is 2^31, one more than a 32-bit signed integer holds. Its byte offset,
       // 5050881540096, fits in 64 bits, so the target size is what refuses it.
       return withMembers(r.disc.patch, "\"changed_lbas\": [5, 1, 2147483648, 5]");
     },
     [](const DiscRun&) {
       return "invalid patch: entry 2 of changed_lbas (LBA 2147483648) ends beyond the target size of 47040 bytes";
     },
     Match::Exact, 3, false},
    {"AppendedRunPastTheTarget",
     [](const DiscRun& r) {
       // 47040 bytes are 20 sectors of 2352, LBAs 0 to 19. The first run ends at 16 and passes;
       // LBA 20 is the first one beyond the end, so this row sits exactly on the boundary.
       return withMembers(r.disc.patch, "\"other_runs\": [[15, 2], [20, 1]]");
     },
     [](const DiscRun&) {
       return "invalid patch: run 1 of other_runs (LBAs 20 to 20) ends beyond the target size of 47040 bytes";
     },
     Match::Exact, 3, false},
    {"NegativeTargetSize",
     [](const DiscRun& r) { return withMembers(r.disc.patch, "\"target_track1_bytes\": -1"); },
     [](const DiscRun&) {
       // Even the first entry ends beyond -1 bytes, so the error names entry 0 and comes before
       // any output exists.
       return "invalid patch: entry 0 of changed_lbas (LBA 5) ends beyond the target size of -1 bytes";
     },
     Match::Exact, 3, false},
};

class HostilePatch : public ::testing::TestWithParam<Row> {};

// Runs one row on a fresh disc: settle the memory limit or skip, build the patch and run the
// program, check the output directory, then compare either the rebuilt track or the single error
// message.
TEST_P(HostilePatch, EndsInOneClearErrorOrAVerifiedSuccess) {
  const Row& row = GetParam();
  // Zero makes DiscRun::run start the program directly, without prlimit.
  uint64_t limit = 0;
  if (row.limit != Limit::None) {
    const std::string why = whyNoMemoryLimit();
    if (why.empty()) {
      limit = kAddressSpaceLimit;
    } else if (row.limit == Limit::AddressSpace256MiB) {
      GTEST_SKIP() << "needs an address-space limit: " << why;
    }
  }
  // The row is recognised by "Bomb" in its name, so renaming it would drop this skip.
  if (std::string(row.name).find("Bomb") != std::string::npos && !fixture::haveLiblzma()) {
    GTEST_SKIP() << "the decompression bomb needs liblzma to compress its zeros";
  }
  DiscRun r(kSectors, 1);
  ChildResult result = r.run(row.patchFile(r), row.patchFileSize, limit);
  // Must come before the comparisons below, which expect standard error to be empty or to hold one
  // message.
  result.stderrBytes = withoutSanitizerLines(result.stderrBytes);

  std::error_code error;
  // Checked for failures too: a patch refused up to stage 3 must not have created the directory.
  // The error_code overload reports a failed query as false instead of throwing.
  EXPECT_EQ(fs::exists(r.outDir, error), row.outputCreated);
  if (row.match == Match::Success) {
    EXPECT_EQ(result.stderrBytes, "");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutBytes.rfind(stagesUpTo(5) + "\nSUCCESS! ", 0), 0u) << result.stdoutBytes;
    // A plain truth check, so that a mismatch does not print two whole binary tracks.
    EXPECT_TRUE(readFile(outTrack1(r)) == fixture::modifiedTrack1(r.disc))
        << "wrong rebuilt Track 1";
    return;
  }

  EXPECT_EQ(result.exitCode, 1);
  // Compared in full, so a failure one stage too early or too late is caught even when its message
  // is right.
  EXPECT_EQ(result.stdoutBytes, stagesUpTo(row.stages));
  const std::string prefix = "\nERROR: ";
  // These two must end the test on failure. The prefix guarantees a non-empty string for back(),
  // and the final newline guarantees that the length below does not go under zero.
  ASSERT_EQ(result.stderrBytes.rfind(prefix, 0), 0u) << result.stderrBytes;
  ASSERT_EQ(result.stderrBytes.back(), '\n') << result.stderrBytes;
  // Drops the 8-character prefix and the last newline: "\nERROR: EOF\n" has 12 characters, which
  // leaves 12 - 8 - 1 = 3, "EOF".
  const std::string message =
      result.stderrBytes.substr(prefix.size(), result.stderrBytes.size() - prefix.size() - 1);
  const std::string expected = row.expect(r);
  switch (row.match) {
    case Match::Exact: EXPECT_EQ(message, expected); break;
    case Match::AllOf:
      // Fragments could also be found in a longer report, so the one-line rule is checked
      // separately here.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_TRUE(patcher::test_support::containsEveryFragment(message, expected));
      break;
    case Match::OneOf:
      EXPECT_TRUE(patcher::test_support::isOneOfFragments(message, expected));
      break;
    // Success rows have returned above; the case keeps the switch complete for the enumeration.
    case Match::Success: break;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, HostilePatch, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           // The row name becomes part of the test name, so it must be unique and
                           // made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hostile
