// Raw LZMA streams, as the CHD reader's hunks carry them: the container gives
// the properties, the dictionary and the decoded size. Made with the hand
// encoder, so each refusal is met at its real place.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "patcher/xz/raw_lzma.h"
#include "tests/xz/test_lzma_encoder.h"

namespace patcher::xz::test_support {
namespace {

void literals(TestLzmaEncoder& e, size_t n) {
  for (size_t i = 0; i < n; ++i) e.literal(static_cast<uint8_t>('a' + (i * 7) % 26));
}

TEST(XzRawLzma, DecodesToTheStatedSizeOrRefuses) {
  struct Case {
    const char* name;
    std::function<void(TestLzmaEncoder&)> symbols;
    size_t outSize;
    int extraInput;        // bytes added to (or, negative, cut from) the coded data
    const char* expected;  // "" for success
  };
  const Case cases[] = {
      {"exact size",
       [](auto& e) {
         literals(e, 40);
         e.match(7, 30);
       },
       70, 0, ""},
      {"end marker at the size, left unread",
       [](auto& e) {
         literals(e, 40);
         e.endMarker();
       },
       40, 0, "lzma: wrong compressed data size"},
      {"end marker before the size",
       [](auto& e) {
         literals(e, 20);
         e.endMarker();
       },
       40, 0, "lzma: wrong uncompressed data size"},
      {"match past the size",
       [](auto& e) {
         literals(e, 40);
         e.match(7, 30);
       },
       50, 0, "lzma: wrong uncompressed data size"},
      {"data left after the size", [](auto& e) { literals(e, 40); }, 40, 3,
       "lzma: wrong compressed data size"},
      {"data ends before the size", [](auto& e) { literals(e, 40); }, 40, -3,
       "lzma: compressed data ends early"},
      {"match before the data",
       [](auto& e) {
         literals(e, 10);
         e.match(11, 4);
       },
       14, 0, "lzma: match distance out of range"},
  };
  for (const Case& c : cases) {
    TestLzmaEncoder encoder(3, 0, 2);
    c.symbols(encoder);
    encoder.flush();
    std::vector<uint8_t> in = encoder.compressed();
    if (c.extraInput >= 0) {
      in.insert(in.end(), static_cast<size_t>(c.extraInput), 0x55);
    } else {
      in.resize(in.size() - static_cast<size_t>(-c.extraInput));
    }
    std::vector<uint8_t> out(c.outSize);
    RawLzmaDecoder decoder;
    const Status status = decoder.decode(in, LzmaProperties{3, 0, 2}, 1u << 16, out);
    EXPECT_EQ(status.ok() ? "" : status.message(), c.expected) << c.name;
    if (status.ok()) {
      const std::vector<uint8_t>& expected = encoder.uncompressed();
      EXPECT_EQ(out, std::vector<uint8_t>(expected.begin(), expected.begin() + c.outSize))
          << c.name;
    }
  }
}

TEST(XzRawLzma, RefusesABadFirstByte) {
  TestLzmaEncoder encoder(3, 0, 2);
  literals(encoder, 10);
  encoder.flush();
  std::vector<uint8_t> in = encoder.compressed();
  in[0] = 0x01;  // the range coder's first byte is always zero
  std::vector<uint8_t> out(10);
  RawLzmaDecoder decoder;
  EXPECT_EQ(decoder.decode(in, LzmaProperties{3, 0, 2}, 1u << 16, out).message(),
            "lzma: range decoder cannot start: invalid first bytes");
}

}  // namespace
}  // namespace patcher::xz::test_support
