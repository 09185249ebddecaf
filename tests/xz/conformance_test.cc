// The public .xz conformance files, each with the outcome this decoder's
// rules give it (not always what the file's name says) and why.
#include <gtest/gtest.h>

#include <string>

#include "patcher/xz/xz_stream.h"
#include "patcher/platform/sha256.h"
#include "tests/support/temp_dir.h"
#include "tests/xz/piecewise_decode.h"

namespace patcher::xz {
namespace {

// Digests of what `xz -dc` gives for the files that decode.
constexpr char kEmpty[] = "sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Shared by the files on check types, block headers and two blocks. bad-1-vli-1.xz expects it too,
// since that file is accepted here.
constexpr char kHello[] = "sha256:8e5935e7e13368cd9688fe8f48a0955293676a021562582c7e848dafe13fb046";
// The output of good-1-lzma2-1.xz to good-1-lzma2-4.xz, which pack the same data in different
// chunks. good-1-lzma2-5.xz holds no data and expects kEmpty.
constexpr char kLorem[] = "sha256:a643326fcc1346e96252c48931c32085ac7e3304adebd2e6e25390108c0b649e";

// One file and its single allowed outcome. Success and refusal share one field, so a file that
// decodes when it should be refused fails the same comparison as one with a wrong digest.
struct ConformanceCase {
  const char* file;
  // Compared as a whole, so a refusal has to match the decoder's message to the letter, numbers
  // included. A change of wording in the decoder needs the same change here.
  const char* expected;  // "sha256:<digest of the output>" or the refusal
  // Used only in the failure text; it has no part in the comparison.
  const char* reason;
};

// A few messages need care. In "record 0 is {26 6}; want {27 6}" the pairs are unpadded and
// uncompressed size; the first is what the block gave and the second what the index states. In
// "index length is 1; want 0" it is the other way round: the index states 1 record and 0 blocks
// were read. Stream padding goes in steps of four bytes, so of five zero bytes the fifth begins a
// new header: wrong magic if more data follows, an early end if not. The five refused "good" files
// have a filter besides LZMA2.
const ConformanceCase kCases[] = {
    {"good-0-empty.xz", kEmpty, "a stream without blocks"},
    {"good-0pad-empty.xz", kEmpty, "padding after the stream"},
    {"good-0cat-empty.xz", kEmpty, "two empty streams"},
    {"good-0catpad-empty.xz", kEmpty, "two empty streams with padding between"},
    {"good-1-check-none.xz", kHello, "check None"},
    {"good-1-check-crc32.xz", kHello, "check CRC-32"},
    {"good-1-check-crc64.xz", kHello, "check CRC-64"},
    {"good-1-check-sha256.xz", kHello, "check SHA-256"},
    {"good-1-block_header-1.xz", kHello, "both sizes stated in the block header"},
    {"good-1-block_header-2.xz", kHello, "compressed size stated"},
    {"good-1-block_header-3.xz", kHello, "uncompressed size stated"},
    {"good-1-lzma2-1.xz", kLorem, "two LZMA chunks"},
    {"good-1-lzma2-2.xz", kLorem, "LZMA chunks with state reset"},
    {"good-1-lzma2-3.xz", kLorem, "uncompressed and LZMA chunks mixed"},
    {"good-1-lzma2-4.xz", kLorem, "LZMA, uncompressed, then LZMA with new properties"},
    {"good-1-lzma2-5.xz", kEmpty, "a block with only the end-of-data byte"},
    {"good-2-lzma2.xz", kHello, "two blocks"},
    {"good-1-3delta-lzma2.xz", "xz: unsupported filter count", "delta filters before LZMA2"},
    {"good-1-arm64-lzma2-1.xz", "xz: unsupported filter count", "ARM64 filter before LZMA2"},
    {"good-1-arm64-lzma2-2.xz", "xz: unsupported filter count", "ARM64 filter before LZMA2"},
    {"good-1-delta-lzma2.tiff.xz", "xz: unsupported filter count", "delta filter before LZMA2"},
    {"good-1-empty-bcj-lzma2.xz", "xz: unsupported filter count", "x86 BCJ filter before LZMA2"},
    {"bad-0-backward_size.xz", "xz: index size in footer wrong",
     "footer backward size, CRC matching"},
    {"bad-0-empty-truncated.xz", "unexpected EOF", "footer cut short"},
    {"bad-0-footer_magic.xz", "xz: footer magic invalid", "footer magic"},
    {"bad-0-header_magic.xz", "xz: invalid header magic bytes", "header magic"},
    {"bad-0-index-1.xz", "xz: index length is 8321499135; want 0", "index record count, no blocks"},
    {"bad-0-nonempty_index.xz", "xz: index length is 1; want 0", "index has a record, no blocks"},
    {"bad-0cat-alone.xz", "xz: invalid header magic bytes", "an .lzma file after the stream"},
    {"bad-0cat-header_magic.xz", "xz: invalid header magic bytes", "second stream's magic"},
    {"bad-0catpad-empty.xz", "xz: invalid header magic bytes",
     "five bytes of padding: the fifth starts a stream"},
    {"bad-0pad-empty.xz", "unexpected EOF", "five bytes of padding, nothing after"},
    {"bad-1-block_header-1.xz", "xz: block header fields run past its size",
     "filter properties run into the CRC"},
    {"bad-1-block_header-2.xz", "xz: block header fields run past its size",
     "filter flags run into the CRC"},
    {"bad-1-block_header-3.xz", "xz: checksum error for block header", "block header CRC"},
    {"bad-1-block_header-4.xz", "xz: wrong compressed size for block",
     "stated compressed size far too large"},
    {"bad-1-block_header-5.xz", "xz: wrong compressed size for block",
     "stated compressed size zero"},
    {"bad-1-block_header-6.xz", "xz: index length is 2240; want 0",
     "block header size byte zero reads as the index"},
    {"bad-1-check-crc32.xz", "xz: checksum error for block", "stored CRC-32"},
    {"bad-1-check-crc32-2.xz", "xz: checksum error for block", "stored CRC-32, sizes stated"},
    {"bad-1-check-crc64.xz", "xz: checksum error for block", "stored CRC-64"},
    {"bad-1-check-sha256.xz", "xz: checksum error for block", "stored SHA-256"},
    {"bad-1-index-huge-uncomp.xz", "xz: record 0 is {32 13}; want {32 6148914691236517206}",
     "index uncompressed size below 2^63 but wrong"},
    {"bad-1-lzma2-1.xz", "lzma: unexpected chunk type",
     "first chunk does not reset the dictionary"},
    {"bad-1-lzma2-2.xz", "lzma: match distance out of range", "a match reaches before the data"},
    {"bad-1-lzma2-3.xz", "lzma: match distance out of range", "a match reaches before the data"},
    {"bad-1-lzma2-4.xz", "lzma: unexpected chunk type",
     "LZMA chunk without properties after a dictionary reset"},
    {"bad-1-lzma2-5.xz", "lzma: unexpected chunk type",
     "LZMA chunk without properties after a dictionary reset"},
    {"bad-1-lzma2-6.xz", "lzma: unsupported chunk header byte", "control byte 0x03"},
    {"bad-1-lzma2-7.xz", "lzma: wrong compressed chunk size",
     "end marker left over after the chunk's size"},
    {"bad-1-lzma2-8.xz", "lzma: unexpected chunk type",
     "LZMA chunk without properties after a dictionary reset"},
    {"bad-1-lzma2-9.xz", "xz: wrong uncompressed size for block",
     "uncompressed chunk beyond the stated size"},
    {"bad-1-lzma2-10.xz", "xz: wrong compressed size for block",
     "uncompressed chunk beyond the stated compressed size"},
    {"bad-1-lzma2-11.xz", "xz: wrong compressed size for block",
     "end-of-data byte beyond the stated compressed size"},
    {"bad-1-stream_flags-1.xz", "xz: invalid flags", "footer check type 0x02, CRC matching"},
    {"bad-1-stream_flags-2.xz", "xz: invalid checksum for file header", "header flags CRC"},
    {"bad-1-stream_flags-3.xz", "xz: footer checksum error", "footer changed, CRC not"},
    {"bad-1-vli-1.xz", kHello, "an integer longer than needed is taken"},
    {"bad-1-vli-2.xz", "xz: size overflow in block header", "stated size of 2^63"},
    {"bad-2-compressed_data_padding.xz", "xz: non-zero block padding", "block padding"},
    {"bad-2-index-1.xz", "xz: record 0 is {26 6}; want {27 6}", "index unpadded size"},
    {"bad-2-index-2.xz", "xz: record 0 is {26 6}; want {26 13}", "index uncompressed size"},
    {"bad-2-index-3.xz", "xz: non-zero byte in index padding", "index padding"},
    {"bad-2-index-4.xz", "xz: wrong checksum for index", "index CRC"},
    {"bad-2-index-5.xz", "xz: record 0 is {26 6}; want {53 6}", "index unpadded size"},
    {"bad-3-index-uncomp-overflow.xz", "xz: record 0 is {26 6}; want {26 9223372036854775807}",
     "index uncompressed size 2^63 - 1"},
    {"unsupported-check.xz", "xz: invalid flags", "check type 0x02"},
    {"unsupported-block_header.xz", "xz: padding (4 zero bytes) encountered",
     "non-zero block header padding"},
    {"unsupported-filter_flags-1.xz", "xz: invalid filter id", "filter ID 0x7F"},
    {"unsupported-filter_flags-2.xz", "xz: invalid filter id", "delta filter alone"},
    {"unsupported-filter_flags-3.xz", "xz: unsupported filter count", "LZMA2 twice"},
};

// Gives the digest as lower-case hex without a prefix. The case matters, because the result is
// compared as text with the constants above.
std::string hexSha256(const std::vector<uint8_t>& data) {
  platform::Sha256 sha;
  sha.update(data);
  const auto digest = sha.finish().value();
  std::string hex;
  for (uint8_t b : digest) {
    // The high four bits come first: the byte 0xe3 gives index 14, 'e', and then index 3, '3'.
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 15];
  }
  return hex;
}

// Takes each file through two ways of decoding and holds both to the same expected text. The
// checks are EXPECT, not ASSERT, so one wrong file does not hide the outcome of those after it.
TEST(XzConformanceFiles, EachFileHasItsOutcome) {
  for (const ConformanceCase& c : kCases) {
    // The folder comes from a macro that the build has to define. A file that cannot be opened
    // fails the test inside readFile, and the loop then goes on with empty contents.
    const std::string text =
        patcher::test_support::readFile(std::string(PATCHER_TEST_DATA_DIR) + "/xz/" + c.file);
    // The decoder is given unsigned bytes. Where char is signed, the byte 0xFD is held as -3 and
    // the conversion makes it 253 again, so no value is lost.
    const std::vector<uint8_t> data(text.begin(), text.end());
    auto result = decompressXZ(data);
    // The prefix is added here because hexSha256 leaves it out. Output is only read when the
    // result is ok; otherwise the message alone stands for the outcome.
    const std::string got = result.ok() ? "sha256:" + hexSha256(*result)
                                        : result.status().message();
    EXPECT_EQ(got, c.expected) << c.file << " (" << c.reason << ")";
    // The same bytes are decoded a second time through the piecewise helper. It must reach the
    // same digest, or the same message for a refused file, so how the input is handed over may not
    // change which error is reported.
    auto pieces = patcher::xz::test_support::decodeInPieces(data);
    const std::string gotInPieces = pieces.ok() ? "sha256:" + hexSha256(*pieces)
                                                : pieces.status().message();
    // The words "in pieces" tell this failure from the one above, as both name the same file and
    // reason.
    EXPECT_EQ(gotInPieces, c.expected) << c.file << " in pieces (" << c.reason << ")";
  }
}

}  // namespace
}  // namespace patcher::xz
