// Faults of the output place while the program runs: a disk that fills up
// during the copy of Track 1, and a read-only file system. Each must end in
// one error naming the file or folder, exit status 1 and no success line.
// The output place is a small tmpfs mounted for the test, so this needs
// Linux and the right to mount (the tests run as root).
#include <gtest/gtest.h>

#include <string>

#include "tests/hostile/hostile_run.h"
#include "tools/fixture/patch_writer.h"

#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#endif

namespace hostile {
namespace {

#if defined(__linux__)

namespace fs = std::filesystem;

// 512 sectors (about 1.2 MB) do not fit into a 1 MiB tmpfs.
constexpr int64_t kSectors = 512;

class MountedOutput : public ::testing::Test {
 protected:
  // Mounts a 1 MiB tmpfs at r.temp/place, read-only when asked; skips the
  // test where mounting is not allowed.
  void mount(bool readOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs for the output needs root";
    mountPoint_ = run_.temp.file("place");
    fs::create_directories(mountPoint_);
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", flags, "size=1m,mode=0755") != 0) {
      const int err = errno;
      mountPoint_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(err) << ")";
    }
    run_.outDir = mountPoint_ + "/rebuilt";
  }

  void TearDown() override {
    if (!mountPoint_.empty()) {
      EXPECT_EQ(::umount2(mountPoint_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
    }
  }

  DiscRun run_{kSectors, 0};
  std::string mountPoint_;
};

TEST_F(MountedOutput, FullDiskNamesTheTrackCopy) {
  mount(/*readOnly=*/false);
  if (IsSkipped()) return;
  const patcher::test_support::ChildResult result = run_.run(fixture::writePatch(run_.disc.patch));

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.stdoutBytes, stagesUpTo(3));
  const std::string track1 = run_.outDir + "/Track1.bin";
  EXPECT_TRUE(result.stderrBytes == "\nERROR: write " + track1 + ": No space left on device\n" ||
              result.stderrBytes.rfind("\nERROR: close " + track1 + ": ", 0) == 0)
      << result.stderrBytes;
}

TEST_F(MountedOutput, ReadOnlyPlaceNamesTheOutputFolder) {
  mount(/*readOnly=*/true);
  if (IsSkipped()) return;
  const patcher::test_support::ChildResult result = run_.run(fixture::writePatch(run_.disc.patch));

  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.stdoutBytes, stagesUpTo(3));
  EXPECT_EQ(result.stderrBytes, "\nERROR: mkdir " + run_.outDir + ": Read-only file system\n");
}

#else

TEST(MountedOutput, NeedsLinux) {
  GTEST_SKIP() << "the output faults are made with a Linux tmpfs mount";
}

#endif

}  // namespace
}  // namespace hostile
