// Small discs for mkpatch's tests: an original Track 1 of synthetic Mode 1
// sectors, a modified Track 1 edited sector by sector, both built with the
// fixture's reference sector builder (never the program's), and the files
// of one run in a fresh folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mkpatch/options.h"
#include "tests/support/temp_dir.h"

namespace mkpatch::test_support {

inline constexpr int64_t kSectorBytes = 2352;
inline constexpr int64_t kUserBytes = 2048;

class TestDisc {
 public:
  explicit TestDisc(int64_t originalSectors, uint64_t seed = 3);

  // The modified track: a copy of the original until edited.
  void resize(int64_t bytes);                                  // cut, or extended with zero bytes
  void setUserData(int64_t lba, const std::string& userData);  // a Mode 1 sector for lba
  void setRaw(int64_t lba, const std::string& sector);         // 2352 bytes as they are

  std::string userDataOf(int64_t originalLba) const;  // of the original
  std::string sectorOf(int64_t lba) const;            // of the modified
  std::string newUserData(uint64_t seed) const;       // 2048 fresh bytes
  // A base block with `changes` bytes changed: what an edited file looks like.
  std::string edited(const std::string& userData, int changes, uint64_t seed) const;

  const std::string& original() const { return original_; }
  const std::string& modified() const { return modified_; }

 private:
  std::string original_;
  std::string modified_;
};

// The files of one run: disc/Track 1.bin, disc/Track 2.bin, modified.bin,
// disc.cue in a fresh folder, and the options that name them.
struct RunFiles {
  patcher::test_support::TempDir dir;
  std::string track2;
  std::string cueText;
  Options options;

  RunFiles(const TestDisc& disc, const std::vector<BaseOption>& bases = {});
};

}  // namespace mkpatch::test_support
