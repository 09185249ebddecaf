// mkpatch's verifier on patches written by the fixture's own writer, each
// held against a modified track built with the fixture's reference sectors:
// it must accept exactly the track the applier would write (a later list's
// sector replacing an earlier one's, deltas on their bases, a grown track)
// and name what differs otherwise.
#include "mkpatch/patch_verifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/mkpatch/test_disc.h"
#include "tools/fixture/patch_writer.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/sha256.h"
#include "tools/fixture/synthetic_disc.h"

namespace mkpatch::test_support {
namespace {

using patcher::patch::PatchHeader;
using patcher::test_support::writeFile;

// LBAs 0 to 11, or 28224 bytes; sector 12 is the first past the end.
constexpr int64_t kSectors = 12;

std::string block(uint64_t seed) { return fixture::arbitraryBytes(kUserBytes, seed); }
// Serves for deltas in the direction the applier uses: stream block XOR base block gives the user
// data. b must be at least as long as a, whose length sets the loop.
std::string xorOf(const std::string& a, const std::string& b) {
  std::string out = a;
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}
std::string sha256Of(const std::string& bytes) {
  fixture::Sha256 digest;
  digest.update(bytes);
  return digest.hexDigest();
}

// One case's patch and the modified track it is verified against, both
// starting from the original: no lists, target size and SHA-256 the modified
// track's unless the case sets them.
struct CaseFiles {
  // Held by reference, so the disc must outlive the case. It supplies the base data, which
  // putUserData() cannot disturb because that writes to modified.
  const TestDisc& disc;
  fixture::PatchDescription patch;
  std::string modified;
  // Changes to the compressed streams (their sizes in the metadata follow)
  // and then to the whole patch file.
  std::function<void(fixture::StoredStreams&)> editStored = {};
  std::function<void(std::string&)> editFile = {};

