// Against liblzma: streams it writes (presets, options, checks, several
// blocks, concatenation) must decode to exactly what was compressed, and it
// confirms that the hand-made test data is what the format says.
#include <gtest/gtest.h>
#include <lzma.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>

#include "patcher/xz/xz_stream.h"
#include "tests/xz/piecewise_decode.h"
#include "tests/xz/stream_builder.h"
#include "tests/xz/test_lzma_encoder.h"

namespace patcher::xz::test_support {
namespace {

struct EncodeOptions {
  uint32_t preset = 6;
  lzma_check check = LZMA_CHECK_CRC64;
  // Filter options beyond the preset; lc = -1 keeps the preset's.
  int lc = -1, lp = 0, pb = 2;
  uint32_t dictSize = 0;
  uint64_t blockSize = 0;  // several blocks with stated sizes when set
  uint32_t dictLimit = 0;  // when set, the preset's dictionary at most this size
};

Bytes encode(const Bytes& data, const EncodeOptions& o) {
  lzma_options_lzma lzma;
  EXPECT_FALSE(lzma_lzma_preset(&lzma, o.preset));
  if (o.lc >= 0) {
    lzma.lc = static_cast<uint32_t>(o.lc);
    lzma.lp = static_cast<uint32_t>(o.lp);
    lzma.pb = static_cast<uint32_t>(o.pb);
  }
  if (o.dictSize) lzma.dict_size = o.dictSize;
  if (o.dictLimit) lzma.dict_size = std::min(lzma.dict_size, o.dictLimit);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(lzma_stream_buffer_bound(data.size()) + 1024);
  size_t outPos = 0;
  if (o.blockSize == 0) {
    EXPECT_EQ(lzma_stream_buffer_encode(filters, o.check, nullptr, data.data(), data.size(),
                                        out.data(), &outPos, out.size()),
              LZMA_OK);
  } else {
    lzma_mt mt{};
    mt.threads = 1;
    mt.block_size = o.blockSize;
    mt.filters = filters;
    mt.check = o.check;
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_stream_encoder_mt(&strm, &mt), LZMA_OK);
    strm.next_in = data.data();
    strm.avail_in = data.size();
    strm.next_out = out.data();
    strm.avail_out = out.size();
    EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
    outPos = strm.total_out;
    lzma_end(&strm);
  }
  out.resize(outPos);
  return out;
}

// Data of many shapes, from incompressible to one byte repeated.
Bytes shaped(int shape, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  switch (shape) {
    case 0:  // random
      for (auto& x : b) x = static_cast<uint8_t>(rng());
      break;
    case 1:  // zeros
      break;
    case 2: {  // text-like words
      const char* words[] = {"the ", "sector ", "of ", "Saturn ", "disc ", "patch\n", "data ", "x"};
      for (size_t i = 0; i < size;) {
        for (const char* c = words[rng() % 8]; *c && i < size; ++c)
          b[i++] = static_cast<uint8_t>(*c);
      }
      break;
    }
    case 3:  // short period
      for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>("abcabd"[i % 6]);
      break;
    case 4:  // runs of few values, like tile graphics
      for (size_t i = 0; i < size;) {
        const uint8_t v = static_cast<uint8_t>(rng() % 4 * 60);
        for (size_t n = 1 + rng() % 40; n-- && i < size;) b[i++] = v;
      }
      break;
    default:  // sectors: random, zero and structured pieces, with repeats far back
      for (size_t i = 0; i < size; ++i) {
        const size_t sector = i / 2048;
        switch (sector % 5) {
          case 0: b[i] = static_cast<uint8_t>(rng()); break;
          case 1: b[i] = 0; break;
          case 2: b[i] = static_cast<uint8_t>((i / 4) * ((i % 4) == 0)); break;
          default: b[i] = i >= 3 * 2048 ? b[i - 3 * 2048] : static_cast<uint8_t>(rng()); break;
        }
      }
      break;
  }
  return b;
}

void expectDecodes(const Bytes& compressed, const Bytes& original, const std::string& what) {
  auto result = decompressXZ(compressed);
  ASSERT_TRUE(result.ok()) << what << ": " << result.status().message();
  EXPECT_TRUE(*result == original) << what;
  auto pieces = decodeInPieces(compressed);
  ASSERT_TRUE(pieces.ok()) << what << " in pieces: " << pieces.status().message();
  EXPECT_TRUE(*pieces == original) << what << " in pieces";
}

TEST(XzAgainstLiblzma, DecodesWhatLiblzmaWrites) {
  const size_t sizes[] = {0, 1, 2, 100, 4096, 65537, 300000, (2u << 20) + 77};
  const EncodeOptions options[] = {
      {0},
      {1, LZMA_CHECK_CRC32},
      {6},
      {9, LZMA_CHECK_SHA256},
      {3 | LZMA_PRESET_EXTREME, LZMA_CHECK_NONE},
      {6, LZMA_CHECK_CRC64, 0, 4, 0},
      {6, LZMA_CHECK_CRC64, 4, 0, 4},
      {2, LZMA_CHECK_CRC32, 1, 2, 1, 4096},
      {6, LZMA_CHECK_CRC64, -1, 0, 2, 0, 70000},
  };
  // liblzma's encoder allocates and clears tables in proportion to the
  // dictionary on every call (at preset 9, 64 MiB of dictionary and over
  // 600 MiB of tables). A dictionary beyond the data's size changes only the
  // size the stream announces, so the presets' own dictionaries are kept
  // for one size and the others are encoded with a dictionary that just
  // holds the data.
  const size_t sizeWithPresetDictionaries = 4096;
  uint32_t seed = 1;
  for (int shape = 0; shape < 6; ++shape) {
    for (size_t size : sizes) {
      const Bytes data = shaped(shape, size, seed++);
      for (size_t o = 0; o < std::size(options); ++o) {
        if (size > 400000 && o % 4 != 0) continue;  // the large sizes with a few options only
        EncodeOptions chosen = options[o];
        if (size != sizeWithPresetDictionaries) {
          chosen.dictLimit = std::bit_ceil(std::max<uint32_t>(LZMA_DICT_SIZE_MIN, size));
        }
        expectDecodes(encode(data, chosen), data,
                      "shape " + std::to_string(shape) + " size " + std::to_string(size) +
                          " options " + std::to_string(o));
      }
    }
  }
}

// Far more data than the dictionary: XzReader's window drops the bytes that
// no match can reach any more, several times, and must keep the positions'
// low bits (lp and pb at their largest) and every distance up to the
// dictionary size.
TEST(XzAgainstLiblzma, DecodesInPiecesFarPastTheDictionary) {
  struct Case {
    EncodeOptions options;
    size_t size;
  } cases[] = {
      {{1, LZMA_CHECK_CRC32, 0, 4, 4, 4096}, 6u << 20},
      {{1, LZMA_CHECK_CRC64, 3, 0, 2, 1u << 20}, 7u << 20},
      {{0, LZMA_CHECK_CRC64, 0, 4, 4, 1u << 20, 3u << 20}, 7u << 20},
  };
  std::mt19937 rng(40);
  for (const Case& c : cases) {
    // Pieces of random bytes, every other one a copy of the bytes just
    // within the dictionary's reach.
    const size_t reach = c.options.dictSize - 37;
    Bytes data(c.size);
    for (size_t i = 0; i < data.size(); ++i) {
      const bool copy = i >= reach && (i / 3000) % 2 == 1;
      data[i] = copy ? data[i - reach] : static_cast<uint8_t>(rng() % 16);
    }
    expectDecodes(
        encode(data, c.options), data,
        "size " + std::to_string(c.size) + " dictionary " + std::to_string(c.options.dictSize));
  }
}

TEST(XzAgainstLiblzma, ConcatenatedStreamsWithPadding) {
  const Bytes a = shaped(2, 5000, 7);
  const Bytes b = shaped(4, 9000, 8);
  const Bytes joined = concat({encode(a, {6, LZMA_CHECK_SHA256}), Bytes(8, 0),
                               encode(b, {1, LZMA_CHECK_NONE, -1, 0, 2, 0, 4000}), Bytes(4, 0),
                               encode({}, {}), encode(a, {0, LZMA_CHECK_CRC32})});
  expectDecodes(joined, concat({a, b, a}), "three streams");
}

TEST(XzAgainstLiblzma, MatchBeyondTheAnnouncedDictionary) {
  // Data that repeats 8 KiB back, then the block header claims a 4 KiB dictionary.
  const Bytes piece = shaped(0, 8192, 3);
  Bytes s = encode(concat({piece, piece}), {6});
  // The buffer encoder states both sizes before the filter flags.
  size_t at = 12 + 2;
  for (int sizes = 0; sizes < 2; ++sizes) {
    while (s[at] & 0x80) ++at;
    ++at;
  }
  ASSERT_EQ(s[13], 0xC0);
  ASSERT_EQ(s[at], 0x21);
  ASSERT_EQ(s[at + 1], 0x01);
  s[at + 2] = 0;  // 4 KiB
  fixBlockHeaderCrc(s, 12);
  EXPECT_EQ(outcomeBothWays(s), "lzma: match distance out of range");
}

// liblzma's raw LZMA2 decoding of `lzma2`.
Bytes liblzmaRawDecode(const Bytes& lzma2, size_t size) {
  lzma_options_lzma options{};
  options.dict_size = 1 << 20;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(size + 1);
  size_t inPos = 0;
  size_t outPos = 0;
  const lzma_ret ret = lzma_raw_buffer_decode(filters, nullptr, lzma2.data(), &inPos, lzma2.size(),
                                              out.data(), &outPos, out.size());
  if (ret != LZMA_OK || inPos != lzma2.size()) return bytesOf("refused");
  out.resize(outPos);
  return out;
}

TEST(XzAgainstLiblzma, HandMadeChunksAreValidLzma2) {
  Bytes text;
  for (int i = 0; i < 400; ++i)
    text = concat({text, bytesOf("sector " + std::to_string(i % 37) + " of disc; ")});
  struct Props {
    unsigned lc, lp, pb;
  };
  for (Props p : {Props{3, 0, 2}, Props{0, 4, 4}, Props{4, 0, 0}, Props{1, 3, 1}}) {
    TestLzmaEncoder e(p.lc, p.lp, p.pb);
    encodeGreedy(e, text, 2000);
    e.flush();
    const Bytes first = concat({lzmaChunk(0xE0, e, text.size())});
    // A second chunk after an uncompressed chunk that resets the dictionary.
    const Bytes stored = bytesOf("stored bytes, odd count");
    TestLzmaEncoder f(p.lc, p.lp, p.pb);
    f.prime(stored);
    encodeGreedy(f, text, 2000);
    f.flush();
    const Bytes lzma2 = concat({first, Bytes{0x01, 0, static_cast<uint8_t>(stored.size() - 1)},
                                stored, lzmaChunk(0xC0, f, text.size()), Bytes{0x00}});
    const Bytes content = concat({text, stored, text});
    EXPECT_TRUE(liblzmaRawDecode(lzma2, content.size()) == content) << p.lc << p.lp << p.pb;
  }
}

TEST(XzAgainstLiblzma, HandBuiltStreamsAreValidXz) {
  const Bytes content = shaped(2, 70000, 5);
  for (uint8_t check : {0x00, 0x01, 0x04, 0x0A}) {
    const Bytes s = buildStream({check, {{content}, {bytesOf("tail")}}}).bytes;
    Bytes out(content.size() + 10);
    uint64_t memlimit = UINT64_MAX;
    size_t inPos = 0;
    size_t outPos = 0;
    EXPECT_EQ(lzma_stream_buffer_decode(&memlimit, 0, nullptr, s.data(), &inPos, s.size(),
                                        out.data(), &outPos, out.size()),
              LZMA_OK);
    EXPECT_EQ(outPos, content.size() + 4);
  }
}

}  // namespace
}  // namespace patcher::xz::test_support
