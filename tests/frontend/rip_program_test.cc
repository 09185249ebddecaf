// Rips at the retail sizes, through the whole program: a dropped folder or
// file of a rip reaches the verification of Track 1 (rebuilt from its
// 2048-byte sectors, 481,720,176 bytes), or is refused with why, exit
// status 1 and nothing written. The files are sparse.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "patcher/frontend/rip_layout.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/platform/paths.h"
#include "tests/frontend/track_files.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace patcher {
namespace {

using test_support::ChildResult;
using test_support::makeFolder;
using test_support::makeSizedFile;
using test_support::runChild;
using test_support::smallestPatch;
using test_support::TempDir;

// Dividing first keeps the count in whole sectors: 481,720,176 / 2352 is 204,813 sectors, and at
// 2048 bytes each the ISO takes 419,457,024 bytes.
constexpr int64_t kIsoSize = kTrack1Size / 2352 * 2048;
// 150 frames are two seconds of CD audio at 75 frames a second, 352,800 bytes here.
constexpr int64_t kPregapBytes = 150 * 2352;

// A WAV file of `samples` bytes of CD audio, or of 8-bit mono audio, whose
// samples are sparse.
std::string makeSparseWav(const std::string& root, const std::string& name, int64_t samples,
                          bool cdAudio = true) {
  // Gives the lowest `bytes` bytes of the value, least significant first, as RIFF fields need:
  // le(44100, 4) is 44 AC 00 00.
  auto le = [](uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>(value >> (8 * i));
    return text;
  };
  const unsigned channels = cdAudio ? 2 : 1;
  const unsigned bits = cdAudio ? 16 : 8;
  const unsigned block = channels * bits / 8;
  // The header takes 44 bytes. The RIFF size leaves out its own first 8, hence 36 plus the
  // samples. CD audio gets a block of 4 bytes and 176,400 bytes a second; 8-bit mono gets 1 and
  // 44,100.
  const std::string header = "RIFF" + le(static_cast<uint32_t>(36 + samples), 4) + "WAVEfmt " +
                             le(16, 4) + le(1, 2) + le(channels, 2) + le(44100, 4) +
                             le(44100 * block, 4) + le(block, 2) + le(bits, 2) + "data" +
                             le(static_cast<uint32_t>(samples), 4);
  // The file gets its full length first and only the header is written over its start, so the
  // samples are never written and read as zeros.
  const std::string path = makeSizedFile(root, name, static_cast<int64_t>(header.size()) + samples);
  Result<platform::File> file = platform::File::openReadWrite(path);
  EXPECT_TRUE(file.ok());
  // EXPECT_TRUE does not end the function, so this return keeps a failed open from being
  // dereferenced below.
  if (!file.ok()) return path;
  EXPECT_TRUE(
      file->writeAt(std::span(reinterpret_cast<const uint8_t*>(header.data()), header.size()), 0)
          .ok());
  EXPECT_TRUE(file->close().ok());
  return path;
}

std::string makeTextFile(const std::string& root, const std::string& name,
                         const std::string& text) {
  const std::string path = paths::native::join(root, name);
  test_support::writeFile(path, text);
  return path;
}

// The data track is always named game.iso, so a case must lay its ISO under that name beside the
// sheet; only the audio name varies.
std::string ripCue(const std::string& audio) {
  return "FILE \"game.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"
         "FILE \"" +
         audio + "\" WAVE\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n";
}

TEST(ProgramWithRips, ReachTrack1OrAreRefusedWithWhy) {
  // Stops before the digest, which is not compared: only the length of what was hashed counts.
  const std::string reachesTrack1 = "  Got     : 481720176 bytes, SHA-256 ";
  const std::string lossy = std::string(": ") + kLossyAudio;
  // Both functions take the disc folder because its path is known only once the case's temporary
  // folder exists.
  const struct {
    const char* what;
    std::function<std::string(const std::string& disc)> lay;    // gives what is dropped
    std::function<std::string(const std::string& disc)> error;  // empty: reaches Track 1
  } cases[] = {
      {"a folder of an ISO and a WAV without its pregap",
       [](const std::string& d) {
         makeSizedFile(d, "game.iso", kIsoSize);
         // The audio is 352,800 bytes short of Track 2, yet the rip must still be accepted.
         makeSparseWav(d, "game.wav", kTrack2Size - kPregapBytes);
         return d;
       },
       {}},
      {"a dropped cue sheet of a rip",
       [](const std::string& d) {
         makeSizedFile(d, "game.iso", kIsoSize);
         makeSparseWav(d, "game (track 2).wav", kTrack2Size);
         return makeTextFile(d, "game.cue", ripCue("game (track 2).wav"));
       },
       {}},
      {"a dropped cue sheet naming a missing file",
       [](const std::string& d) {
         makeSizedFile(d, "game.iso", kIsoSize);
         return makeTextFile(d, "game.cue", ripCue("gone.wav"));
       },
       [](const std::string& d) {
         return paths::native::join(d, "game.cue") + ": the file it names is missing: gone.wav";
       }},
      {"a dropped cue sheet naming a missing file, with control characters in the name",
       [](const std::string& d) {
         makeSizedFile(d, "game.iso", kIsoSize);
         // The name exists only as text in the sheet, so this case needs no file system that
         // allows such characters.
         return makeTextFile(d, "game.cue", ripCue("\x1b[2Jgone\x07.wav"));
       },
       [](const std::string& d) {
         return paths::native::join(d, "game.cue") +
                ": the file it names is missing: \\x1b[2Jgone\\x07.wav";
       }},
      {"a folder of an ISO and lossy audio",
       [](const std::string& d) {
         makeSizedFile(d, "game.iso", kIsoSize);
         // Lies one folder down, so the refusal also shows that subfolders are searched.
         makeSizedFile(d, "sub/game 02.ogg", 123456);
         return d;
       },
       [lossy](const std::string& d) { return paths::native::join(d, "sub/game 02.ogg") + lossy; }},
      {"a dropped ISO beside a WAV of another format",
       [](const std::string& d) {
         // One byte a sample instead of four, so a quarter of the size keeps Track 2's playing
         // time.
         makeSparseWav(d, "game.wav", kTrack2Size / 4, false);
         return makeSizedFile(d, "game.iso", kIsoSize);
       },
       [](const std::string& d) {
         return paths::native::join(d, "game.wav") +
                ": WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, 8-bit, "
                "1 channel, 44100 Hz";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tree;
    const std::string disc = makeFolder(tree.path(), "disc");
    const std::string dropped = c.lay(disc);
    // Kept outside the disc folder, so that a search of the dropped folder does not meet it.
    const std::string patch = tree.file("small.imgpatch");
    test_support::writeFile(patch, smallestPatch());
    const ChildResult result = runChild(
        PATCHER_EXECUTABLE, {"-patch", patch, "-out", tree.file("out"), dropped}, "", tree.path());
    if (c.error) {
      // Compares the whole of stderr, so any extra line fails the case too.
      EXPECT_EQ(result.stderrBytes, "\nERROR: " + c.error(disc) + "\n");
    } else {
      // Zero-filled sectors cannot match the expected hash, so a mismatch is the furthest these
      // rips get, and it proves that Track 1 was found and read.
      EXPECT_NE(result.stderrBytes.find("ERROR: Track 1 mismatch!\n"), std::string::npos)
          << result.stderrBytes;
      EXPECT_NE(result.stderrBytes.find(reachesTrack1), std::string::npos) << result.stderrBytes;
    }
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(platform::systemFileSystem().stat(tree.file("out")).ok());
  }
}

}  // namespace
}  // namespace patcher
