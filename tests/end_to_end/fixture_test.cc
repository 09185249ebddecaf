// The fixture tool is the yardstick of the end-to-end tests, so its own
// pieces are held against outside references first.
#include <gtest/gtest.h>

#include <string>

#include "tools/fixture/reference_sector.h"
#include "tools/fixture/sha256.h"
#include "tools/fixture/synthetic_disc.h"
#include "tools/fixture/xz_writer.h"

#ifdef PATCHER_TEST_LIBLZMA
#include <lzma.h>
#endif

namespace {

// The inputs exercise padding as well as hashing. The 56-byte text has no room in its 64-byte
// block for the end marker and the 8-byte length, so padding spills into a second block. One
// million bytes fill exactly 15625 blocks, so padding gets a block of its own.
TEST(FixtureSha256, MatchesPublishedDigests) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(fixture::sha256Hex(c.input), c.digest) << c.input.size();
}

// The address is LBA + 150 split into minutes, seconds and 75ths of a second. LBA 74 gives frame
// 224, which is 2 s and 74 frames, and the next LBA carries into second 3. At 100 minutes the tens
// digit no longer fits decimal, so it runs on as hex A. The fourth byte is the mode.
TEST(FixtureSector, HeaderCarriesTheBcdAddress) {
  struct Case {
    int64_t lba;
    unsigned char header[4];
  };
  const Case cases[] = {
      {0, {0x00, 0x02, 0x00, 0x01}},
      {74, {0x00, 0x02, 0x74, 0x01}},
      {75, {0x00, 0x03, 0x00, 0x01}},
      {4500 - 150, {0x01, 0x00, 0x00, 0x01}},
      {99 * 4500 - 150, {0x99, 0x00, 0x00, 0x01}},
      {100 * 4500 - 150, {0xA0, 0x00, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    const std::string sector = fixture::referenceMode1Sector(c.lba, "");
    ASSERT_EQ(sector.size(), fixture::kRawSectorSize);
    // The explicit length keeps the pattern's leading zero byte from ending the string at once.
    EXPECT_EQ(sector.substr(0, 12),
              std::string("\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0", 12));
    EXPECT_EQ(sector.substr(12, 4), std::string(reinterpret_cast<const char*>(c.header), 4))
        << c.lba;
  }
}

#ifdef PATCHER_TEST_LIBLZMA

// The output buffer must hold the largest input tested, 200001 bytes, since this one-shot decode
// cannot grow it.
std::string decodeWithLiblzma(const std::string& xz) {
  std::string out(1 << 20, '\0');
  uint64_t memlimit = UINT64_MAX;
  size_t inPos = 0, outPos = 0;
  const lzma_ret ret = lzma_stream_buffer_decode(
      &memlimit, 0, nullptr, reinterpret_cast<const uint8_t*>(xz.data()), &inPos, xz.size(),
      reinterpret_cast<uint8_t*>(out.data()), &outPos, out.size());
  EXPECT_EQ(ret, LZMA_OK);
  // Unconsumed input would mean stray bytes after the stream.
  EXPECT_EQ(inPos, xz.size());
  out.resize(outPos);
  return out;
}

// The stored writer is what the Windows tests rely on; liblzma must read it
// back exactly, at every chunk boundary and with every check type.
TEST(FixtureXz, BothWritersDecodeWithLiblzma) {
  const fixture::XzCheck checks[] = {fixture::XzCheck::None, fixture::XzCheck::Crc32,
                                     fixture::XzCheck::Crc64, fixture::XzCheck::Sha256};
  // These sizes straddle the 65536-byte boundary, and 200001 makes three full chunks plus 3393
  // bytes.
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200001}}) {
    const std::string data = fixture::arbitraryBytes(size, size);
    for (fixture::XzCheck check : checks) {
      EXPECT_EQ(decodeWithLiblzma(fixture::storedXz(data, check)), data) << size;
      EXPECT_EQ(decodeWithLiblzma(fixture::compressXz(data, check)), data) << size;
    }
  }
}

#endif

}  // namespace
