/*
 * Builds the track pair and input files that mkpatch's tests run on. A TestDisc starts with two
 * equal tracks; edits touch only the modified one, while base data is read from the original, so
 * it stays available after any edit or cut. RunFiles then writes both to a folder and fills in the
 * options, so edits must come first.
 */
#include "tests/mkpatch/test_disc.h"

#include <gtest/gtest.h>

#include "patcher/platform/file.h"
#include "patcher/platform/file_system.h"
#include "patcher/platform/paths.h"
#include "tools/fixture/reference_sector.h"
#include "tools/fixture/synthetic_disc.h"

namespace mkpatch::test_support {

TestDisc::TestDisc(int64_t originalSectors, uint64_t seed) {
  for (int64_t lba = 0; lba < originalSectors; ++lba)
    original_ += fixture::syntheticSector(seed, lba);
  modified_ = original_;
}

void TestDisc::resize(int64_t bytes) { modified_.resize(static_cast<size_t>(bytes), '\0'); }

void TestDisc::setUserData(int64_t lba, const std::string& userData) {
  setRaw(lba, fixture::referenceMode1Sector(lba, userData));
}

void TestDisc::setRaw(int64_t lba, const std::string& sector) {
  const size_t at = static_cast<size_t>(lba * kSectorBytes);
  // Writing past the end grows the track, and skipped sectors become zeros: setRaw(63) on 60
  // sectors leaves 60 to 62 zero.
  if (modified_.size() < at + kSectorBytes) modified_.resize(at + kSectorBytes, '\0');
  modified_.replace(at, kSectorBytes, sector);
}

std::string TestDisc::userDataOf(int64_t originalLba) const {
  return std::string(fixture::userDataOf(std::string_view(original_).substr(
      static_cast<size_t>(originalLba * kSectorBytes), kSectorBytes)));
}

std::string TestDisc::sectorOf(int64_t lba) const {
  return modified_.substr(static_cast<size_t>(lba * kSectorBytes), kSectorBytes);
}

std::string TestDisc::newUserData(uint64_t seed) const {
  return fixture::arbitraryBytes(kUserBytes, seed * 7919 + 11);
}

std::string TestDisc::edited(const std::string& userData, int changes, uint64_t seed) const {
  std::string out = userData;
  fixture::SeededBytes random(seed);
  for (int i = 0; i < changes; ++i) {
    const uint64_t word = random.next();
    // The low part of the word picks the place, bits 32 to 39 the value. Places can repeat and a
    // value can equal the old byte, so changes is an upper limit.
    out[word % out.size()] = static_cast<char>(word >> 32);
  }
  return out;
}

RunFiles::RunFiles(const TestDisc& disc, const std::vector<BaseOption>& bases) {
  // The folder must exist before the two tracks are written into it.
  EXPECT_TRUE(patcher::platform::systemFileSystem().makeDirectories(dir.file("disc"), 0755).ok());
  track2 = fixture::arbitraryBytes(3 * kSectorBytes + 100, 77);
  cueText = fixture::kStandardCueText;
  options.track1 = dir.file("disc") + patcher::paths::kSeparator + "Track 1.bin";
  options.track2 = dir.file("disc") + patcher::paths::kSeparator + "Track 2.bin";
  options.modified = dir.file("modified.bin");
  options.cue = dir.file("disc.cue");
  options.out = dir.file("new.imgpatch");
  options.bases = bases;
  patcher::test_support::writeFile(options.track1, disc.original());
  patcher::test_support::writeFile(options.track2, track2);
  patcher::test_support::writeFile(options.modified, disc.modified());
  patcher::test_support::writeFile(options.cue, cueText);
}

}  // namespace mkpatch::test_support
