// What the program tells of a track that is not the retail one, from the
// track's own bytes. The sectors come from the fixture's plain sector
// builder, which shares nothing with the program's codec.
#include "patcher/patch/dump_diagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "patcher/sector/sector_codec.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/sha256.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::patch {
namespace {

// Builds tracks in memory, damages them in known ways and checks the exact sentences that
// diagnoseTrack1 and diagnoseTrack2 return, and their order. header() describes a tiny retail disc
// and digestOf() supplies the hash and size the diagnosis is given, so each case supplies only the
// track's bytes. Two tables drive the parameterised tests. The remaining tests check how much of a
// track is read, what happens when reading fails, and the text made when the track is opened again
// from a file.
constexpr int64_t kSector = 2352;
// Track 1 therefore covers LBA 0 to 39, which keeps the LBAs and counts in the expected sentences
// easy to work out by hand.
constexpr int64_t kRetailSectors = 40;
// Has to stay above 352,800, the bytes of a 150-frame pregap, because some cases take that much
// away; here 47,200 bytes remain.
constexpr int64_t kRetailTrack2Bytes = 400'000;

// A track held in memory, handed out in reads of an odd size so that reads
// never line up with sectors.
class MemoryTrack : public fileops::TrackSource {
 public:
  // With the default of -1 no read fails. Otherwise reads fail once the position has reached
  // failAt.
  explicit MemoryTrack(std::string bytes, int64_t failAt = -1)
      : bytes_(std::move(bytes)), failAt_(failAt) {}
  Result<size_t> read(std::span<uint8_t> buffer) override {
    // Tested only before a read, so one that starts short of failAt may run past it. With failAt
    // at 47,040 and full reads of 1000 bytes, the read at 47,000 succeeds and the one at 48,000
    // fails.
    if (failAt_ >= 0 && static_cast<int64_t>(position_) >= failAt_) {
      return Status::error("read track: disc unreadable", ErrorKind::kInputOutput);
    }
    // position_ never passes the end, so the subtraction cannot wrap; at the end n is 0, which
    // tells the reader that the track is over.
    const size_t n = std::min({buffer.size(), size_t{1000}, bytes_.size() - position_});
    std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(position_), n, buffer.begin());
    position_ += n;
    bytesRead_ += n;
    return n;
  }
  // Fails so that a diagnosis that starts to jump about in the track shows up as a failed test.
  Status readAt(std::span<uint8_t>, int64_t) override {
    return Status::error("the diagnosis reads in order only");
  }
  size_t bytesRead() const { return bytesRead_; }

 private:
  std::string bytes_;
  int64_t failAt_;
  size_t position_ = 0;
  size_t bytesRead_ = 0;
};

// The seed chooses the disc: the same LBA with another seed is a good sector with other contents.
// Negative addresses are built by the program's own codec instead.
std::string sectorAt(int64_t lba, uint64_t seed = 1) {
  if (lba >= 0) return fixture::syntheticSector(seed, lba);
  // Before the track: the fixture's builder starts at LBA 0.
  std::array<uint8_t, sector::kRawSectorSize> built;
  sector::buildMode1Sector(lba, {}, built);
  return {built.begin(), built.end()};
}

// Sectors `from` up to `to` (LBAs), each at its own address.
std::string sectors(int64_t from, int64_t to, uint64_t seed = 1) {
  std::string out;
  for (int64_t lba = from; lba < to; ++lba) out += sectorAt(lba, seed);
  return out;
}

std::string retailTrack1() { return sectors(0, kRetailSectors); }

std::string silence(int64_t frames) {
  return std::string(static_cast<size_t>(frames * kSector), '\0');
}

// lba counts sectors from the start of the string, whatever address they carry: after 150 silent
// sectors, place 162 holds the sector addressed 12. The track is taken by value, so the caller's
// bytes stay as they were.
std::string flipBit(std::string track, int64_t lba, int64_t byteInSector) {
  track[static_cast<size_t>(lba * kSector + byteInSector)] ^= 0x08;
  return track;
}

// Arbitrary bytes, not valid sectors, so nothing but the size and SHA-256 in the header can
// identify it as the patched track.
const std::string kPatchedTrack1 = fixture::arbitraryBytes(45 * kSector, 99);

