#include "patcher/chd/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace patcher::chd {
namespace {

std::string hex(const Sha1Digest& digest) {
  std::string text;
  for (uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// FIPS 180 digests, each message given in pieces of every size from 1 to
// 130 bytes in turn (so that pieces start and end anywhere in a block), and
// empty pieces with no bytes behind them (a span of none, as a hunk of
// nothing gives), by the CPU's SHA instructions where it has them and by
// the portable rounds.
TEST(Sha1, KnownDigestsInAnyPiecesEitherWay) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    for (bool portable : {false, true}) {
      SCOPED_TRACE(std::to_string(c.message.size()) + (portable ? " bytes, portable" : " bytes"));
      Sha1 whole(portable);
      whole.update({reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size()});
      EXPECT_EQ(hex(whole.finish()), c.digest);
      Sha1 pieces(portable);
      pieces.update(std::span<const uint8_t>());
      for (size_t at = 0, size = 1; at < c.message.size(); at += size, size = size % 130 + 1) {
        const size_t n = std::min(size, c.message.size() - at);
        pieces.update({reinterpret_cast<const uint8_t*>(c.message.data()) + at, n});
        if (at == 1) pieces.update(std::span<const uint8_t>());
      }
      EXPECT_EQ(hex(pieces.finish()), c.digest);
    }
  }
}

}  // namespace
}  // namespace patcher::chd
