/*
 * Holds the program's Mode 1 sector builder, its sector check and its code tables to values
 * reached without them. A built sector is judged by the bit-by-bit equations of mode1Violations,
 * by comparison with the fixture's builder, or by reading its address back. The check itself is
 * tried on sectors as built and on sectors changed afterwards. The tests share no state: those
 * that need random bytes seed their own generator, so a failure comes back with the same bytes in
 * whatever order they run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "patcher/sector/sector_codec.h"
#include "tests/sector/ecma130_check.h"
#include "tools/fixture/reference_sector.h"

namespace patcher::sector {
namespace {

using test_support::crcBitByBit;
using test_support::fieldMultiply;
using test_support::mode1Violations;
using Sector = std::array<uint8_t, kRawSectorSize>;

// The generator is taken by reference so that its state moves on; a copy would give the same bytes
// at each call.
std::vector<uint8_t> randomBytes(std::mt19937& random, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The fill stands in the buffer before the builder runs, so a byte the builder fails to write
// shows up as that value. Empty user data is allowed and gives a sector of zeros between header
// and EDC.
Sector build(int64_t lba, std::span<const uint8_t> userData, uint8_t fill = 0) {
  Sector sector;
  sector.fill(fill);
  buildMode1Sector(lba, userData, sector);
  return sector;
}

// The fixture's plain builder, straight from ECMA-130 and sharing nothing
// with the program's codec.
Sector reference(int64_t lba, const std::vector<uint8_t>& userData) {
  const std::string built = fixture::referenceMode1Sector(
      lba, {reinterpret_cast<const char*>(userData.data()), userData.size()});
  Sector sector;
  std::copy(built.begin(), built.end(), sector.begin());
  return sector;
}

// The range is half open: end() is one past the field's last byte.
std::vector<uint8_t> field(const Sector& sector, SectorField f) {
  return {sector.begin() + static_cast<ptrdiff_t>(f.offset),
          sector.begin() + static_cast<ptrdiff_t>(f.end())};
}

TEST(SectorTables, HoldTheirDefiningValues) {
  EXPECT_EQ(kEdcTable[0], 0u);
  // Byte 128 has only its top bit set, and that bit is taken last, so no shift follows the
  // feedback. The entry is therefore the bit-reversed generator itself.
  EXPECT_EQ(kEdcTable[128], 0xD8018001u);
  EXPECT_EQ(kEccMul2Table[1], 2);
  // Doubling 0x80 gives 0x100, which leaves the field; taking away 0x11D brings it back to 0x1D.
  EXPECT_EQ(kEccMul2Table[0x80], 0x1D);
  EXPECT_EQ(kEccDiv3Table[0], 0);
  EXPECT_EQ(kEccDiv3Table[3], 1);
  // Division by a nonzero field element is one to one, so all 256 results must differ.
  EXPECT_EQ(std::set<uint8_t>(kEccDiv3Table.begin(), kEccDiv3Table.end()).size(), 256u);
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never end the
  // loop.
  for (unsigned i = 0; i < 256; ++i) {
    const auto x = static_cast<uint8_t>(i);
    EXPECT_EQ(kEdcTable[i], crcBitByBit(std::span(&x, 1))) << i;
    EXPECT_EQ(kEccMul2Table[i], fieldMultiply(x, 2)) << i;
    // Multiplying back by 3 proves the quotient without a division in the checker.
    EXPECT_EQ(fieldMultiply(kEccDiv3Table[i], 3), x) << i;
  }
}

// The address is LBA + 150 frames, split at 75 frames a second and 60 seconds a minute. LBA 12345
// gives 12495 frames: 166 s and 45 frames, so 02:46:45. LBA -151 gives -1, which counted back from
// minute 100 is frame 449999, or 99:59:74. For kMax, adding the 150 directly would already
// overflow.
TEST(Mode1Sector, HeaderCarriesTheAddressInBcd) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    int64_t lba;
    std::array<uint8_t, 4> header;
  } cases[] = {
      {0, {0x00, 0x02, 0x00, 0x01}},
      {74, {0x00, 0x02, 0x74, 0x01}},
      {75, {0x00, 0x03, 0x00, 0x01}},
      {4500 - 150, {0x01, 0x00, 0x00, 0x01}},
      {12345, {0x02, 0x46, 0x45, 0x01}},
      {99 * 4500 - 150, {0x99, 0x00, 0x00, 0x01}},
      {100 * 4500 - 150, {0xA0, 0x00, 0x00, 0x01}},  // minutes are not reduced
      {160 * 4500 - 150, {0x00, 0x00, 0x00, 0x01}},  // only the low 8 bits are kept
      // Before the start, counted back from minute 100 as in a lead-in.
      {-1, {0x00, 0x01, 0x74, 0x01}},
      {-150, {0x00, 0x00, 0x00, 0x01}},
      {-151, {0x99, 0x59, 0x74, 0x01}},
      {-4651, {0x98, 0x59, 0x74, 0x01}},
      // The extremes must not overflow.
      {kMax, {0x12, 0x26, 0x07, 0x01}},
      {kMin, {0x27, 0x37, 0x67, 0x01}},
  };
  for (const auto& c : cases) {
    const Sector sector = build(c.lba, {});
    EXPECT_EQ(field(sector, mode1::kHeader), std::vector<uint8_t>(c.header.begin(), c.header.end()))
        << "LBA " << c.lba;
    // The checker does not judge the address, only that the codes cover it; the comparison above
    // is what proves the address right.
    EXPECT_EQ(mode1Violations(sector), "") << "LBA " << c.lba;
  }
}

TEST(Mode1Sector, TakesAtMost2048BytesAndZeroFillsTheRest) {
  std::mt19937 random(1);
  const std::vector<uint8_t> source = randomBytes(random, 3000);
  // The sizes stand on both sides of the limit: nothing, a little, one byte short, exact and too
  // much.
  for (size_t given : {size_t{0}, size_t{10}, size_t{2047}, size_t{2048}, size_t{3000}}) {
    std::vector<uint8_t> expected(kUserDataSize, 0);
    // The copy stops at kUserDataSize, or the 3000-byte case would write past the end of expected.
    std::copy_n(source.begin(), std::min(given, kUserDataSize), expected.begin());
    const Sector sector = build(16, std::span(source).first(given), 0xEE);
    EXPECT_EQ(field(sector, mode1::kUserData), expected) << given << " bytes";
    EXPECT_EQ(mode1Violations(sector), "") << given << " bytes";
  }
}

TEST(Mode1Sector, DependsOnlyOnAddressAndUserData) {
  std::mt19937 random(2);
  const std::vector<uint8_t> first = randomBytes(random, kUserDataSize);
  const std::vector<uint8_t> second = randomBytes(random, kUserDataSize);
  const Sector clean = build(1000, second);

  for (uint8_t fill : {uint8_t{0xFF}, uint8_t{0x5A}}) {
    EXPECT_EQ(build(1000, second, fill), clean) << "buffer filled with " << int{fill};
  }
  // Random leftovers also catch a builder that mixes old bytes into the codes, which a uniform
  // fill might hide.
  Sector dirty;
  std::ranges::generate(dirty, [&] { return static_cast<uint8_t>(random()); });
  buildMode1Sector(1000, second, dirty);
  EXPECT_EQ(dirty, clean);

  Sector reused{};
  buildMode1Sector(999, first, reused);
  buildMode1Sector(1000, second, reused);
  EXPECT_EQ(reused, clean) << "the previous sector left a trace";

  // Rebuilding in place: the user data already sits in the sector's own field.
  Sector inPlace = build(5, first);
  // User data starts at byte 16, after 12 sync bytes and 4 header bytes.
  std::copy(second.begin(), second.end(), inPlace.begin() + 16);
  // Source and destination overlap here, so the builder must not clear the sector before it has
  // read the user data. The address changes from 5 to 1000 as well, so header and codes must all
  // be made anew.
  buildMode1Sector(1000, std::span(inPlace).subspan(mode1::kUserData.offset, kUserDataSize),
                   inPlace);
  EXPECT_EQ(inPlace, clean);
}

// The heart of it: random sectors checked against the ECMA-130 equations and,
// byte for byte, against the fixture's plain builder.
TEST(Mode1Sector, RandomSectorsSatisfyEcma130AndMatchReference) {
  std::mt19937 random(3);
  for (int i = 0; i < 400; ++i) {
    // The LBAs reach minute 222, so minutes past 99 and those cut to 8 bits are compared with the
    // reference too.
    const auto lba = static_cast<int64_t>(random() % 1'000'000);
    const std::vector<uint8_t> userData = randomBytes(random, kUserDataSize);
    // The fill wraps after 255, so 400 rounds use each byte value at least once.
    const Sector sector = build(lba, userData, static_cast<uint8_t>(i));
    ASSERT_EQ(mode1Violations(sector), "") << "LBA " << lba;
    ASSERT_EQ(sector, reference(lba, userData)) << "LBA " << lba;
  }
}

// A checker that let damage through would make the other tests pass for nothing. The first, middle
// and last byte of each listed field are tried, so a range that is one byte short at either end is
// noticed.
TEST(Mode1Sector, CheckerCatchesAnySingleDamagedByte) {
  std::mt19937 random(4);
  const Sector good = build(777, randomBytes(random, kUserDataSize));
  for (SectorField f : {mode1::kHeader, mode1::kUserData, mode1::kEdc, mode1::kIntermediate,
                        mode1::kPParity, mode1::kQParity}) {
    for (size_t offset : {f.offset, f.offset + f.size / 2, f.end() - 1}) {
      Sector damaged = good;
      damaged[offset] ^= 0x10;
      EXPECT_NE(mode1Violations(damaged), "") << "byte " << offset;
    }
  }
}

// Q is computed over the data words and the P words together, so P has to be in place before Q.
TEST(Mode1Sector, QParityCoversEveryPByte) {
  std::mt19937 random(5);
  const Sector good = build(31337, randomBytes(random, kUserDataSize));
  const std::vector<uint8_t> goodQ = field(good, mode1::kQParity);
  for (size_t offset = mode1::kPParity.offset; offset < mode1::kPParity.end(); ++offset) {
    Sector changed = good;
    changed[offset] ^= 0x01;
    // Only Q is computed again; redoing P would undo the change. In the checker's terms there are
    // 26 diagonals for each of 2 halves, 52 in all, with 43 bytes each; 86 and 88 are its steps of
    // 43 and 44 words in bytes.
    eccBlock(changed, 52, 43, 86, 88, mode1::kQParity.offset);
    EXPECT_NE(field(changed, mode1::kQParity), goodQ) << "P byte " << offset;
  }
}

// A header cannot tell a high minute from a lead-in, so reading back needs a dividing line. The
// cases pin it at minute 90: 89:59:74 is still a positive LBA, while 90:00:00 reads as -10 * 4500
// - 150.
TEST(Mode1Check, AddressReadsBackEveryLbaTheBuilderWrites) {
  for (int64_t lba :
       {int64_t{0}, int64_t{74}, int64_t{12345}, int64_t{204812}, int64_t{89 * 4500 + 4499 - 150},
        int64_t{-1}, int64_t{-150}, int64_t{-151}, int64_t{-10 * 4500 - 150}}) {
    const Sector sector = build(lba, {});
    EXPECT_EQ(addressedLba(std::span(sector).subspan<mode1::kHeader.offset, mode1::kHeader.size>()),
              lba);
  }
}

// A sector passes only when every field is what the rest of it gives.
TEST(Mode1Check, FindsEveryFieldThatDoesNotFit) {
  std::mt19937 random(6);
  const std::vector<uint8_t> userData = randomBytes(random, kUserDataSize);
  // Flipping this bit in the minute 0x02 or the frame 0x45 leaves valid BCD (0x06 and 0x41), so
  // only the codes can show those changes.
  const auto flip = [](size_t offset) { return [offset](Sector& s) { s[offset] ^= 0x04; }; };
  // A header the codes were then computed for: consistent codes, wrong header.
  const auto header = [](std::array<uint8_t, 4> bytes) {
    // The bytes are captured by value, since the returned function runs long after the parameter
    // is gone.
    return [bytes](Sector& s) {
      std::copy(bytes.begin(), bytes.end(), s.begin() + mode1::kHeader.offset);
      // This must come after the copy, as the codes cover the header.
      finishMode1Sector(s);
    };
  };
  const struct {
    const char* reason;
    int64_t lba;
    std::function<void(Sector&)> change;
    Mode1Check expected;
  } cases[] = {
      {"as built", 12345, [](Sector&) {}, Mode1Check::kConsistent},
      {"the first sector", 0, [](Sector&) {}, Mode1Check::kConsistent},
      {"a pregap sector", -150, [](Sector&) {}, Mode1Check::kConsistent},
      {"a lead-in sector", -151, [](Sector&) {}, Mode1Check::kConsistent},
      {"first sync byte", 12345, flip(0), Mode1Check::kNoSync},
      {"a middle sync byte", 12345, flip(6), Mode1Check::kNoSync},
      {"an audio frame of silence", 12345, [](Sector& s) { s.fill(0); }, Mode1Check::kNoSync},
      {"minute byte", 12345, flip(mode1::kHeader.offset), Mode1Check::kFailsItsCodes},
      {"frame byte", 12345, flip(mode1::kHeader.offset + 2), Mode1Check::kFailsItsCodes},
      {"mode byte", 12345, flip(mode1::kHeader.offset + 3), Mode1Check::kFailsItsCodes},
      {"user data", 12345, flip(mode1::kUserData.offset + 1000), Mode1Check::kFailsItsCodes},
      {"EDC", 12345, flip(mode1::kEdc.offset + 3), Mode1Check::kFailsItsCodes},
      {"zero field", 12345, flip(mode1::kIntermediate.offset + 4), Mode1Check::kFailsItsCodes},
      {"P parity", 12345, flip(mode1::kPParity.offset + 100), Mode1Check::kFailsItsCodes},
      {"Q parity", 12345, flip(mode1::kQParity.end() - 1), Mode1Check::kFailsItsCodes},
      {"mode 2 with its codes", 12345, header({0x02, 0x46, 0x45, 0x02}),
       Mode1Check::kFailsItsCodes},
      {"frame 0x0A, not BCD, with its codes", 12345, header({0x02, 0x46, 0x0A, 0x01}),
       Mode1Check::kFailsItsCodes},
  };
  for (const auto& c : cases) {
    Sector sector = build(c.lba, userData);
    c.change(sector);
    // No case has this LBA, so a match below means the check really wrote the address.
    int64_t addressed = -999999;
    EXPECT_EQ(checkMode1Sector(sector, addressed), c.expected) << c.reason;
    // For a sector that does not pass, nothing is required of the address.
    if (c.expected == Mode1Check::kConsistent) {
      EXPECT_EQ(addressed, c.lba) << c.reason;
    }
  }
}

// Independent of the builder: the fixture's plain sectors pass.
TEST(Mode1Check, PassesTheReferenceSectors) {
  std::mt19937 random(7);
  for (int i = 0; i < 50; ++i) {
    // These LBAs end at minute 66, below the minutes that read back as lead-in, so each address
    // must come back unchanged.
    const auto lba = static_cast<int64_t>(random() % 300'000);
    const Sector sector = reference(lba, randomBytes(random, kUserDataSize));
    int64_t addressed = -1;
    EXPECT_EQ(checkMode1Sector(sector, addressed), Mode1Check::kConsistent) << "LBA " << lba;
    EXPECT_EQ(addressed, lba);
  }
}

}  // namespace
}  // namespace patcher::sector