// The Track 1 sizes and digests are worked out from the same bytes the cases use, so a change to
// the builders or to kRetailSectors carries over to the header.
PatchHeader header() {
  PatchHeader h;
  h.OrigTrack1Bytes = kRetailSectors * kSector;
  h.OrigTrack1SHA256 = fixture::sha256Hex(retailTrack1());
  h.OrigTrack2Bytes = kRetailTrack2Bytes;
  h.OrigTrack2SHA256 = std::string(64, '0');
  h.TargetTrack1Bytes = static_cast<int64_t>(kPatchedTrack1.size());
  h.TargetTrack1SHA256 = fixture::sha256Hex(kPatchedTrack1);
  return h;
}

fileops::FileDigest digestOf(const std::string& bytes) {
  return {fixture::sha256Hex(bytes), static_cast<int64_t>(bytes.size())};
}

std::string s(int64_t n) { return std::to_string(n); }

// This string and those below must stay above the case tables. Globals of one file are initialised
// in order of definition, and the tables copy these strings and call startsEarly() and its like
// while being initialised; a string defined later would not be constructed yet.
const std::string kRedump =
    "dump the disc again, each track in its own file as in verified dump sets";
std::string misreadOne(int64_t lba) {
  return "1 sector does not match its own error-correction codes (at LBA " + s(lba) +
         "): the drive misread it; clean the disc and dump it again, or use another drive";
}
// The bad sectors need not be neighbours: damage at LBA 3, 9 and 20 is reported as 3 sectors,
// first 3, last 20.
std::string misread(int64_t n, int64_t first, int64_t last) {
  return s(n) + " sectors do not match their own error-correction codes (first at LBA " + s(first) +
         ", last at LBA " + s(last) +
         "): the drive misread them; clean the disc and dump it again, or use another drive";
}
// first and last are places in the file, not the addresses found there. With sector 24 written
// twice, place 25 holds address 24 and so on up to place 39, which holds 38: 15 sectors, 25 to 39.
std::string misplaced(int64_t n, int64_t first, int64_t last) {
  return "Sectors in the wrong place: " + s(n) + " (first at LBA " + s(first) + ", last at LBA " +
         s(last) +
         "), their addresses belong elsewhere on the disc, so sectors were left out or written "
         "twice while dumping; dump the disc again";
}
// Takes the count as a positive number and prints the address negated: 150 sectors early means a
// first sector at LBA -150.
std::string startsEarly(int64_t n) {
  return "Track 1 starts " + s(n) + " sectors early (its first sector is LBA " + s(-n) +
         "): the track was cut at the wrong place, with a pregap included; " + kRedump;
}
// A shifted track is judged by its addresses, not its length: LBA 2 to 39 is two sectors shorter
// than retail, yet it ends in the right place, so endsEarly is not expected as well.
std::string startsLate(int64_t n) {
  return "Track 1 starts " + s(n) + " sectors late (its first sector is LBA " + s(n) +
         "): the track was cut at the wrong place, with its first sectors left out; " + kRedump;
}
std::string endsLate(int64_t n) {
  return "Track 1 goes on " + s(n) +
         " sectors past the retail track's end: the track was cut at the wrong place, with "
         "sectors of the next track included (such as its pregap); " +
         kRedump;
}
std::string endsEarly(int64_t n) {
  return "Track 1 ends " + s(n) +
         " sectors before the retail track's end: the file was cut short, or the track cut at the "
         "wrong place; copy the file again, or dump the disc again";
}
// Counts only the bytes after the last whole sector. A track of 39 sectors and 1000 bytes gets
// this with 1000, after endsEarly(1) for the sector that is not whole.
std::string partialSector(int64_t n) {
  return "Track 1 ends in " + s(n) +
         " bytes that are not a whole sector: the file was cut short or has bytes added; copy the "
         "file again, or dump the disc again";
}
// Also the answer for an empty track and for one shorter than a sector, since neither holds a
// sector that could begin with the pattern.
const std::string kNotRaw =
    "No sector of Track 1 begins with the CD sync pattern: the file is not raw 2352-byte sectors "
    "(for example a 2048-byte ISO image renamed); dump the disc again as raw sectors (BIN/CUE), or "
    "give an ISO image under its own name (.iso) beside its audio track";
// Differs from kNotRaw in that the sync patterns are there, but no sector agrees with its own
// contents.
const std::string kNoneConsistent =
    "Not one sector of Track 1 matches its own address and error-correction codes: it is not plain "
    "Mode 1 sectors (a scrambled dump, or a disc of another format); dump the disc again as raw "
    "2352-byte sectors (BIN/CUE)";