  // Grows the track with zeros when the sector lies past its end, as the applier's grown track has
  // zeros where no list writes.
  void put(int64_t lba, const std::string& sector) {
    const size_t at = static_cast<size_t>(lba * kSectorBytes);
    if (modified.size() < at + kSectorBytes) modified.resize(at + kSectorBytes, '\0');
    modified.replace(at, kSectorBytes, sector);
  }
  void putUserData(int64_t lba, const std::string& userData) {
    put(lba, fixture::referenceMode1Sector(lba, userData));
  }
};

// The error is compared in full, so a case passes only when verification stops for the expected
// reason.
struct VerifierCase {
  const char* name;
  std::function<void(CaseFiles&)> arrange;
  std::string error;  // empty: verified
};

// Built when the test runs: some texts need the fixture's disc and digest.
std::vector<VerifierCase> cases() {
  return {
      {"nothing changed", [](CaseFiles&) {}, ""},
      {"other_runs replaces an earlier changed sector of the same LBA",
       [](CaseFiles& s) {
         // Both lists write sector 2, and other_runs is applied after changed_lbas. The track must
         // therefore hold block(2); the changed block is still present in its stream but is
         // overwritten.
         s.patch.changedLbas = {2};
         s.patch.streams[fixture::kChangedStream] = block(1);
         s.patch.otherRuns = {{2, 1}};
         s.patch.streams[fixture::kAppendedStream] = block(2);
         s.putUserData(2, block(2));
       },
       ""},
      {"the earlier writer's sector is not the track's",
       [](CaseFiles& s) {
         // The same patch as in the case above, held against a track with block(1). A verifier
         // that stopped at the first list naming the sector would wrongly accept it.
         s.patch.changedLbas = {2};
         s.patch.streams[fixture::kChangedStream] = block(1);
         s.patch.otherRuns = {{2, 1}};
         s.patch.streams[fixture::kAppendedStream] = block(2);
         s.putUserData(2, block(1));
       },
       "verification failed: sector 2 of the patched track differs from the modified Track 1"},
      {"a raw sector replaces a changed one, bytes as they are",
       [](CaseFiles& s) {
         s.patch.changedLbas = {3};
         s.patch.streams[fixture::kChangedStream] = block(1);
         s.patch.rawOverrideLbas = {3};
         s.patch.streams[fixture::kRawStream] = fixture::arbitraryBytes(kSectorBytes, 5);
         s.put(3, fixture::arbitraryBytes(kSectorBytes, 5));
       },
       ""},
      {"a delta run restarts its base",
       [](CaseFiles& s) {
         // The stream runs on across both runs while the base starts over. Sectors 8 and 9 take
         // blocks 1 and 2 with base sectors 5 and 6; sector 1 takes block 3 with base sector 5
         // again.
         s.patch.bases = {{"chr", {5, 2}}};
         s.patch.chrFiles = {{8, 2}, {1, 1}};
         s.patch.streams[fixture::kChrStream] = block(1) + block(2) + block(3);
         s.putUserData(8, xorOf(block(1), s.disc.userDataOf(5)));
         s.putUserData(9, xorOf(block(2), s.disc.userDataOf(6)));
         s.putUserData(1, xorOf(block(3), s.disc.userDataOf(5)));
       },
       ""},
      {"a track grown by an appended run, zeros in between",
       [](CaseFiles& s) {
         // Sector 13 is written and 12 is left zero, so the target becomes 14 sectors, or 32928
         // bytes.
         s.patch.otherRuns = {{kSectors + 1, 1}};
         s.patch.streams[fixture::kAppendedStream] = block(4);
         s.putUserData(kSectors + 1, block(4));
       },
       ""},
      {"a negative LBA",
       [](CaseFiles& s) {
         s.patch.changedLbas = {-1};
         s.patch.streams[fixture::kChangedStream] = block(1);
       },
       "verification failed: sector -1 lies outside the target track of " +
           std::to_string(kSectors * kSectorBytes) + " bytes"},
      {"a list its stream cannot fill (the applier's own check)",
       [](CaseFiles& s) {
         // Two LBAs need 4096 bytes and the stream decodes to 2048. The track is left alone
         // because this check comes before any sector is compared.
         s.patch.changedLbas = {2, 3};
         s.patch.streams[fixture::kChangedStream] = block(1);
       },
       "verification failed: changed_lbas needs 2 blocks of 2048 bytes, but stream 0 holds only "
       "2048 bytes"},
      {"a modified track of another size",
       [](CaseFiles& s) {
         // Set here so that the test does not fill it in from the enlarged track: the patch
         // promises 28224 bytes and the track has 30576.
         s.patch.targetTrack1Bytes = kSectors * kSectorBytes;
         s.modified += std::string(kSectorBytes, '\0');
       },
       "verification failed: the modified Track 1 has " +
           std::to_string((kSectors + 1) * kSectorBytes) + " bytes, the patch's target " +
           std::to_string(kSectors * kSectorBytes)},
      // The streams are decoded a chunk at a time as the sectors need them;
      // the verdicts are the applier's, which decodes each stream whole.
      {"stream bytes past what the lists use",
       [](CaseFiles& s) {
         // The list uses the first 2048 bytes only; the second block is surplus and must not make
         // the patch fail.
         s.patch.changedLbas = {2};
         s.patch.streams[fixture::kChangedStream] = block(1) + block(7);
         s.putUserData(2, block(1));
       },
       ""},
      {"blocks read out of stream order (the stream decoded again from its start)",
       [](CaseFiles& s) {
         // Blocks belong to LBAs in list order: 9 gets the first, 2 the second, 5 the third.
         // Walking the track upwards asks for the second, the third and then the first, which
         // means going back in the stream.
         s.patch.changedLbas = {9, 2, 5};
         s.patch.streams[fixture::kChangedStream] = block(1) + block(2) + block(3);
         s.putUserData(9, block(1));
         s.putUserData(2, block(2));
         s.putUserData(5, block(3));
       },
       ""},
      {"a fault in a stream's index, after every block the lists use",
       [](CaseFiles& s) {
         s.patch.changedLbas = {2};
         s.patch.streams[fixture::kChangedStream] = block(1);
         s.putUserData(2, block(1));
         s.editStored = [](fixture::StoredStreams& stored) {
           std::string& stream = stored[fixture::kChangedStream];
           // An .xz stream ends with a 12-byte footer, and the index's CRC-32 stands right before
           // it, so this flips a bit in the last byte of that checksum. The data still decodes,
           // which means the verifier has to read on to the end of the stream to notice.
           stream[stream.size() - 12 - 1] ^= 1;  // the index's CRC-32
         };
       },
       "verification failed: cannot decompress stream 0: xz: wrong checksum for index"},
      {"a fault in a stream's data",
       [](CaseFiles& s) {
         s.patch.wFiles = {{4, 1}};
         s.patch.bases = {{"w", {6, 1}}};
         s.patch.streams[fixture::kWStream] = block(1);
         s.putUserData(4, xorOf(block(1), s.disc.userDataOf(6)));
         s.editStored = [](fixture::StoredStreams& stored) {
           std::string& stream = stored[fixture::kWStream];
           // The middle of the stream falls in the compressed block, since 2048 arbitrary bytes
           // hardly shrink and the framing around them is small.
           stream[stream.size() / 2] ^= 0x10;
         };
       },
       "verification failed: cannot decompress stream 3: xz: checksum error for block"},
      {"a patch file that ends inside stream 4",
       [](CaseFiles& s) {
         s.patch.otherRuns = {{3, 1}};
         s.patch.streams[fixture::kAppendedStream] = block(2);
         s.putUserData(3, block(2));
         // Cuts the finished file, so the metadata still states the stream's full length and the
         // read runs out of bytes.
         s.editFile = [](std::string& file) { file.resize(file.size() - 20); };
       },
       "verification failed: cannot read stream 4: unexpected EOF"},
      {"a base past the original's end",
       [](CaseFiles& s) {
         // Covers sectors 11 and 12, of which 12 does not exist. No delta run uses the base, yet
         // the patch must be refused.
         s.patch.bases = {{"prg", {kSectors - 1, 2}}};
       },
       "verification failed: EOF"},
      {"a patch that promises another SHA-256",
       [](CaseFiles& s) { s.patch.targetTrack1Sha256 = std::string(64, '0'); },
       "verification failed: the patched track's SHA-256 " +
           sha256Of(TestDisc(kSectors).original()) + " differs from the patch's " +
           std::string(64, '0')},
  };
}

// Each case arranges its patch and track, then the defaults are filled in, the streams compressed,
// the metadata written and the file assembled. The two edit hooks come in between, so a case can
// damage the streams or the finished file.
TEST(PatchVerifier, Table) {
  const TestDisc disc(kSectors);
  for (const VerifierCase& c : cases()) {
    SCOPED_TRACE(c.name);
    patcher::test_support::TempDir dir;
    CaseFiles setup{disc, {}, disc.original()};
    c.arrange(setup);
    fixture::PatchDescription& patch = setup.patch;
    // Zero means the case set no size. This and the digest must wait until arrange() has run,
    // because they describe the edited track.
    if (patch.targetTrack1Bytes == 0) {
      patch.targetTrack1Bytes = static_cast<int64_t>(setup.modified.size());
    }
    if (patch.targetTrack1Sha256.empty()) patch.targetTrack1Sha256 = sha256Of(setup.modified);
    const std::string patchPath = dir.file("p.imgpatch"), original = dir.file("original.bin"),
                      modified = dir.file("modified.bin");
    fixture::StoredStreams stored = fixture::compressStreams(patch);
    // Before metadataJson(), so the sizes in the metadata are those of the edited streams and the
    // damage is met in decoding.
    if (setup.editStored) setup.editStored(stored);
    std::string patchFile =
        fixture::assemblePatch(fixture::metadataJson(patch, stored), stored, patch.trailer);
    if (setup.editFile) setup.editFile(patchFile);
    writeFile(patchPath, patchFile);
    writeFile(original, disc.original());
    writeFile(modified, setup.modified);
    PatchHeader expected;  // what the writer meant: here, what the file says
    {
      // Taking the header from the file itself makes the metadata comparison pass, so each case
      // reaches the check it is about. The block ends the opened patch's life before verifyPatch()
      // reads the file.
      patcher::Result<patcher::patch::OpenPatch> opened = patcher::patch::openPatch(patchPath);
      ASSERT_TRUE(opened.ok()) << opened.status().message();
      expected = opened->header;
    }

    const patcher::Status s = verifyPatch(patchPath, expected, original, modified);
    EXPECT_EQ(s.ok() ? "" : s.message(), c.error);
  }
}

// The patch has no lists and one file serves as both original and modified track, so size, digest
// and contents all agree. The default-made header is the only thing that differs, and the error
// can come from nothing else.
TEST(PatchVerifier, MetadataMustReadBackAsWritten) {
  const TestDisc disc(kSectors);
  patcher::test_support::TempDir dir;
  fixture::PatchDescription patch;
  patch.targetTrack1Bytes = static_cast<int64_t>(disc.original().size());
  patch.targetTrack1Sha256 = sha256Of(disc.original());
  writeFile(dir.file("p.imgpatch"), fixture::writePatch(patch));
  writeFile(dir.file("t.bin"), disc.original());
  PatchHeader expected;  // what the writer meant: not what the file says
  const patcher::Status s =
      verifyPatch(dir.file("p.imgpatch"), expected, dir.file("t.bin"), dir.file("t.bin"));
  EXPECT_EQ(s.message(),
            "verification failed: the metadata read back differs from the metadata written");
}

}  // namespace
}  // namespace mkpatch::test_support
