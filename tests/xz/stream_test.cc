// The container as the decoder must take it: what it accepts, and each
// refusal made at its real place in a hand-built stream.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "patcher/xz/crc32.h"
#include "patcher/xz/crc64.h"
#include "patcher/xz/xz_stream.h"
#include "tests/xz/piecewise_decode.h"
#include "tests/xz/stream_builder.h"

namespace patcher::xz::test_support {
namespace {

// Thirteen bytes, and many literals below count on it: as stored LZMA2 they take 17 (3 of chunk
// header, 13 of content, 1 end byte), so with a 12-byte block header and a CRC-64 the unpadded
// size is 12 + 17 + 8 = 37.
const Bytes kHello = bytesOf("Hello\nWorld!\n");

// The same through decompressXZ and through XzReader, or a text naming both.
std::string outcome(const Bytes& data) { return outcomeBothWays(data); }

Bytes helloStream(uint8_t check = 0x04) { return buildStream({check, {{kHello}}}).bytes; }

TEST(XzCrc, KnownValues) {
  const Bytes digits = bytesOf("123456789");
  EXPECT_EQ(crc32(digits), 0xCBF43926u);
  EXPECT_EQ(crc64(digits), 0x995DC9BBDF1939FAull);
  // Piecewise equals whole, across the eight-byte steps.
  const Bytes text = bytesOf("The quick brown fox jumps over the lazy dog, twice over.");
  // The second argument carries in the CRC of the bytes before. The 56 bytes are cut at 13 here
  // and at 5 below, neither a multiple of eight, so the second part is stepped through at other
  // offsets than the whole.
  EXPECT_EQ(crc64({text.data() + 13, text.size() - 13}, crc64({text.data(), 13})), crc64(text));
  EXPECT_EQ(crc32({text.data() + 5, text.size() - 5}, crc32({text.data(), 5})), crc32(text));
}

TEST(XzStream, EmptyInputIsEmptyOutput) {
  auto result = decompressXZ({});
  // Ends the test on failure, so that the result is not read through when it holds an error.
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result->empty());
}

// A stream the decoder must take and what it decodes to. The stream is built when `make` is called
// in the loop, while the locals a lambda refers to are still alive.
struct AcceptCase {
  const char* name;
  std::function<Bytes()> make;
  std::string expected;
};

TEST(XzStream, Accepts) {
  const std::string hello(kHello.begin(), kHello.end());
  Bytes big(200000);
  // Without i / 251 the pattern would repeat every 256 bytes and all full 65536-byte chunks would
  // be equal; the term makes them differ, so chunks out of order show in the result.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7 + i / 251);
  const AcceptCase cases[] = {
      {"check none", [] { return helloStream(0x00); }, hello},
      {"check CRC-32", [] { return helloStream(0x01); }, hello},
      {"check CRC-64", [] { return helloStream(0x04); }, hello},
      {"check SHA-256", [] { return helloStream(0x0A); }, hello},
      {"no blocks",
       [] {
         return buildStream({0x01, {}}).bytes;
       },
       ""},
      {"empty block",
       [] {
         // The data is the end byte alone: a chunk stores its size minus one, so no chunk can hold
         // zero bytes.
         return buildStream({0x04, {{{}, Bytes{0x00}}}}).bytes;
       },
       ""},
      {"three blocks",
       [] {
         // The check covers one block, so it has to start afresh for each of the three.
         return buildStream({0x0A, {{bytesOf("ab")}, {bytesOf("cd")}, {bytesOf("e")}}}).bytes;
       },
       "abcde"},
      {"several uncompressed chunks",
       [&] {
         // A chunk's size field has 16 bits, so 200000 bytes need at least four chunks. `big` is
         // captured by reference and outlives the loop below.
         return buildStream({0x04, {{big}}}).bytes;
       },
       std::string(big.begin(), big.end())},
      {"both sizes stated",
       [] {
         // The true sizes, 17 and 13; the refusals move each of them by one in both directions.
         return buildStream(
                    {0x04, {{kHello, {}, blockHeaderFields(storedLzma2(kHello).size(), 13)}}})
             .bytes;
       },
       hello},
      {"long block header padding",
       [] {
         // The size byte, 4 bytes of fields and 20 zeros make 25, rounded up to 28, and the CRC
         // brings the header to 32 bytes where 12 would do.
         return buildStream({0x04, {{kHello, {}, concat({blockHeaderFields(), Bytes(20, 0)})}}})
             .bytes;
       },
       hello},
      {"integers longer than needed",
       [] {
         // Flags 0xC0 announce both sizes. The fields take 1 + 4 + 10 + 3 + 2 + 1 = 21 bytes; with
         // the size byte, 2 of padding and 4 of CRC the header has 28, hence the unpadded size 28
         // + 17 + 8 = 53 in the index below.
         Bytes fields = concat({Bytes{0xC0}, uvarint(storedLzma2(kHello).size(), 4),
                                uvarint(13, 10), uvarint(0x21, 3), uvarint(1, 2), Bytes{0}});
         return buildStream({0x04,
                             {{kHello, {}, fields}},
                             concat({uvarint(1, 5), uvarint(53, 3), uvarint(13, 9)})})
             .bytes;
       },
       hello},
      {"largest dictionary",
       [] {
         // 40 is the last property accepted; 41 is among the refusals.
         return buildStream({0x01, {{kHello, {}, blockHeaderFields({}, {}, 40)}}}).bytes;
       },
       hello},
      {"two streams",
       [] {
         // The check types differ, so the second stream decodes only if the type is taken from its
         // own header.
         return concat({helloStream(0x01), helloStream(0x0A)});
       },
       hello + hello},
      {"padding between and after",
       [] {
         // Stream padding comes in multiples of four zero bytes, here 8 and 4; three are refused
         // below.
         return concat({helloStream(), Bytes(8, 0), helloStream(0x00), Bytes(4, 0)});
       },
       hello + hello},
      {"padding after empty stream",
       [] {
         return concat({buildStream({}).bytes, Bytes(12, 0)});
       },
       ""},
  };
  // The "ok:" prefix keeps decoded bytes apart from an error text, which comes without it.
  for (const AcceptCase& c : cases) EXPECT_EQ(outcome(c.make()), "ok:" + c.expected) << c.name;
}

TEST(XzStream, TruncationAnywhereIsUnexpectedEof) {
  const Bytes whole = concat({buildStream({0x04, {{bytesOf("first")}, {bytesOf("second")}}}).bytes,
                              Bytes(4, 0), helloStream(0x0A)});
  // Starts at 1 because empty input is accepted, and stops short of the whole, which is valid.
  for (size_t n = 1; n < whole.size(); ++n) {
    // A cut here leaves a valid file, and so does one after all four padding bytes. Cuts after one
    // to three of them are not skipped and must fail.
    if (n == whole.size() - 4 - helloStream(0x0A).size()) continue;  // the first stream, complete
    if (n == whole.size() - helloStream(0x0A).size()) continue;      // ... with its padding
    EXPECT_EQ(outcome(Bytes(whole.begin(), whole.begin() + n)), "unexpected EOF") << n;
  }
}

// A faulty stream and the whole error text expected for it, so a case fails if another check
// refuses the stream first.
struct RefuseCase {
  const char* name;
  std::function<Bytes()> make;
  std::string message;
};

// Builds the hello stream, changes it, and makes it consistent again as the case says.
Bytes changed(const TestStream& stream,
              const std::function<void(Bytes&, const BuiltStream&)>& edit) {
  // `edit` gets the bytes and, through the second argument, the offsets of the same stream. It may
  // overwrite bytes but not insert or remove any before an offset it still uses.
  BuiltStream built = buildStream(stream);
  edit(built.bytes, built);
  return built.bytes;
}

TestStream hello(uint8_t check = 0x04) { return {check, {{kHello}}}; }
// The header is built around these fields with a correct CRC, so the decoder gets as far as
// reading them.
TestStream withFields(Bytes fields) { return {0x04, {{kHello, {}, std::move(fields)}}}; }
TestStream withLzma2(Bytes lzma2) { return {0x04, {{kHello, std::move(lzma2)}}}; }

// Must stay below kHello: globals of one source file are initialized in the order they are
// defined.
const Bytes kStoredHello = storedLzma2(kHello);

TEST(XzStream, Refuses) {
  const RefuseCase cases[] = {
      // Around and between streams.
      {"zero padding before the first stream",
       [] {
         // Four zero bytes are valid after a stream, but not ahead of the first.
         return concat({Bytes(4, 0), helloStream()});
       },
       "xz: padding (4 zero bytes) encountered"},
      {"one to three zero bytes after",
       [] {
         return concat({helloStream(), Bytes(3, 0)});
       },
       "unexpected EOF"},
      {"eleven other bytes after",
       [] {
         // Eleven bytes are one short of a stream header, so the end of input is reported and not
         // the wrong magic; with twelve, below, the magic is.
         return concat({helloStream(), Bytes(11, 0x41)});
       },
       "unexpected EOF"},
      {"padding then five bytes",
       [] {
         return concat({helloStream(), Bytes(4, 0), Bytes(5, 1)});
       },
       "unexpected EOF"},
      {"twelve other bytes after",
       [] {
         return concat({helloStream(), Bytes(12, 0x41)});
       },
       "xz: invalid header magic bytes"},
      // Stream header.
      {"header magic", [] { return changed(hello(), [](Bytes& b, auto&) { b[1] = '8'; }); },
       "xz: invalid header magic bytes"},
      {"header CRC", [] { return changed(hello(), [](Bytes& b, auto&) { b[9] ^= 1; }); },
       "xz: invalid checksum for file header"},
      {"check type 0x02",
       [] {
         // Byte 7 is the check type. With the header CRC recomputed, the flags are the only thing
         // left to refuse.
         return changed(hello(), [](Bytes& b, auto&) {
           b[7] = 0x02;
           fixHeaderCrc(b);
         });
       },
       "xz: invalid flags"},
      {"first flags byte set",
       [] {
         return changed(hello(), [](Bytes& b, auto&) {
           b[6] = 0x01;
           fixHeaderCrc(b);
         });
       },
       "xz: invalid flags"},
      {"check type with reserved bits",
       [] {
         // 0x14 is the valid type 0x04 with a higher bit set; reading only the low four bits would
         // let it pass as CRC-64.
         return changed(hello(), [](Bytes& b, auto&) {
           b[7] = 0x14;
           fixHeaderCrc(b);
         });
       },
       "xz: invalid flags"},
      // Block header.
      {"block header CRC",
       [] {
         // Offset 2, after the size and flags bytes, is the filter id. The CRC is left stale, and
         // its error must come before any complaint about the id.
         return changed(hello(),
                        [](Bytes& b, const BuiltStream& s) { b[s.blockAt[0] + 2] = 0x22; });
       },
       "xz: checksum error for block header"},
      {"reserved block flag",
       [] {
         return buildStream(withFields({0x04, 0x21, 0x01, 0x00})).bytes;
       },
       "xz: reserved block header flags set"},
      {"eleven-byte integer",
       [] {
         // Ten continuation bytes put the integer over the longest accepted form, ten bytes in
         // all, which the padded 13 above uses.
         return buildStream(withFields(concat(
                                {Bytes{0x40}, Bytes(10, 0x80), Bytes{0x01, 0x21, 0x01, 0x00}})))
             .bytes;
       },
       "xz: uvarint overflows 64-bit unsigned integer"},
      {"integer beyond 64 bits",
       [] {
         // Nine bytes of seven bits fill bits 0 to 62, so the tenth may only add bit 63; its value
         // 2 would be bit 64.
         return buildStream(withFields(concat(
                                {Bytes{0x40}, Bytes(9, 0xFF), Bytes{0x02, 0x21, 0x01, 0x00}})))
             .bytes;
       },
       "xz: uvarint overflows 64-bit unsigned integer"},
      {"compressed size 2^63",
       [] { return buildStream(withFields(blockHeaderFields(uint64_t{1} << 63))).bytes; },
       "xz: size overflow in block header"},
      {"uncompressed size 2^63",
       [] { return buildStream(withFields(blockHeaderFields({}, uint64_t{1} << 63))).bytes; },
       "xz: size overflow in block header"},
      {"two filters",
       [] {
         // The low two flag bits hold the filter count minus one, so 0x01 announces two: a delta
         // filter, then LZMA2.
         return buildStream(withFields({0x01, 0x03, 0x01, 0x00, 0x21, 0x01, 0x00})).bytes;
       },
       "xz: unsupported filter count"},
      {"delta filter alone",
       [] {
         return buildStream(withFields({0x00, 0x03, 0x01, 0x00})).bytes;
       },
       "xz: invalid filter id"},
      {"filter id 2^62",
       [] {
         return buildStream(withFields(concat(
                                {Bytes{0x00}, uvarint(uint64_t{1} << 62), Bytes{0x01, 0x00}})))
             .bytes;
       },
       "xz: reserved filter id in block stream header"},
      {"two properties bytes",
       [] {
         return buildStream(withFields({0x00, 0x21, 0x02, 0x00, 0x00})).bytes;
       },
       "xz: wrong LZMA2 filter size"},
      {"dictionary property 41",
       [] {
         return buildStream(withFields({0x00, 0x21, 0x01, 41})).bytes;
       },
       "xz: wrong LZMA2 dictionary size property"},
      {"non-zero header padding",
       [] {
         // The size byte and the four real fields end at offset 5, so the last two bytes given
         // here, 0x00 and 0x07, fall into the padding.
         return buildStream(withFields({0x00, 0x21, 0x01, 0x00, 0x00, 0x07})).bytes;
       },
       "xz: padding (4 zero bytes) encountered"},
      {"fields past the header",
       [] {
         // The size byte and three fields fill four bytes exactly, so no padding follows that
         // could pass for the missing dictionary property.
         return buildStream(withFields({0x00, 0x21, 0x01})).bytes;
       },
       "xz: block header fields run past its size"},
      // LZMA2 chunks.
      {"chunk byte 0x03", [] { return buildStream(withLzma2({0x03})).bytes; },
       "lzma: unsupported chunk header byte"},
      {"chunk byte 0x7F",
       [] {
         // The end byte is swapped for 0x7F, so the first chunk decodes and the fault is met at
         // the second.
         return buildStream(withLzma2(concat({Bytes(kStoredHello.begin(), kStoredHello.end() - 1),
                                              Bytes{0x7F}})))
             .bytes;
       },
       "lzma: unsupported chunk header byte"},
      {"first chunk keeps the dictionary",
       [] {
         // 0x02 is an uncompressed chunk that keeps the dictionary, and at the start there is none
         // to keep.
         return buildStream(withLzma2(concat({Bytes{0x02, 0x00, 0x00, 'H'}, Bytes{0x00}}))).bytes;
       },
       "lzma: unexpected chunk type"},
      {"first chunk LZMA without reset",
       [] {
         return buildStream(withLzma2({0xA0, 0, 0, 0, 4, 0x5D})).bytes;
       },
       "lzma: unexpected chunk type"},
      {"LZMA chunk without properties after reset",
       [] {
         // The uncompressed chunk resets the dictionary, but 0xA0 resets only the state and brings
         // no properties byte, and none has been given before.
         return buildStream(withLzma2({0x01, 0x00, 0x00, 'H', 0xA0, 0, 0, 0, 4})).bytes;
       },
       "lzma: unexpected chunk type"},
      {"properties byte 225",
       [] {
         // The largest valid byte is (4 * 5 + 4) * 9 + 8 = 224.
         return buildStream(withLzma2({0xE0, 0, 0, 0, 4, 225, 0, 0, 0, 0, 0})).bytes;
       },
       "lzma: invalid properties code"},
      {"range coder first byte",
       [] {
         // The chunk states 1 byte decoded and 5 coded; after the properties byte 0x5D the range
         // coder's first byte must be 0, and here it is 1.
         return buildStream(withLzma2({0xE0, 0, 0, 0, 4, 0x5D, 1, 0, 0, 0, 0, 0})).bytes;
       },
       "lzma: range decoder cannot start: invalid first bytes"},
      {"range coder code all ones",
       [] {
         // The first byte is right, but the code equals the initial range 0xFFFFFFFF and has to be
         // below it.
         return buildStream(withLzma2({0xE0, 0, 0, 0, 4, 0x5D, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}))
             .bytes;
       },
       "lzma: range decoder cannot start: invalid first bytes"},
      // Block sizes, padding and check.
      {"stated uncompressed size too small",
       [] { return buildStream(withFields(blockHeaderFields({}, 12))).bytes; },
       "xz: wrong uncompressed size for block"},
      {"stated uncompressed size too large",
       [] { return buildStream(withFields(blockHeaderFields({}, 14))).bytes; },
       "xz: wrong uncompressed size for block"},
      {"stated compressed size too small",
       [] { return buildStream(withFields(blockHeaderFields(kStoredHello.size() - 1))).bytes; },
       "xz: wrong compressed size for block"},
      {"stated compressed size too large",
       [] { return buildStream(withFields(blockHeaderFields(kStoredHello.size() + 1))).bytes; },
       "xz: wrong compressed size for block"},
      {"block padding",
       [] {
         // 17 bytes of data need 3 of padding; this is the last of them, just before the check.
         return changed(hello(), [](Bytes& b, const BuiltStream& s) { b[s.checkAt[0] - 1] = 1; });
       },
       "xz: non-zero block padding"},
      {"CRC-32 check",
       [] {
         return changed(hello(0x01), [](Bytes& b, const BuiltStream& s) { b[s.checkAt[0]] ^= 1; });
       },
       "xz: checksum error for block"},
      {"CRC-64 check",
       [] {
         // Changes the last of the eight bytes, so a comparison of only the first four would miss
         // it; the SHA-256 case likewise takes byte 31.
         return changed(hello(0x04),
                        [](Bytes& b, const BuiltStream& s) { b[s.checkAt[0] + 7] ^= 1; });
       },
       "xz: checksum error for block"},
      {"SHA-256 check",
       [] {
         return changed(hello(0x0A),
                        [](Bytes& b, const BuiltStream& s) { b[s.checkAt[0] + 31] ^= 1; });
       },
       "xz: checksum error for block"},
      {"block check before a bad index",
       [] {
         // Two faults at once: the block's error must win, as its check is compared before the
         // index is read.
         return changed(hello(), [](Bytes& b, const BuiltStream& s) {
           b[s.checkAt[0]] ^= 1;
           b[s.indexAt + 1] = 5;
         });
       },
       "xz: checksum error for block"},
      // Index.
      {"record count 2^63",
       [] {
         return buildStream({0x04, {{kHello}}, uvarint(uint64_t{1} << 63)}).bytes;
       },
       "xz: record number overflow"},
      {"record count differs",
       [] {
         // Only one record follows the count of 2; the count itself is refused against the one
         // block decoded.
         return buildStream({0x04, {{kHello}}, concat({uvarint(2), uvarint(37), uvarint(13)})})
             .bytes;
       },
       "xz: index length is 2; want 1"},
      {"unpadded size 2^63",
       [] {
         return buildStream({0x04,
                             {{kHello}},
                             concat({uvarint(1), uvarint(uint64_t{1} << 63), uvarint(13)})})
             .bytes;
       },
       "xz: unpadded size negative"},
      {"uncompressed size 2^63",
       [] {
         return buildStream({0x04,
                             {{kHello}},
                             concat({uvarint(1), uvarint(37), uvarint(uint64_t{1} << 63)})})
             .bytes;
       },
       "xz: uncompressed size negative"},
      {"index integer overflow",
       [] {
         return buildStream({0x04, {{kHello}}, concat({uvarint(1), Bytes(10, 0x80), Bytes{1}})})
             .bytes;
       },
       "xz: uvarint overflows 64-bit unsigned integer"},
      {"index padding",
       [] {
         // Two blocks are needed to get padding: indicator, count and four record bytes make 6, so
         // 2 are added, while one block gives 4 and none. The last padding byte lies just before
         // the four CRC bytes that end at the footer.
         return changed({0x04, {{kHello}, {kHello}}}, [](Bytes& b, const BuiltStream& s) {
           b[s.footerAt - 5] = 1;
           fixIndexCrc(b, s);
         });
       },
       "xz: non-zero byte in index padding"},
      {"index CRC",
       [] {
         return changed(hello(), [](Bytes& b, const BuiltStream& s) { b[s.footerAt - 1] ^= 1; });
       },
       "xz: wrong checksum for index"},
      {"record differs",
       [] {
         // The message gives the block's measured sizes first and those of the index after "want".
         return buildStream({0x04, {{kHello}}, concat({uvarint(1), uvarint(37), uvarint(14)})})
             .bytes;
       },
       "xz: record 0 is {37 13}; want {37 14}"},
      {"second record differs",
       [] {
         // With no check the blocks measure 12 + 17 = 29 and 12 + 5 = 17, so the first record is
         // right and the second is one too large.
         return buildStream(
                    {0x00,
                     {{kHello}, {bytesOf("x")}},
                     concat({uvarint(2), uvarint(29), uvarint(13), uvarint(18), uvarint(1)})})
             .bytes;
       },
       "xz: record 1 is {17 1}; want {18 1}"},
      {"index CRC before records",
       [] {
         // The record is wrong as well, but the index CRC must be refused before records are
         // compared.
         return changed({0x04, {{kHello}}, concat({uvarint(1), uvarint(37), uvarint(14)})},
                        [](Bytes& b, const BuiltStream& s) { b[s.footerAt - 1] ^= 1; });
       },
       "xz: wrong checksum for index"},
      // Footer.
      {"footer magic",
       [] {
         // The CRC needs no recomputing, as it does not cover the magic.
         return changed(hello(), [](Bytes& b, const BuiltStream& s) { b[s.footerAt + 11] = 'Y'; });
       },
       "xz: footer magic invalid"},
      {"footer CRC",
       [] { return changed(hello(), [](Bytes& b, const BuiltStream& s) { b[s.footerAt] ^= 1; }); },
       "xz: footer checksum error"},
      {"footer backward size",
       [] {
         return changed(hello(), [](Bytes& b, const BuiltStream& s) { b[s.footerAt + 4] += 1; });
       },
       "xz: footer checksum error"},
      {"footer backward size, CRC fixed",
       [] {
         // The field holds the index size in four-byte units minus one: 1 for the 8 bytes here, so
         // 2 claims 12.
         return changed(hello(), [](Bytes& b, const BuiltStream& s) {
           b[s.footerAt + 4] += 1;
           fixFooterCrc(b, s.footerAt);
         });
       },
       "xz: index size in footer wrong"},
      {"footer check type 0x03",
       [] {
         // 0x03 is no supported type and is refused as such; 0x01 in the next case is valid by
         // itself and fails only against the header's 0x04.
         return changed(hello(), [](Bytes& b, const BuiltStream& s) {
           b[s.footerAt + 9] = 0x03;
           fixFooterCrc(b, s.footerAt);
         });
       },
       "xz: invalid flags"},
      {"footer flags differ",
       [] {
         return changed(hello(), [](Bytes& b, const BuiltStream& s) {
           b[s.footerAt + 9] = 0x01;
           fixFooterCrc(b, s.footerAt);
         });
       },
       "xz: footer flags incorrect"},
      {"fault in the second stream",
       [] {
         return concat({helloStream(), changed(hello(), [](Bytes& b, auto&) { b[9] ^= 1; })});
       },
       "xz: invalid checksum for file header"},
  };
  for (const RefuseCase& c : cases) EXPECT_EQ(outcome(c.make()), c.message) << c.name;
}

}  // namespace
}  // namespace patcher::xz::test_support