const std::string kGoodDumpOfAnother =
    "Every sector of Track 1 matches its own address and error-correction codes: it is a good "
    "dump, but of another disc, region or revision, or it was changed (converted or patched); use "
    "a dump of the retail Japanese disc as it came";
const std::string kAlreadyPatched =
    "This is already the patched disc (Track 1 has the size and SHA-256 the patch builds): play it "
    "as it is, or give the retail Japanese disc to build it again";

// In a raw sector 12 sync bytes and a 4-byte header come before the 2048 bytes of user data, hence
// the offset of 16. An incomplete sector at the end is dropped.
std::string isoOf(const std::string& raw) {
  std::string iso;
  for (size_t at = 0; at + kSector <= raw.size(); at += kSector) iso += raw.substr(at + 16, 2048);
  return iso;
}

// change must leave the sector 2352 bytes long, because the result is put back in place and a
// different length would shift all the sectors after it. Bytes after the last whole sector are
// kept unchanged.
std::string withEverySector(std::string track, const std::function<void(std::string&)>& change) {
  for (size_t at = 0; at + kSector <= track.size(); at += kSector) {
    std::string one = track.substr(at, kSector);
    change(one);
    track.replace(at, kSector, one);
  }
  return track;
}

struct Track1Case {
  const char* reason;
  // A function, so that the track is built when its test runs and not while the program's globals
  // are being initialised.
  std::function<std::string()> track;
  // Every finding in the order it must be returned; the test compares whole lists, so an extra
  // sentence fails too.
  std::vector<std::string> expected;
};

// Some rows settle which finding wins. A zeroed sector inside the track counts as misread, while
// 150 silent sectors in front count as a pregap and not as 150 misreads. In the row that is both
// misread and shifted, the damaged sector is named by its disc address, 12, not by its place in
// the file, 162.
const Track1Case kTrack1Cases[] = {
    {"one bit flipped in a sector's user data",
     [] { return flipBit(retailTrack1(), 7, 100); },
     {misreadOne(7)}},
    {"one bit flipped in the first sector's header",
     [] { return flipBit(retailTrack1(), 0, 14); },
     {misreadOne(0)}},
    {"one bit flipped in the last sector's Q parity",
     [] { return flipBit(retailTrack1(), kRetailSectors - 1, 2351); },
     {misreadOne(39)}},
    {"bits flipped in three sectors",
     [] { return flipBit(flipBit(flipBit(retailTrack1(), 3, 0), 9, 2070), 20, 2200); },
     {misread(3, 3, 20)}},
    {"an unreadable sector written as zeros",
     [] { return retailTrack1().replace(5 * kSector, kSector, silence(1)); },
     {misreadOne(5)}},
    {"a sector written twice, the last one left out",
     [] { return sectors(0, 25) + sectorAt(24) + sectors(25, kRetailSectors - 1); },
     {misplaced(15, 25, 39)}},
    {"Track 1's own pregap included",
     [] { return sectors(-150, kRetailSectors); },
     {startsEarly(150)}},
    {"a silent pregap included", [] { return silence(150) + retailTrack1(); }, {startsEarly(150)}},
    {"its first sectors left out", [] { return sectors(2, kRetailSectors); }, {startsLate(2)}},
    {"Track 2's pregap at its end", [] { return retailTrack1() + silence(150); }, {endsLate(150)}},
    {"cut short", [] { return sectors(0, 30); }, {endsEarly(10)}},
    {"bytes added", [] { return retailTrack1() + "ab"; }, {partialSector(2)}},
    {"cut short inside a sector",
     [] { return retailTrack1().substr(0, 39 * kSector + 1000); },
     {endsEarly(1), partialSector(1000)}},
    {"misread and shifted",
     [] { return flipBit(silence(150) + retailTrack1(), 150 + 12, 500); },
     {misreadOne(12), startsEarly(150)}},
    {"a 2048-byte image renamed", [] { return isoOf(retailTrack1()); }, {kNotRaw}},
    {"arbitrary bytes", [] { return fixture::arbitraryBytes(40 * kSector, 5); }, {kNotRaw}},
    {"shorter than one sector", [] { return std::string(100, 'x'); }, {kNotRaw}},
    {"empty", [] { return std::string(); }, {kNotRaw}},
    {"sectors of another mode",
     [] {
       return withEverySector(retailTrack1(), [](std::string& one) {
         // Byte 15 is the mode byte, the last of the header. The sync pattern in bytes 0 to 11 is
         // not touched here, so the track is expected to get past kNotRaw and end at
         // kNoneConsistent.
         one[15] = 2;
         std::array<uint8_t, sector::kRawSectorSize> raw;
         std::copy(one.begin(), one.end(), raw.begin());
         sector::finishMode1Sector(raw);
         one.assign(raw.begin(), raw.end());
       });
     },
     {kNoneConsistent}},
    {"another disc, every sector good",
     [] { return sectors(0, kRetailSectors, 2); },
     {kGoodDumpOfAnother}},
    {"the patched image", [] { return kPatchedTrack1; }, {kAlreadyPatched}},
};

