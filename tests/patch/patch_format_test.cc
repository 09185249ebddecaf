/*
 * Checks how a patch file is opened and how exact byte counts are read from it. Small builders lay
 * out the bytes as magic, version, metadata length, JSON metadata and then stream data, and each
 * broken variant is expected to fail with one exact message, which also fixes the order of the
 * checks. A good patch must leave the file positioned at the first stream byte, because the caller
 * goes on reading from the same handle with readExactBytes. That function is then tested alone, on
 * sizes from zero to far beyond the file.
 */
#include "patcher/patch/patch_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace patcher::patch {
namespace {

using test_support::TempDir;

// Lowest byte first whatever the host's byte order: the cast to char keeps the low eight bits of
// each shift, so 40 becomes the bytes 28 00 00 00 in hex.
std::string le32(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// Sixteen bytes with the default magic: eight of text and two 4-byte numbers. `metadataSize` is
// written as given, so a case can state a length that the file does not have.
std::string preamble(uint32_t version, uint32_t metadataSize, std::string magic = "DSCPATCH") {
  return magic + le32(version) + le32(metadataSize);
}

// A patch whose metadata length is the length of `metadata`.
std::string patchFile(const std::string& metadata, const std::string& rest = "") {
  return preamble(1, static_cast<uint32_t>(metadata.size())) + metadata + rest;
}

// Valid metadata, 36 bytes long. The case that states 40 therefore ends four bytes early, and the
// one that states 0 fails on empty metadata although these bytes follow.
constexpr const char* kSixStreams = R"({"stream_sizes": [0, 0, 0, 0, 0, 0]})";

struct OpenCase {
  const char* name;
  std::string contents;
  std::string error;
};

TEST(OpenPatchTest, RefusesBrokenPatchesWithTheirMessage) {
  // "EOF" means that not one byte of the part could be read, "unexpected EOF" that it broke off
  // midway. Magic is judged before version, as the case with both wrong shows. In the JSON case
  // offset 18 counts from zero within the metadata and points at the 1 of 1.0. Null metadata
  // parses, and fails only because it yields no six stream sizes. Streams are numbered from 0, so
  // -5 in third place is stream 2.
  const OpenCase cases[] = {
      {"empty file", "", "invalid patch header: EOF"},
      {"10 bytes of a good preamble", preamble(1, 2).substr(0, 10),
       "invalid patch header: unexpected EOF"},
      {"10 bytes of anything", "0123456789", "invalid patch header: unexpected EOF"},
      {"wrong magic and wrong version", preamble(7, 2, "DSCPATCX") + "{}",
       "unsupported patch magic (expected DSCPATCH)"},
      {"lower-case magic", preamble(1, 2, "dscpatch") + "{}",
       "unsupported patch magic (expected DSCPATCH)"},
      {"version 2", preamble(2, 0), "unsupported patch version: 2"},
      {"version 0", preamble(0, 0), "unsupported patch version: 0"},
      {"version 4294967295", preamble(0xFFFFFFFF, 0), "unsupported patch version: 4294967295"},
      {"longest metadata, nothing after the preamble", preamble(1, 0xFFFFFFFF),
       "cannot read patch metadata: EOF"},
      {"longest metadata, a little after the preamble", preamble(1, 0xFFFFFFFF) + "{}",
       "cannot read patch metadata: unexpected EOF"},
      {"metadata cut short", preamble(1, 40) + kSixStreams,
       "cannot read patch metadata: unexpected EOF"},
      {"no metadata", preamble(1, 0) + kSixStreams,
       "corrupt patch metadata: unexpected end of metadata at offset 0"},
      {"metadata not JSON", patchFile(R"({"changed_lbas": [1.0]})"),
       "corrupt patch metadata: changed_lbas: number is not an integer at offset 18"},
      {"null metadata", patchFile("null"), "invalid stream count in patch"},
      {"no stream_sizes", patchFile(R"({"cue_text": "x"})"), "invalid stream count in patch"},
      {"five streams", patchFile(R"({"stream_sizes": [0, 0, 0, 0, 0]})"),
       "invalid stream count in patch"},
      {"seven streams", patchFile(R"({"stream_sizes": [0, 0, 0, 0, 0, 0, 0]})"),
       "invalid stream count in patch"},
      {"negative stream size", patchFile(R"({"stream_sizes": [0, 0, -5, 0, 0, 0]})"),
       "invalid size of stream 2 in patch: -5"},
      {"smallest stream size",
       patchFile(R"({"stream_sizes": [0, 0, 0, 0, 0, -9223372036854775808]})"),
       "invalid size of stream 5 in patch: -9223372036854775808"},
  };
  TempDir dir;
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("case.imgpatch");
    test_support::writeFile(path, c.contents);
    Result<OpenPatch> patch = openPatch(path);
    // ASSERT rather than EXPECT, since a patch wrongly accepted has no error to compare; it ends
    // the whole loop, while a wrong message lets the later cases run.
    ASSERT_FALSE(patch.ok());
    EXPECT_EQ(patch.status().message(), c.error);
  }
}

TEST(OpenPatchTest, MissingFileNamesThePathTwice) {
  TempDir dir;
  const std::string path = dir.file("missing.imgpatch");
  Result<OpenPatch> patch = openPatch(path);
  ASSERT_FALSE(patch.ok());
  // What follows the prefix is the system's own wording, so only the start is compared: rfind from
  // position 0 can match nowhere but at 0.
  const std::string prefix = "cannot open patch file " + path + ": open " + path + ": ";
  EXPECT_EQ(patch.status().message().rfind(prefix, 0), 0u) << patch.status().message();
}

TEST(OpenPatchTest, DecodesMetadataAndStopsAtTheFirstStream) {
  TempDir dir;
  const std::string path = dir.file("good.imgpatch");
  // The raw string contains a line break and indentation, so the metadata parser must accept white
  // space between values.
  const std::string metadata =
      R"({"orig_track1_bytes": 4704, "bases": {"prg": [1, 2]}, "prg_files": [[100]],
          "stream_sizes": [3, 0, 0, 0, 0, 2]})";
  test_support::writeFile(path, patchFile(metadata, "abcde-trailer"));

  Result<OpenPatch> patch = openPatch(path);
  ASSERT_TRUE(patch.ok()) << patch.status().message();
  const PatchHeader& header = patch->header;
  EXPECT_EQ(header.OrigTrack1Bytes, 4704);
  EXPECT_EQ(header.Bases.at("prg"), (SectorRun{1, 2}));
  // A run written with one number, [100], is read as having a count of 0.
  EXPECT_EQ(header.PrgFiles, std::vector<SectorRun>{(SectorRun{100, 0})});
  EXPECT_EQ(header.StreamSizes, (std::vector<int64_t>{3, 0, 0, 0, 0, 2}));

  // Sizes 3 and 2 add up to the five bytes "abcde". Getting exactly these shows that openPatch
  // consumed the metadata to its last byte and nothing after it; "-trailer" stays unread.
  Result<std::vector<uint8_t>> stream = readExactBytes(patch->file, 5);
  ASSERT_TRUE(stream.ok()) << stream.status().message();
  EXPECT_EQ(std::string(stream->begin(), stream->end()), "abcde");
}

