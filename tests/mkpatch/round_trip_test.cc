// mkpatch on small synthetic discs, each patch applied with patcher's own
// pipeline and the result compared byte for byte with the modified track.
// The lists the patch chose are checked where the case is about them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mkpatch/make_patch.h"
#include "patcher/patch/patch_format.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/file.h"
#include "patcher/platform/paths.h"
#include "tests/mkpatch/test_disc.h"
#include "tests/support/fault_injecting_file_system.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/synthetic_disc.h"

namespace mkpatch::test_support {
namespace {

using patcher::patch::PatchHeader;
using patcher::patch::SectorRun;
using Runs = std::vector<SectorRun>;
using Lbas = std::vector<int64_t>;

// The original track covers LBAs 0 to 59, so 60 is the first sector past its end. The cases below
// write 60, 61 and so on as plain numbers; change this constant and their edits and expected runs
// no longer fit.
constexpr int64_t kSectors = 60;

// The lists a patch carries, for comparison in one piece.
struct Lists {
  // The order of the members matters: the table's expected values and listsOf() both fill this
  // struct by position, as changed, prg, chr, w, other, raw.
  Lbas changed;
  Runs prg, chr, w, other;
  Lbas raw;
  bool operator==(const Lists&) const = default;
};

std::string describe(const Runs& runs) {
  std::string text = "[";
  for (const SectorRun& run : runs) {
    text += '[';
    text += std::to_string(run.First);
    text += ',';
    text += std::to_string(run.Count);
    text += ']';
  }
  text += ']';
  return text;
}
std::string describe(const Lbas& lbas) {
  std::string text = "[";
  for (int64_t lba : lbas) {
    text += std::to_string(lba);
    text += ' ';
  }
  text += ']';
  return text;
}
// GoogleTest finds this by argument-dependent lookup when a comparison of Lists fails. Without it
// the message would show the struct's raw bytes instead of the LBAs and runs.
void PrintTo(const Lists& lists, std::ostream* out) {
  *out << "changed " << describe(lists.changed) << " prg " << describe(lists.prg) << " chr "
       << describe(lists.chr) << " w " << describe(lists.w) << " other " << describe(lists.other)
       << " raw " << describe(lists.raw);
}

// Spells out consecutive LBAs, since the changed list names sectors one by one where the other
// kinds use runs: range(40, 6) gives 40 to 45.
Lbas range(int64_t first, int64_t count) {
  Lbas lbas;
  for (int64_t i = 0; i < count; ++i) lbas.push_back(first + i);
  return lbas;
}

// Fills all 2352 bytes, sync and header included, so the result has no Mode 1 structure to rebuild
// from user data. The same seed gives the same sector.
std::string arbitrarySector(uint64_t seed) { return fixture::arbitraryBytes(kSectorBytes, seed); }

// A base is a name with a first LBA and a sector count in the original track. The edit runs on a
// disc whose modified track still equals the original, and expected is what the patch must then
// list.
struct RoundTripCase {
  const char* name;
  std::vector<BaseOption> bases;
  std::function<void(TestDisc&)> edit;
  Lists expected;
};

const RoundTripCase kCases[] = {
    {"nothing changed: every list and stream empty", {}, [](TestDisc&) {}, {}},
    {"every class of sector inside and past the original",
     {},
     [](TestDisc& d) {
       d.setUserData(5, d.newUserData(1));  // new user data: changed
       d.setRaw(6, arbitrarySector(2));     // no Mode 1 layout (as Mode 2): raw
       // A valid sector for its own LBA with one bit flipped at offset 2300, inside the Q parity
       // (bytes 2248 to 2351). Rebuilding from user data would restore the correct parity and lose
       // the flip, so the sector has to be carried raw.
       std::string damaged = fixture::referenceMode1Sector(7, d.newUserData(3));
       damaged[2300] ^= 0x40;  // Q parity
       d.setRaw(7, damaged);
       // The sector is well formed, but its header holds the address of 9 while it sits at 8. A
       // rebuild for 8 would write another header, so this one is raw too.
       d.setRaw(8, fixture::referenceMode1Sector(9, d.newUserData(4)));  // another address
       d.setUserData(9, d.userDataOf(9));    // rebuilt exactly as it was: nothing
       d.setUserData(60, d.newUserData(5));  // past the end: an appended run
       d.setUserData(61, d.newUserData(6));
       d.setRaw(63, arbitrarySector(7));  // 62 stays zeros: nothing
     },
     {{5}, {}, {}, {}, {{60, 2}}, {6, 7, 8, 63}}},
    {"an edited copy of a base: one delta run",
     {{"prg", {11, 6}}},
     [](TestDisc& d) {
       // Sector 40 is an edit of 11, and so on up to 45 from 16, with at most 12 bytes differing
       // in each. The seed k gives each sector its own edits.
       for (int64_t k = 0; k < 6; ++k) d.setUserData(40 + k, d.edited(d.userDataOf(11 + k), 12, k));
     },
     {{}, {{40, 6}}, {}, {}, {}, {}}},
    {"an exact copy of a base: all-zero deltas",
     {{"chr", {10, 5}}},
     [](TestDisc& d) {
       // Only the user data is copied; setUserData() builds the header for the new LBA. The
       // sectors still differ from what the original holds at 30 to 34, so they must be listed
       // even though their deltas are zero.
       for (int64_t k = 0; k < 5; ++k) d.setUserData(30 + k, d.userDataOf(10 + k));
     },
     {{}, {}, {{30, 5}}, {}, {}, {}}},
    {"new data unlike the base: the base is not used",
     {{"prg", {11, 6}}},
     [](TestDisc& d) {
       for (int64_t k = 0; k < 6; ++k) d.setUserData(40 + k, d.newUserData(20 + k));
     },
     {range(40, 6), {}, {}, {}, {}, {}}},
    {"the stretch starts one sector before the base lines up",
     {{"w", {11, 6}}},
     [](TestDisc& d) {
       // Sectors 39 to 45 form one unbroken stretch of changes, but the base's first sector
       // matches 40. Lining the base up with the start of the stretch would compare 39 with 11 and
       // miss every match.
       d.setUserData(39, d.newUserData(30));
       for (int64_t k = 0; k < 6; ++k) d.setUserData(40 + k, d.edited(d.userDataOf(11 + k), 8, k));
     },
     {{39}, {}, {}, {{40, 6}}, {}, {}}},
    {"a stretch longer than its base is split where the base ends",
     {{"chr", {20, 4}}},
     [](TestDisc& d) {
       // k % 4 walks the base twice: 30 to 33 come from 20 to 23, and 34 to 37 from 20 to 23
       // again. A run starts at its base's first sector, so the second pass needs a run of its
       // own.
       for (int64_t k = 0; k < 8; ++k)
         d.setUserData(30 + k, d.edited(d.userDataOf(20 + k % 4), 6, k));
       d.setUserData(38, d.newUserData(40));
     },
     {{38}, {}, {{30, 4}, {34, 4}}, {}, {}, {}}},
    {"three bases, each used where it lines up, one delta past the end",
     {{"prg", {2, 3}}, {"chr", {12, 3}}, {"w", {22, 3}}},
     [](TestDisc& d) {
       // Sectors 30 to 32 follow prg, 40 to 42 follow w, and 61 to 63 follow chr although they lie
       // past the original's end. New data at 60 touches the chr run but belongs to no base, so it
       // becomes an appended run of one.
       for (int64_t k = 0; k < 3; ++k) {
         d.setUserData(30 + k, d.edited(d.userDataOf(2 + k), 5, k));
         d.setUserData(40 + k, d.edited(d.userDataOf(22 + k), 5, k + 10));
         d.setUserData(61 + k, d.edited(d.userDataOf(12 + k), 5, k + 20));
       }
       d.setUserData(60, d.newUserData(50));
     },
     {{}, {{30, 3}}, {{61, 3}}, {{40, 3}}, {{60, 1}}, {}}},
    {"grown target: appended runs split by a zero sector, zeros after them",
     {},
     [](TestDisc& d) {
       // The new sectors 60 to 69 start as zeros. Filling 60, 61, 63 and 64 leaves 62 as the gap
       // that splits the runs, and 65 to 69 as a tail carried by the target size alone.
       d.resize(70 * kSectorBytes);
       for (int64_t lba : {60, 61, 63, 64}) d.setUserData(lba, d.newUserData(60 + lba));
     },
     {{}, {}, {}, {}, {{60, 2}, {63, 2}}, {}}},
    {"shrunk target with a base in the part that is cut away",
     {{"prg", {52, 4}}},
     [](TestDisc& d) {
       // The base at 52 to 55 no longer exists in the modified track, but userDataOf() reads the
       // original, as the patch's base does. Sector 20 matches its first sector; 21 is unrelated
       // and goes to the changed list.
       d.resize(50 * kSectorBytes);
       d.setUserData(20, d.edited(d.userDataOf(52), 4, 1));
       d.setUserData(21, d.newUserData(70));
     },
     {{21}, {{20, 1}}, {}, {}, {}, {}}},
    {"cut inside a sector that keeps the original's bytes",
     {},
     [](TestDisc& d) {
       // The target is 118600 bytes, ending 1000 bytes into sector 50. That partial sector equals
       // the original's start of 50, so no list names it.
       d.resize(50 * kSectorBytes + 1000);
       d.setUserData(49, d.newUserData(80));
     },
     {{49}, {}, {}, {}, {}, {}}},
    {"grown by part of a sector of zeros after an appended sector",
     {},
     [](TestDisc& d) {
       // Sector 61 and the 700 bytes after it stay zero, so only 60 is listed. The length of
       // 146524 bytes is not a multiple of 2352 and must survive the round trip.
       d.resize(62 * kSectorBytes + 700);
       d.setUserData(60, d.newUserData(90));
     },
     {{}, {}, {}, {}, {{60, 1}}, {}}},
    {"raw sectors past the end, between appended ones",
     {},
     [](TestDisc& d) {
       d.resize(66 * kSectorBytes);
       d.setUserData(60, d.newUserData(100));
       d.setRaw(61, arbitrarySector(101));
       d.setUserData(62, d.newUserData(102));
       // Valid for 64 but placed at 65, hence raw. Sectors 63 and 64 stay zeros and appear in no
       // list.
       d.setRaw(65, fixture::referenceMode1Sector(64, d.newUserData(103)));
     },
     {{}, {}, {}, {}, {{60, 1}, {62, 1}}, {61, 65}}},
};

Lists listsOf(const PatchHeader& header) {
  return {header.ChangedLBAs, header.PrgFiles,  header.ChrFiles,
          header.WFiles,      header.OtherRuns, header.RawOverrideLBAs};
}

TEST(MkpatchRoundTrip, Table) {
  for (const RoundTripCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TestDisc disc(kSectors);
    c.edit(disc);
    // Must follow the edit: the constructor writes the modified track to disk as it stands at that
    // moment.
    RunFiles files(disc, c.bases);

    const patcher::Status made = runMakePatch(files.options);
    ASSERT_TRUE(made.ok()) << made.message();

    patcher::Result<patcher::patch::OpenPatch> patch = patcher::patch::openPatch(files.options.out);
    ASSERT_TRUE(patch.ok()) << patch.status().message();
    EXPECT_EQ(listsOf(patch->header), c.expected);
    // Each base given stays in the header, even one that no delta run uses.
    EXPECT_EQ(patch->header.Bases.size(), c.bases.size());
    // Lets go of the patch file before runPatch() opens the same path.
    patch->file = {};

    const std::string out = files.dir.file("applied");
    const patcher::Status applied = patcher::patch::runPatch(
        files.options.out, files.options.track1, files.options.track2, out);
    ASSERT_TRUE(applied.ok()) << applied.message();
    const std::string sep(1, patcher::paths::kSeparator);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole tracks, each 141120
    // bytes for an unresized disc.
    EXPECT_TRUE(patcher::test_support::readFile(out + sep + "Track1.bin") == disc.modified());
    EXPECT_EQ(patcher::test_support::readFile(out + sep + "Track2.bin"), files.track2);
    EXPECT_EQ(patcher::test_support::readFile(out + sep + "disc.cue"), files.cueText);
    EXPECT_FALSE(
        patcher::platform::systemFileSystem().stat(files.options.out + ".mkpatch-partial").ok());
  }
}

// Every preset and the extreme flag give patches that apply the same.
TEST(MkpatchRoundTrip, Levels) {
  TestDisc disc(kSectors);
  for (int64_t k = 0; k < 6; ++k)
    disc.setUserData(40 + k, disc.edited(disc.userDataOf(11 + k), 12, k));
  disc.setUserData(3, disc.newUserData(1));
  // The first element fixes the type as std::pair<int, bool>; the braces after it rely on that.
  // The traces read "level 0", "level 6e" and "level 9e".
  for (const auto& [level, extreme] : {std::pair{0, false}, {6, true}, {9, true}}) {
    SCOPED_TRACE("level " + std::to_string(level) + (extreme ? "e" : ""));
    // A new folder for each setting, so no run meets the patch or output of the one before. The
    // disc itself is not changed in the loop and can be shared.
    RunFiles files(disc, {{"prg", {11, 6}}});
    files.options.level = level;
    files.options.extreme = extreme;
    const patcher::Status made = runMakePatch(files.options);
    ASSERT_TRUE(made.ok()) << made.message();
    const std::string out = files.dir.file("applied");
    const patcher::Status applied = patcher::patch::runPatch(
        files.options.out, files.options.track1, files.options.track2, out);
    ASSERT_TRUE(applied.ok()) << applied.message();
    EXPECT_TRUE(patcher::test_support::readFile(out + patcher::paths::kSeparator + "Track1.bin") ==
                disc.modified());
  }
}

// The patch is put on the disk before it is verified and named; a flush that
// fails is a write error, and nothing is left behind.
TEST(MkpatchRoundTrip, PatchIsOnTheDiskBeforeItIsNamed) {
  TestDisc disc(kSectors);
  disc.setUserData(3, disc.newUserData(1));
  RunFiles files(disc);
  const std::string temporary = files.options.out + ".mkpatch-partial";
  // Fails the first Sync on the temporary, once. The path must match the name the program builds,
  // or the fault never fires and the count below stays 0.
  patcher::platform::FaultInjectingFileSystem fault(
      {patcher::platform::FileOperation::Sync, temporary, 1, false, "Input/output error"});

  const patcher::Status made = runMakePatch(files.options, fault);

  EXPECT_EQ(fault.failures(), 1);
  EXPECT_EQ(made.message(), "write " + temporary + ": Input/output error");
  // Looks through the real file system, not the faulty one. lstat() would also find a symbolic
  // link whose target is gone.
  EXPECT_FALSE(patcher::platform::systemFileSystem().lstat(files.options.out).ok());
  EXPECT_FALSE(patcher::platform::systemFileSystem().lstat(temporary).ok());
}

// Whatever fails while the patch is made, the folder holds afterwards
// exactly what it held before: the temporary and its spools are removed.
TEST(MkpatchRoundTrip, FaultsWhileThePatchIsWrittenLeaveNothing) {
  using patcher::platform::FileOperation;
  struct FaultCase {
    const char* name;
    FileOperation operation;
    const char* suffix;  // of the path the fault counts: appended to the patch's
    int nth;
    bool persistent;
    const char* error;  // the error's start, before "PATH: CAUSE"
  };
  // The suffix picks the file that fails: the temporary itself or one of the numbered spools
  // beside it. The read fault strikes after writing, while the patch is being verified, so its
  // message carries the verifier's prefixes.
  const FaultCase cases[] = {
      {"the temporary cannot be created", FileOperation::CreateNew, ".mkpatch-partial", 1, false,
       "open "},
      {"a spool cannot be created", FileOperation::CreateNew, ".mkpatch-partial.3", 1, false,
       "open "},
      {"the disk fills up writing the patch", FileOperation::Write, ".mkpatch-partial", 1, true,
       "write "},
      {"the patch cannot be read back", FileOperation::Read, ".mkpatch-partial", 1, false,
       "verification failed: invalid patch header: read "},
      {"the temporary cannot be renamed", FileOperation::Rename, ".mkpatch-partial", 1, false,
       "rename "},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestDisc disc(kSectors);
    disc.setUserData(3, disc.newUserData(1));
    RunFiles files(disc);
    const std::string path = files.options.out + c.suffix;
    // Lists the top level of the run's folder, where the patch, its temporary and the spools would
    // lie; it does not descend into disc.
    const auto names = [&] {
      std::set<std::string> found;
      for (const auto& entry :
           std::filesystem::directory_iterator(std::filesystem::u8path(files.dir.path()))) {
        found.insert(entry.path().filename().string());
      }
      return found;
    };
    // Taken once the inputs are written and before the patch is made, so any name added or lost
    // later shows as a difference.
    const std::set<std::string> before = names();
    patcher::platform::FaultInjectingFileSystem fault(
        {c.operation, path, c.nth, c.persistent, "Input/output error"});

    const patcher::Status made = runMakePatch(files.options, fault);

    // Shows that the fault was really reached. The count is 1 even for the persistent write fault:
    // the run gives up at the first failed write.
    EXPECT_EQ(fault.failures(), 1);
    EXPECT_EQ(made.message(), c.error + path + ": Input/output error");
    EXPECT_EQ(names(), before);
  }
}

}  // namespace
}  // namespace mkpatch::test_support