class Track1Diagnosis : public ::testing::TestWithParam<Track1Case> {};

// The diagnosis is given the digest and does not have to hash the track, so both must come from
// the same bytes; they are built once and used for the two.
TEST_P(Track1Diagnosis, SaysWhatIsWrong) {
  const Track1Case& c = GetParam();
  const std::string bytes = c.track();
  MemoryTrack track(bytes);
  Result<DumpFindings> found = diagnoseTrack1(track, digestOf(bytes), header());
  ASSERT_TRUE(found.ok()) << found.status().message();
  EXPECT_EQ(*found, c.expected) << c.reason;
}

// Test names may hold only letters, digits and underscores, so the cases are named by index; the
// readable reason is printed when a comparison fails.
INSTANTIATE_TEST_SUITE_P(Cases, Track1Diagnosis, ::testing::ValuesIn(kTrack1Cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The digest passed in is enough to recognise the patched track, so not one byte may be asked of
// the source.
TEST(Track1DiagnosisReading, ThePatchedImageIsToldWithoutReadingIt) {
  MemoryTrack track(kPatchedTrack1);
  Result<DumpFindings> found = diagnoseTrack1(track, digestOf(kPatchedTrack1), header());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(track.bytesRead(), 0u);
}

// Half of the 40 sectors can be read before the failure. The source's own error must come back,
// not findings drawn from the part already seen.
TEST(Track1DiagnosisReading, AReadErrorIsReturned) {
  MemoryTrack track(retailTrack1(), 20 * kSector);
  Result<DumpFindings> found = diagnoseTrack1(track, digestOf("x"), header());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.status().message(), "read track: disc unreadable");
}

// Prints two upper-case digits, so 0 gives 0x00 and 255 gives 0xFF; with the closing null that
// takes 5 of the 8 bytes.
std::string notRead(int byte) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return "Track 2 holds the same byte (" + std::string(hex) +
         ") throughout: the audio was not read; dump the disc again with a drive and program that "
         "read audio tracks";
}
// 150 frames of 2352 bytes are 352,800 bytes, the one shortfall these cases expect to be
// explained; the same figure in excess gives kPregapAdded.
const std::string kPregapLeftOut =
    "Track 2 is 150 frames (352,800 bytes) short of the retail track: its pregap was left out (some "
    "programs put it at the end of Track 1); dump the disc again with the pregap at the start of "
    "Track 2, as in verified dump sets";
const std::string kPregapAdded =
    "Track 2 is 150 frames (352,800 bytes) longer than the retail track: a pregap was included "
    "that the retail track does not have; dump the disc again with the pregap only at the start "
    "of Track 2, as in verified dump sets";

struct Track2Case {
  const char* reason;
  std::string track;
  std::vector<std::string> expected;
};

std::string same(size_t count, char byte) { return std::string(count, byte); }
std::string audio(size_t count) { return fixture::arbitraryBytes(count, 7); }