struct ReadCase {
  const char* name;
  size_t fileSize;
  // Signed, so that a negative request can be expressed and must be refused rather than turned
  // into a huge size.
  int64_t wanted;
  std::string error;  // empty: the read succeeds
};

TEST(ReadExactBytesTest, ReadsExactlyOrTellsHowTheFileEnded) {
  // 3145735 bytes. Being constexpr also lets the value go into the int64_t field in the braces
  // below, where a size_t variable would be a narrowing error.
  constexpr size_t kSeveralSteps = (size_t{3} << 20) + 7;  // past the first read and one doubling
  const ReadCase cases[] = {
      {"nothing from an empty file", 0, 0, ""},
      {"whole small file", 10, 10, ""},
      {"several buffer steps", kSeveralSteps, kSeveralSteps, ""},
      {"empty file", 0, 1, "EOF"},
      {"short file", 5, 10, "unexpected EOF"},
      {"one byte short after several steps", kSeveralSteps, kSeveralSteps + 1, "unexpected EOF"},
      // Allocating the stated size up front would throw here.
      {"size no file can have", 5, INT64_MAX, "unexpected EOF"},
      {"negative size", 5, -1, "cannot read a negative number of bytes"},
  };
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string contents(c.fileSize, '\0');
    // i * 7 alone repeats every 256 bytes; adding i / 251 shifts the pattern as it goes on. The
    // byte at 1 MiB is 81 where the byte at 0 is 0, so a step read twice or put in the wrong place
    // shows.
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 + i / 251);
    const std::string path = dir.file("data.bin");
    test_support::writeFile(path, contents);
    Result<platform::File> file = platform::File::openRead(path);
    ASSERT_TRUE(file.ok()) << file.status().message();

    Result<std::vector<uint8_t>> data = readExactBytes(*file, c.wanted);
    if (c.error.empty()) {
      ASSERT_TRUE(data.ok()) << data.status().message();
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
      EXPECT_TRUE(std::string(data->begin(), data->end()) == contents);
    } else {
      ASSERT_FALSE(data.ok());
      EXPECT_EQ(data.status().message(), c.error);
    }
  }
}

}  // namespace
}  // namespace patcher::patch
