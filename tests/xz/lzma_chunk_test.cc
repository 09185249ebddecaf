// LZMA2 chunks that no ordinary encoder writes, made with the hand encoder:
// properties beyond lc + lp = 4, dictionary resets by uncompressed chunks,
// and the LZMA-level refusals at their real places.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "patcher/xz/xz_stream.h"
#include "tests/xz/piecewise_decode.h"
#include "tests/xz/stream_builder.h"
#include "tests/xz/test_lzma_encoder.h"

namespace patcher::xz::test_support {
namespace {

// Since i * 7 is a multiple of 7, the word index comes down to i / 3 modulo 7, and each word
// appears three times running before the next one. These close repeats leave plenty for matches,
// and the last word is cut so that the size is exact.
Bytes sampleText(size_t size) {
  const std::string words[] = {"sector ", "track ",     "patch ", "Saturn ",
                               "disc\n",  "user data ", "0x1F "};
  Bytes out;
  for (size_t i = 0; out.size() < size; ++i) {
    const std::string& w = words[(i * 7 + i / 3) % 7];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(size);
  return out;
}

// The same through decompressXZ and through XzReader, or a text naming both.
std::string outcome(const Bytes& data) { return outcomeBothWays(data); }

// One block of LZMA2 data `lzma2` that decodes to `content`, CRC-32 checked.
Bytes streamOf(const Bytes& lzma2, const Bytes& content, uint8_t dictProperty = 0,
               std::optional<uint64_t> uncompressedSize = {}) {
  // `content` supplies only the CRC-32 and the uncompressed size in the index; the decoder gets
  // its bytes from `lzma2` alone. The block header never states a compressed size.
  return buildStream(
             {0x01, {{content, lzma2, blockHeaderFields({}, uncompressedSize, dictProperty)}}})
      .bytes;
}

// The packed size field of the LZMA chunk whose control byte is at `at`.
size_t packedSize(const Bytes& b, size_t at) { return (size_t{b[at + 3]} << 8 | b[at + 4]) + 1; }
// The field is big-endian and holds the size minus one, so 300 is stored as 0x01 0x2B. `size` must
// lie between 1 and 65536 to fit the two bytes.
void setPackedSize(Bytes& b, size_t at, size_t size) {
  b[at + 3] = static_cast<uint8_t>((size - 1) >> 8);
  b[at + 4] = static_cast<uint8_t>(size - 1);
}

// Has the form outcomeBothWays gives on success, so one comparison checks the bytes and that both
// decoders accepted them.
std::string okText(const Bytes& content) {
  return "ok:" + std::string(content.begin(), content.end());
}

TEST(XzLzmaChunks, AnyLiteralContextAndPositionBits) {
  struct Props {
    unsigned lc, lp, pb;
  };
  // LZMA2 allows lc + lp up to 4. Four of these cases exceed it, {8, 4, 4} with a sum of 12, while
  // {0, 4, 0} and {3, 0, 2} stay within it.
  const Props cases[] = {{8, 4, 4}, {5, 0, 2}, {0, 4, 0}, {4, 1, 2}, {8, 0, 0}, {3, 0, 2}};
  const Bytes content = sampleText(3000);
  for (const Props& p : cases) {
    TestLzmaEncoder encoder(p.lc, p.lp, p.pb);
    encodeGreedy(encoder, content, 1024);
    encoder.flush();
    // Control 0xE0 resets the dictionary and the coder state and brings new properties, as a first
    // LZMA chunk must; the single 0x00 ends the LZMA2 data.
    const Bytes lzma2 = concat({lzmaChunk(0xE0, encoder, content.size()), Bytes{0x00}});
    EXPECT_EQ(outcome(streamOf(lzma2, content)), okText(content))
        << p.lc << " " << p.lp << " " << p.pb;
  }
}

// An LZMA chunk, then an uncompressed chunk, then LZMA chunks continuing the
// same coder state as `reset` says; returns the LZMA2 data and its content.
std::pair<Bytes, Bytes> mixedChunks(uint8_t uncompressedControl, uint8_t secondControl) {
  const Bytes first = sampleText(1001);
  const Bytes stored = bytesOf("an uncompressed chunk in between, 45 bytes...");
  Bytes second;
  // Twenty copies of the first 30 stored bytes, 600 in all, so that matches can reach back into
  // the uncompressed chunk. They decode correctly only if stored bytes enter the dictionary too.
  for (int i = 0; i < 20; ++i) second.insert(second.end(), stored.begin(), stored.begin() + 30);

  TestLzmaEncoder a(3, 0, 2);
  encodeGreedy(a, first, 4096);
  a.flush();
  Bytes lzma2 =
      concat({lzmaChunk(0xE0, a, first.size()),
              Bytes{uncompressedControl, 0, static_cast<uint8_t>(stored.size() - 1)}, stored});
  // After a dictionary reset the next chunk codes from an empty dictionary.
  TestLzmaEncoder b(2, 1, 1);
  // The encoder's history has to equal the decoder's. Control 0x02 keeps the dictionary, so
  // `first` comes before `stored`, 1046 bytes in all; after 0x01 only the 45 stored bytes remain.
  if (uncompressedControl == 0x02) b.prime(first);
  b.prime(stored);
  encodeGreedy(b, second, 4096);
  b.flush();
  // This encoder has other properties than the first one, so `secondControl` must announce new
  // properties; both callers pass 0xC0, which does so without resetting the dictionary.
  lzma2 = concat({lzma2, lzmaChunk(secondControl, b, second.size()), Bytes{0x00}});
  return {lzma2, concat({first, stored, second})};
}

TEST(XzLzmaChunks, UncompressedChunkResettingTheDictionary) {
  auto [lzma2, content] = mixedChunks(0x01, 0xC0);
  EXPECT_EQ(outcome(streamOf(lzma2, content)), okText(content));
  auto [keep, keptContent] = mixedChunks(0x02, 0xC0);
  EXPECT_EQ(outcome(streamOf(keep, keptContent)), okText(keptContent));
}

TEST(XzLzmaChunks, StateCarriesIntoChunkWithoutReset) {
  const Bytes content = sampleText(5000);
  TestLzmaEncoder encoder(3, 0, 2);
  encodeGreedy(encoder, Bytes(content.begin(), content.begin() + 2000), 4096);
  encoder.flush();
  Bytes lzma2 = lzmaChunk(0xE0, encoder, 2000);
  // The same encoder goes on, because control 0x80 below resets neither state nor dictionary: the
  // second chunk is coded with the probabilities the first one left behind. A fresh encoder here
  // would not match the decoder.
  encoder.nextChunk();
  encodeGreedy(encoder, Bytes(content.begin() + 2000, content.end()), 4096);
  encoder.flush();
  lzma2 = concat({lzma2, lzmaChunk(0x80, encoder, 3000), Bytes{0x00}});
  EXPECT_EQ(outcome(streamOf(lzma2, content)), okText(content));
}

struct FaultCase {
  const char* name;
  // Called only when the case runs. The outcome must equal `message` in full, so both decoders
  // have to report the same fault.
  std::function<Bytes()> make;
  std::string message;
};

// A chunk of `content` coded by `code`, with a stated size of `statedSize`
// (0: the content's size), in a block with dictionary property `dictProperty`.
Bytes faultyStream(const std::function<void(TestLzmaEncoder&)>& code, size_t statedSize = 0,
                   uint8_t dictProperty = 0, std::optional<uint64_t> blockSize = {}) {
  TestLzmaEncoder encoder(3, 0, 2);
  code(encoder);
  encoder.flush();
  // The check and the index describe what the encoder really produced, whatever `statedSize` and
  // `blockSize` claim, so the false size is the only contradiction in the stream.
  const Bytes& content = encoder.uncompressed();
  const Bytes lzma2 =
      concat({lzmaChunk(0xE0, encoder, statedSize ? statedSize : content.size()), Bytes{0x00}});
  return streamOf(lzma2, content, dictProperty, blockSize);
}

void literals(TestLzmaEncoder& e, size_t n) {
  // 7 and 26 share no factor, so the letters run a, h, o, v, c and so on through the whole
  // alphabet before repeating.
  for (size_t i = 0; i < n; ++i) e.literal(static_cast<uint8_t>('a' + (i * 7) % 26));
}

TEST(XzLzmaChunks, Refuses) {
  const FaultCase cases[] = {
      {"match before any data", [] { return faultyStream([](auto& e) { e.match(1, 4); }); },
       "lzma: match distance out of range"},
      {"short repeat before any data", [] { return faultyStream([](auto& e) { e.shortRep(); }); },
       "lzma: match distance out of range"},
      {"match before the data",
       [] {
         return faultyStream([](auto& e) {
           literals(e, 10);
           // Ten bytes exist, so 10 is the largest valid distance and 11 points one byte before
           // the start.
           e.match(11, 4);
         });
       },
       "lzma: match distance out of range"},
      {"match beyond a 4 KiB dictionary",
       [] {
         return faultyStream(
             [](auto& e) {
               literals(e, 5000);
               // 5000 bytes are already out, so the data 4097 back does exist; only the 4096-byte
               // dictionary of property 0 rules it out.
               e.match(4097, 8);
             },
             0, 0);
       },
       "lzma: match distance out of range"},
      {"match crossing the chunk's size",
       [] {
         return faultyStream(
             [](auto& e) {
               literals(e, 10);
               // The match would bring the output to 30 bytes, but the chunk states 20, so it is
               // cut off halfway.
               e.match(5, 20);
             },
             20);
       },
       "lzma: wrong uncompressed data size"},
      {"marker before the chunk's size, coder finished",
       [] {
         return faultyStream(
             [](auto& e) {
               literals(e, 10);
               // Only 10 of the 20 stated bytes come before the marker, and nothing is coded after
               // it.
               e.endMarker();
             },
             20);
       },
       "lzma: wrong uncompressed data size"},
      {"marker before the chunk's size, data after it",
       [] {
         return faultyStream(
             [](auto& e) {
               literals(e, 10);
               e.endMarker();
               // These literals leave coded data unread behind the marker, which is reported
               // differently from a marker that ends the data.
               literals(e, 30);
             },
             20);
       },
       "lzma: data after end of stream marker"},
      {"block size reached inside a chunk",
       [] { return faultyStream([](auto& e) { literals(e, 30); }, 0, 0, 20); },
       "xz: wrong uncompressed size for block"},
      {"block size reached inside a match",
       [] {
         return faultyStream(
             [](auto& e) {
               literals(e, 10);
               // The chunk states its true 30 bytes; it is the block header's 20 that the match
               // crosses.
               e.match(5, 20);
             },
             0, 0, 20);
       },
       "xz: wrong uncompressed size for block"},
      {"chunk's compressed size too small",
       [] {
         // 300 literals give a chunk long enough to lose 8 packed bytes. No CRC needs mending
         // afterwards, as the block's check covers the decoded content and not the chunk header.
         Bytes s = faultyStream([](auto& e) { literals(e, 300); });
         // Past the stream header and block header: the chunk's packed size.
         setPackedSize(s, 12 + 12, packedSize(s, 12 + 12) - 8);
         return s;
       },
       "lzma: wrong compressed chunk size"},
  };
  for (const FaultCase& c : cases) EXPECT_EQ(outcome(c.make()), c.message) << c.name;
}

TEST(XzLzmaChunks, MatchWithinALargerDictionary) {
  const Bytes s = faultyStream(
      [](auto& e) {
        literals(e, 5000);
        // The same symbols as in the refused 4 KiB case, but dictionary property 1 means 6 KiB, so
        // a distance of 4097 is within reach.
        e.match(4097, 8);
      },
      0, 1);
  EXPECT_EQ(outcome(s).substr(0, 3), "ok:");
}

TEST(XzLzmaChunks, ChunkWithLeftoverData) {
  TestLzmaEncoder encoder(3, 0, 2);
  literals(encoder, 100);
  encoder.flush();
  Bytes chunk = lzmaChunk(0xE0, encoder, 100);
  chunk.insert(chunk.end(), {1, 2, 3});
  // If the size stayed as it was, the decoder would take the added 1 for the control byte of
  // another chunk instead of meeting leftover data inside this one.
  setPackedSize(chunk, 0, packedSize(chunk, 0) + 3);  // covering the extra bytes
  EXPECT_EQ(outcome(streamOf(concat({chunk, Bytes{0x00}}), encoder.uncompressed())),
            "lzma: wrong compressed chunk size");
}

TEST(XzLzmaChunks, MatchAcrossDictionaryResetIsRefused) {
  // The chunk after the reset refers back into the data before it.
  const Bytes first = sampleText(500);
  TestLzmaEncoder a(3, 0, 2);
  encodeGreedy(a, first, 4096);
  a.flush();
  TestLzmaEncoder b(3, 0, 2);
  b.prime(bytesOf("x"));
  b.literal('y');
  // Only `x` and `y` follow the reset, so distance 100 is invalid, although 502 bytes have been
  // output by then. A decoder that checked against the total output would accept it.
  b.match(100, 10);
  b.flush();
  // The middle piece is an uncompressed chunk of one byte, its size stored as 0, whose control
  // 0x01 resets the dictionary. The last chunk's 11 bytes are one literal and a match of 10.
  const Bytes lzma2 = concat({lzmaChunk(0xE0, a, first.size()), Bytes{0x01, 0, 0, 'x'},
                              lzmaChunk(0xC0, b, 11), Bytes{0x00}});
  EXPECT_EQ(outcome(streamOf(lzma2, concat({first, b.uncompressed()}))),
            "lzma: match distance out of range");
}

}  // namespace
}  // namespace patcher::xz::test_support
