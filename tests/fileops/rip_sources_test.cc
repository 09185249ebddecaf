// The track sources of a rip: a data track rebuilt from its 2048-byte
// sectors, and an audio track from a WAV or FLAC file that sox and flac
// wrote (tests/data/rips), with the pregap the rip left out supplied as
// silence. Each must give the raw track's bytes, read in order or at any
// offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/fileops/track_source.h"
#include "patcher/platform/paths.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"

namespace patcher::fileops {
namespace {

using test_support::TempDir;
using test_support::writeFile;

// A raw CD sector has 2352 bytes, which for audio is 588 stereo samples of 4 bytes each.
constexpr int64_t kPregapBytes = fixture::kRipPregapFrames * 2352;

std::string ripFile(const std::string& name) {
  return paths::native::join(paths::native::join(PATCHER_TEST_DATA_DIR, "rips"), name);
}

// The whole track through read(), in pieces of `piece` bytes.
std::string readAll(TrackSource& source, size_t piece) {
  std::string out;
  std::vector<uint8_t> buffer(piece);
  for (;;) {
    Result<size_t> n = source.read(buffer);
    EXPECT_TRUE(n.ok()) << n.status().message();
    // A read may give fewer bytes than the buffer holds, so only 0 marks the end. An error also
    // returns, with what was gathered so far; otherwise the loop would go on asking a failed
    // source.
    if (!n.ok() || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

std::string readAt(TrackSource& source, int64_t offset, size_t count) {
  std::string out(count, '\0');
  // readAt reports no count: it fills the whole span or fails. EXPECT is used because ASSERT
  // cannot stand in a function that returns a value.
  Status s = source.readAt(std::span(reinterpret_cast<uint8_t*>(out.data()), count), offset);
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

// Members are initialised in the order declared, so dir has to stay above iso, which asks it for a
// path.
struct RipSources : ::testing::Test {
  fixture::TwoTrackImage image = fixture::ripDiscImage();
  TempDir dir;
  std::string iso = dir.file("disc.iso");
  // The ISO holds just the 2048 user bytes of each sector, so the source has to rebuild the other
  // 304 to match image.track1.
  void SetUp() override { writeFile(iso, fixture::userDataOf(image.track1)); }
  int64_t track1Size() const { return static_cast<int64_t>(image.track1.size()); }
  int64_t track2Size() const { return static_cast<int64_t>(image.track2.size()); }
};

TEST_F(RipSources, GiveTheRawTracksInOrderAndAtAnyOffset) {
  // The length given is always that of the full raw track. For the no_pregap files the argument
  // before it is the silence to put in front, so silence and file together make up track2Size();
  // for the others it is 0.
  const struct {
    const char* what;
    TrackLocation location;
    const std::string& expected;
  } cases[] = {
      {"ISO", TrackLocation::userDataSectors(iso, track1Size()), image.track1},
      {"WAV with its pregap", TrackLocation::wavAudio(ripFile("with_pregap.wav"), 0, track2Size()),
       image.track2},
      {"WAV without its pregap",
       TrackLocation::wavAudio(ripFile("no_pregap.wav"), kPregapBytes, track2Size()), image.track2},
      {"FLAC with its pregap",
       TrackLocation::flacAudio(ripFile("with_pregap.flac"), 0, track2Size()), image.track2},
      {"FLAC without its pregap",
       TrackLocation::flacAudio(ripFile("no_pregap.flac"), kPregapBytes, track2Size()),
       image.track2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::unique_ptr<TrackSource>> source = TrackSource::open(c.location);
    ASSERT_TRUE(source.ok()) << source.status().message();
    // 1000 divides neither 2048 nor 2352, so the small pieces end inside sectors: the third one
    // runs from byte 2000 to 3000 and crosses the first sector edge at 2352. Each size needs a
    // fresh source because read() carries on from where the last call stopped.
    for (size_t piece : {size_t{1} << 20, size_t{1000}}) {
      Result<std::unique_ptr<TrackSource>> fresh = TrackSource::open(c.location);
      ASSERT_TRUE(fresh.ok());
      EXPECT_TRUE(readAll(**fresh, piece) == c.expected) << "pieces of " << piece;
    }
    // Forward, then back (a decoder starts again), across sector and pregap edges.
    const int64_t size = static_cast<int64_t>(c.expected.size());
    // From kPregapBytes - 7, a read of 3000 bytes takes the last 7 of the pregap and 2993 after
    // it. From size - 1, the count shrinks to a single byte.
    for (int64_t offset : {size - 3000, int64_t{5}, kPregapBytes - 7, int64_t{2352}, size - 1}) {
      if (offset >= size) continue;
      const size_t count = static_cast<size_t>(std::min<int64_t>(3000, size - offset));
      EXPECT_EQ(readAt(**source, offset, count), c.expected.substr(offset, count))
          << "at " << offset;
    }
    std::vector<uint8_t> one(1);
    EXPECT_EQ((*source)->readAt(one, size).message(), "EOF");
  }
}

TEST_F(RipSources, FaultsNameTheFile) {
  // 4096 bytes are two whole sectors, so the file ends on a sector edge and the shortage is in
  // missing sectors, not a cut one.
  writeFile(dir.file("short.iso"), fixture::userDataOf(image.track1).substr(0, 4096));
  // The right first four letters take the file past a bare signature check, so the missing stream
  // information has to be noticed.
  writeFile(dir.file("noise.flac"), "fLaC and then no stream information at all, just noise");
  const std::string mono = ripFile("mono_8bit.wav");
  const std::string rate = ripFile("rate_48k.wav");
  const std::string deep = ripFile("24bit.flac");
  const std::string noise = dir.file("noise.flac");
  const struct {
    const char* what;
    TrackLocation location;
    std::string error;  // empty: opens, and the first read fails with `readError`
    // Omitted from the rows where open() fails, and therefore empty there.
    std::string readError;
  } cases[] = {
      {"8-bit mono WAV", TrackLocation::wavAudio(mono, 0, track2Size()),
       mono + ": WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, 8-bit, "
              "1 channel, 44100 Hz"},
      {"48 kHz WAV", TrackLocation::wavAudio(rate, 0, track2Size()),
       rate + ": WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, 16-bit, "
              "2 channels, 48000 Hz"},
      {"24-bit FLAC", TrackLocation::flacAudio(deep, 0, track2Size()),
       deep + ": FLAC audio is not CD audio (16-bit stereo at 44,100 Hz): it is 24-bit, "
              "2 channels, 44100 Hz"},
      {"no FLAC", TrackLocation::flacAudio(noise, 0, track2Size()),
       noise + ": not a FLAC file (no fLaC stream information)"},
      {"WAV shorter than the track",
       TrackLocation::wavAudio(ripFile("no_pregap.wav"), 0, track2Size()), "", "EOF"},
      {"ISO shorter than the track",
       TrackLocation::userDataSectors(dir.file("short.iso"), track1Size()), "", "EOF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::unique_ptr<TrackSource>> source = TrackSource::open(c.location);
    if (!c.error.empty()) {
      ASSERT_FALSE(source.ok());
      EXPECT_EQ(source.status().message(), c.error);
      continue;
    }
    ASSERT_TRUE(source.ok()) << source.status().message();
    std::vector<uint8_t> buffer(1 << 20);
    // Stays a success if the source ends without an error. Its message is then empty and does not
    // end in "EOF", so a track that stops short quietly fails the test.
    Status failed = Status();
    for (;;) {
      Result<size_t> n = (*source)->read(buffer);
      if (!n.ok()) {
        failed = n.status();
        break;
      }
      if (*n == 0) break;
    }
    EXPECT_TRUE(failed.message().ends_with(c.readError)) << failed.message();
  }
}

}  // namespace
}  // namespace patcher::fileops