// The two findings are independent and can come together, the silent one first. A single differing
// byte, even the very last of 3,000,001, rules out the first finding. A length that is off by
// anything but the pregap, such as one byte more, yields nothing, and neither does an empty track.
const Track2Case kTrack2Cases[] = {
    {"silent", same(kRetailTrack2Bytes, '\0'), {notRead(0)}},
    {"all one value", same(kRetailTrack2Bytes, '\xFF'), {notRead(0xFF)}},
    {"all one value over several reads", same(3'000'000, 'U'), {notRead(0x55)}},
    {"one value but the last byte", same(3'000'000, 'U') + "V", {}},
    {"one value but the first byte", "V" + same(3'000'000, 'U'), {}},
    {"pregap left out", audio(kRetailTrack2Bytes - 352'800), {kPregapLeftOut}},
    {"a pregap added", audio(kRetailTrack2Bytes + 352'800), {kPregapAdded}},
    {"silent and the pregap left out",
     same(kRetailTrack2Bytes - 352'800, '\0'),
     {notRead(0), kPregapLeftOut}},
    {"one byte more", audio(kRetailTrack2Bytes + 1), {}},
    {"other audio of the retail size", audio(kRetailTrack2Bytes), {}},
    {"empty", "", {}},
};

class Track2Diagnosis : public ::testing::TestWithParam<Track2Case> {};

TEST_P(Track2Diagnosis, SaysWhatIsWrong) {
  const Track2Case& c = GetParam();
  MemoryTrack track(c.track);
  Result<DumpFindings> found = diagnoseTrack2(track, digestOf(c.track), header());
  ASSERT_TRUE(found.ok()) << found.status().message();
  EXPECT_EQ(*found, c.expected) << c.reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, Track2Diagnosis, ::testing::ValuesIn(kTrack2Cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The second byte already differs from the first. The limit of 1 MiB leaves room for filling one
// large buffer before comparing, yet is far below the 3,000,002 bytes that a full pass would read.
TEST(Track2DiagnosisReading, StopsAtTheFirstByteThatDiffers) {
  MemoryTrack track("ab" + audio(3'000'000));
  Result<DumpFindings> found = diagnoseTrack2(track, digestOf("ab"), header());
  ASSERT_TRUE(found.ok());
  EXPECT_LE(track.bytesRead(), size_t{1} << 20);
}

// The bytes before the failure are all zero, so this also makes sure that a track read only in
// part is not reported as holding one value throughout.
TEST(Track2DiagnosisReading, AReadErrorIsReturned) {
  MemoryTrack track(same(kRetailTrack2Bytes, '\0'), 1000);
  Result<DumpFindings> found = diagnoseTrack2(track, digestOf("x"), header());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.status().message(), "read track: disc unreadable");
}

// The text a mismatch message gets: the track opened again from its file.
TEST(MismatchFindings, FollowTheMessageLineByLine) {
  const test_support::TempDir dir;
  fileops::TrackOpener tracks;
  const std::string track1 = dir.file("Track 1.bin");
  const std::string track2 = dir.file("Track 2.bin");
  const std::string misreadTrack = flipBit(silence(150) + retailTrack1(), 150 + 12, 500);
  test_support::writeFile(track1, misreadTrack);
  test_support::writeFile(track2, same(kRetailTrack2Bytes - 352'800, '\0'));
  // Each finding is preceded by a line break, so the text can be appended to a message as it is,
  // and no findings give an empty string.
  EXPECT_EQ(track1MismatchFindings(fileops::TrackLocation::wholeFile(track1),
                                   digestOf(misreadTrack), header(), tracks),
            "\n" + misreadOne(12) + "\n" + startsEarly(150));
  EXPECT_EQ(
      track2MismatchFindings(fileops::TrackLocation::wholeFile(track2),
                             digestOf(same(kRetailTrack2Bytes - 352'800, '\0')), header(), tracks),
      "\n" + notRead(0) + "\n" + kPregapLeftOut);
  // Track 1's file given as Track 2: 190 sectors are 446,880 bytes, which is 46,880 more than
  // retail and so no pregap's worth, and the bytes vary, so there is nothing to tell.
  EXPECT_EQ(track2MismatchFindings(fileops::TrackLocation::wholeFile(track1),
                                   digestOf(misreadTrack), header(), tracks),
            "");
}

// dir.file() only gives a path and nothing is written there, so opening the track fails. These
// functions return plain text with no status, and an empty string leaves the mismatch message
// without additions.
TEST(MismatchFindings, AreNoneWhenTheTrackCannotBeReadAgain) {
  const test_support::TempDir dir;
  fileops::TrackOpener tracks;
  const std::string gone = dir.file("Track 1.bin");
  EXPECT_EQ(track1MismatchFindings(fileops::TrackLocation::wholeFile(gone),
                                   digestOf(retailTrack1()), header(), tracks),
            "");
  EXPECT_EQ(track2MismatchFindings(fileops::TrackLocation::wholeFile(gone), digestOf("x"), header(),
                                   tracks),
            "");
}

}  // namespace
}  // namespace patcher::patch
