// Rips: Track 1 as an ISO (or a MODE1/2048 .bin named by a cue sheet),
// Track 2 as WAV or FLAC audio from sox and flac (tests/data/rips), with or
// without the pregap, with or without a cue sheet. Each folder is searched
// as a dropped folder is, patched, and must give the split layout's output
// byte for byte; a rip that cannot be used is refused with its reason, and
// nothing is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "patcher/frontend/rip_layout.h"
#include "patcher/frontend/track_discovery.h"
#include "patcher/patch/pipeline.h"
#include "patcher/platform/paths.h"
#include "tests/end_to_end/small_disc.h"
#include "tests/support/temp_dir.h"
#include "tools/fixture/chd_images.h"

namespace patcher {
namespace {

using test_support::expectSplitLayoutsOutput;
using test_support::readFile;
using test_support::ripSmallDisc;
using test_support::SmallDisc;
using test_support::TempDir;
using test_support::writeFile;

namespace native = paths::native;
using fileops::TrackLocation;
using Kind = TrackLocation::Kind;

// Reads a stored recording from the rips folder of the test data, whole. The bytes reach the
// case's folder unchanged, so a search there sees what the encoder wrote.
std::string ripFile(const std::string& name) {
  return readFile(native::join(native::join(PATCHER_TEST_DATA_DIR, "rips"), name));
}

// A file of the folder: its name and its bytes.
struct StoredFile {
  std::string name;
  // Called by lay when the case has its turn, not when the table is built. A row can therefore
  // derive its contents from the disc, or from the path of the temporary folder as the absolute
  // cue sheets do.
  std::function<std::string(const SmallDisc&)> bytes;
};

StoredFile iso(const std::string& name) {
  // The user data alone of Track 1's sectors, without the rest of each raw sector. This is what a
  // cue sheet calls MODE1/2048, and why the search is expected to report kUserDataSectors for it.
  return {name, [](const SmallDisc& d) { return fixture::userDataOf(d.image.track1); }};
}
// `stored` is the recording's name in the test data and `name` the one it gets in the case's
// folder, so one recording can serve many cases under different names.
StoredFile data(const std::string& stored, const std::string& name) {
  return {name, [stored](const SmallDisc&) { return ripFile(stored); }};
}
StoredFile text(const std::string& name, const std::string& contents) {
  // The contents are captured by value because the lambda runs later, in lay, when the string that
  // cueOf returned is gone.
  return {name, [contents](const SmallDisc&) { return contents; }};
}

// Two FILE entries of one track each. The PREGAP command stands for two seconds that the audio
// file does not hold: 2 x 75 sectors of 2352 bytes, or 352,800 bytes. In the cases that must
// succeed, it is therefore paired with the no_pregap recordings, and its absence with the
// with_pregap ones.
std::string cueOf(const std::string& dataFile, const std::string& audioFile,
                  const std::string& audioType, bool pregapCommand) {
  return "FILE \"" + dataFile + "\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n" +
         "FILE \"" + audioFile + "\" " + audioType + "\r\n  TRACK 02 AUDIO\r\n" +
         (pregapCommand ? "    PREGAP 00:02:00\r\n" : "") + "    INDEX 01 00:00:00\r\n";
}

void lay(const std::string& folder, const std::vector<StoredFile>& files, const SmallDisc& disc) {
  for (const StoredFile& file : files) {
    const std::string path = native::join(folder, file.name);
    // A name may hold a folder: "a/02.flac" needs "a" made first, and "game 02.wav/inside.txt"
    // makes a folder with the very name a cue sheet gives for its audio. A folder that is already
    // there is no error.
    std::filesystem::create_directories(std::filesystem::u8path(native::dir(path)));
    writeFile(path, file.bytes(disc));
  }
}

// Lists the folder's files as candidates for findRip, which returns the reason for a refusal.
// findTrackPairInDir gives a TrackPair alone, with no room for a message.
Candidates walked(const std::string& folder, const SmallDisc& disc) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::filesystem::u8path(folder))) {
    // Folders are not listed themselves, but the walk goes into them. The test looks through a
    // symbolic link, so a link to a regular file is listed under the link's own name.
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  // A directory is iterated in no specified order. Sorting gives findRip the same list on any
  // system, so a result that depends on the order of candidates cannot change between machines.
  std::sort(found.begin(), found.end());
  std::vector<CandidateFile> files;
  for (const auto& path : found) {
    files.push_back({path.string(), static_cast<int64_t>(std::filesystem::file_size(path))});
  }
  // The sizes are those of the split layout's raw tracks, the same two numbers that
  // findTrackPairInDir is given, although the files of a rip may well have other sizes.
  return Candidates(std::move(files), {disc.track1Size(), disc.track2Size()},
                    platform::systemFileSystem());
}

TEST(Rips, GiveTheSplitLayoutsOutput) {
  const SmallDisc disc = ripSmallDisc();
  TempDir dir;
  const std::string patchPath = disc.writePatchIn(dir);
  const struct {
    // Also the name of the case's folder and, after "out_", of its output. The cases share one
    // temporary folder, so two rows with the same name would mix their files.
    const char* folder;
    std::vector<StoredFile> files;
    // Track 1 has no such field: each row lays an iso() file, so its kind is kUserDataSectors
    // throughout.
    Kind track2Kind;
  } cases[] = {
      {"iso_wav", {iso("disc.iso"), data("with_pregap.wav", "disc.wav")}, Kind::kWavAudio},
      {"iso_wav_no_pregap", {iso("disc.iso"), data("no_pregap.wav", "disc.wav")}, Kind::kWavAudio},
      {"iso_flac", {iso("disc.iso"), data("with_pregap.flac", "a/02.flac")}, Kind::kFlacAudio},
      {"iso_flac_no_pregap",
       {iso("DISC.ISO"), data("no_pregap.flac", "02.FLAC")},
       Kind::kFlacAudio},
      {"iso_and_split_track2",
       {iso("disc.iso"), {"Track 2.bin", [](const SmallDisc& d) { return d.image.track2; }}},
       Kind::kWholeFile},
      {"cue_wav",
       {iso("game.iso"), data("with_pregap.wav", "game 02.wav"),
        text("game.cue", cueOf("game.iso", "game 02.wav", "WAVE", false)),
        data("no_pregap.flac", "decoy.flac")},
       Kind::kWavAudio},
      {"cue_pregap_flac",
       {iso("game.iso"), data("no_pregap.flac", "game 02.flac"),
        text("game.cue", cueOf("game.iso", "game 02.flac", "WAVE", true))},
       Kind::kFlacAudio},
      {"cue_mode1_2048_bin",
       {iso("Track 01.bin"), data("no_pregap.wav", "Track 02.wav"),
        text("disc.cue", cueOf("Track 01.bin", "Track 02.wav", "WAVE", true))},
       Kind::kWavAudio},
      // Only the cue sheet makes a .bin of user data the data track.
      {"cue_lower_case_with_bom",
       {iso("Track 01.bin"), data("no_pregap.wav", "Track 02.wav"),
        text("disc.cue",
             "\xEF\xBB\xBF"
             "file \"Track 01.bin\" binary\r\n  track 01 mode1/2048\r\n"
             "    index 01 00:00:00\r\nfile \"Track 02.wav\" wave\r\n  track 02 audio\r\n"
             "    pregap 00:02:00\r\n    index 01 00:00:00\r\n")},
       Kind::kWavAudio},
      // The type word is often wrong; the file is what it is.
      {"cue_wav_called_mp3",
       {iso("Track 01.bin"), data("with_pregap.wav", "Track 02.wav"),
        text("disc.cue", cueOf("Track 01.bin", "Track 02.wav", "MP3", false))},
       Kind::kWavAudio},
      {"cue_absolute_names",
       {iso("Track 01.bin"),
        data("with_pregap.wav", "Track 02.wav"),
        {"disc.cue",
         [&](const SmallDisc&) {
           // Must be the folder the loop lays this case in, so the text has to match the case's
           // name. The path is known only at run time, hence a lambda in place of text().
           const std::string here = dir.file("cue_absolute_names");
           return cueOf(native::join(here, "Track 01.bin"), native::join(here, "Track 02.wav"),
                        "WAVE", false);
         }}},
       Kind::kWavAudio},
      // Written on another machine: the files are found beside the cue sheet.
      {"cue_absolute_names_moved",
       {iso("Track 01.bin"),
        data("with_pregap.wav", "Track 02.wav"),
        {"disc.cue",
         [&](const SmallDisc&) {
           // This folder is never made, so neither absolute name can be opened as written. What is
           // left to go by is the last part of each name.
           const std::string gone = dir.file("nowhere");
           return cueOf(native::join(gone, "Track 01.bin"), native::join(gone, "Track 02.wav"),
                        "WAVE", false);
         }}},
       Kind::kWavAudio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder);
    lay(folder, c.files, disc);
    // Each case is searched in its own subfolder, so the patch, the other cases and earlier
    // outputs stay out of the search.
    const TrackPair found = findTrackPairInDir(folder, disc.track1Size(), disc.track2Size());
    const auto& [track1, track2] = found;
    EXPECT_EQ(track1.kind, Kind::kUserDataSectors);
    // Shows which file was chosen, too: cue_wav also holds decoy.flac, a usable recording of the
    // same audio, and must still give kWavAudio because the cue sheet names the WAV.
    EXPECT_EQ(track2.kind, c.track2Kind);
    const std::string out = dir.file(std::string("out_") + c.folder);
    // A failed ASSERT inside this helper returns from the helper alone, so the cases after a
    // failing one still run.
    expectSplitLayoutsOutput(patchPath, track1, track2, disc, out);
  }
}

// Rips the search finds but cannot use: refused with why (FOLDER stands for
// the folder's path), or, for a rip of another disc, with the usual mismatch
// from the run. Nothing is written either way.
TEST(Rips, ThatCannotGiveTheDiscAreRefusedBeforeAnythingIsWritten) {
  const SmallDisc disc = ripSmallDisc();
  TempDir dir;
  const std::string patchPath = disc.writePatchIn(dir);
  // Just the start of the run's message, which is why the loop compares it with starts_with. The
  // expected size is that of the raw track, not of the ISO.
  const std::string mismatch =
      "Track 1 mismatch!\n  Expected: " + std::to_string(disc.track1Size()) + " bytes";
  const std::string lossy = std::string(": ") + kLossyAudio;
  const struct {
    const char* folder;
    std::vector<StoredFile> files;
    std::string error;  // the search's, or the start of the run's
  } cases[] = {
      {"cue_names_missing_audio",
       {iso("game.iso"), data("with_pregap.wav", "other.wav"),
        text("game.cue", cueOf("game.iso", "game 02.wav", "WAVE", false))},
       "FOLDER/game.cue: the file it names is missing: game 02.wav"},
      {"cue_names_missing_data",
       {text("game.cue", cueOf("gone.iso", "x.wav", "WAVE", false))},
       "FOLDER/game.cue: the file it names is missing: gone.iso"},
      {"cue_names_a_folder",
       {iso("game.iso"), text("game 02.wav/inside.txt", "x"),
        text("game.cue", cueOf("game.iso", "game 02.wav", "WAVE", false))},
       "FOLDER/game.cue: the file it names is a folder, not a file: game 02.wav"},
      {"lossy_only",
       {iso("disc.iso"), text("disc.mp3", "ID3 not really")},
       "FOLDER/disc.mp3" + lossy},
      {"lossy_by_cue",
       {iso("game.iso"), text("game 02.ogg", "OggS not really"),
        text("game.cue", cueOf("game.iso", "game 02.ogg", "OGG", false))},
       "FOLDER/game 02.ogg" + lossy},
      {"wav_of_another_format",
       {iso("disc.iso"), data("mono_8bit.wav", "disc.wav")},
       "FOLDER/disc.wav: WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, "
       "8-bit, 1 channel, 44100 Hz"},
      {"wav_of_another_format_by_cue",
       {iso("game.iso"), data("rate_48k.wav", "game.wav"),
        text("game.cue", cueOf("game.iso", "game.wav", "WAVE", false))},
       "FOLDER/game.wav: WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, "
       "16-bit, 2 channels, 48000 Hz"},
      {"other_disc",
       {{"disc.iso",
         [](const SmallDisc& d) {
           // One bit differs, in the third sector of user data: 5000 = 2 x 2048 + 904. The size
           // stays right, so nothing but the contents tells this disc from the expected one.
           std::string other = fixture::userDataOf(d.image.track1);
           other[5000] = static_cast<char>(other[5000] ^ 1);
           return other;
         }},
        data("with_pregap.wav", "disc.wav")},
       mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = dir.file(c.folder);
    lay(folder, c.files, disc);
    std::string expected = c.error;
    // Puts the real path in place of each "FOLDER/", whose length is the 7. The search begins
    // again at the start after a replacement, so the loop relies on the folder's path not
    // containing that text itself.
    for (size_t at; (at = expected.find("FOLDER/")) != std::string::npos;) {
      expected.replace(at, 7, folder + paths::kSeparator);
    }
    Candidates files = walked(folder, disc);
    Result<TrackPair> rip = findRip(files);
    const std::string out = dir.file(std::string("out_") + c.folder);
    // Two ways to be refused: a rip that findRip accepts must fail in the run, with a message that
    // starts as expected; one it turns down must give exactly the expected message.
    if (rip.ok()) {
      const auto& [track1, track2] = *rip;
      Status run = patch::runPatch(patchPath, track1, track2, out);
      EXPECT_TRUE(run.message().starts_with(expected)) << run.message();
    } else {
      EXPECT_EQ(rip.status().message(), expected);
      // The folder search itself never fails: it finds nothing.
      const TrackPair found = findTrackPairInDir(folder, disc.track1Size(), disc.track2Size());
      EXPECT_FALSE(found.complete());
    }
    // The folder would be made by runPatch, so this check matters most for the case that reached
    // the run: it was refused before any output was begun.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(out)));
  }
}

// A cue sheet naming a link says so: the search never follows one.
TEST(Rips, CueNamingALinkSaysSo) {
  const SmallDisc disc = ripSmallDisc();
  TempDir dir;
  const std::string folder = dir.file("rip");
  // real.wav is a usable recording and the cue sheet is sound, so the link is the one thing left
  // to refuse.
  lay(folder,
      {iso("game.iso"), data("with_pregap.wav", "real.wav"),
       text("game.cue", cueOf("game.iso", "game 02.wav", "WAVE", false))},
      disc);
  // The overload with an error code does not throw. Some systems or accounts may not make links,
  // Windows without the privilege for one, and there the test is skipped, not failed.
  std::error_code error;
  std::filesystem::create_symlink(std::filesystem::u8path(native::join(folder, "real.wav")),
                                  std::filesystem::u8path(native::join(folder, "game 02.wav")),
                                  error);
  if (error) GTEST_SKIP() << "cannot make symbolic links here: " << error.message();
  Candidates files = walked(folder, disc);
  // The message names the cue sheet by its full path, but the link as the sheet writes it.
  EXPECT_EQ(findRip(files).status().message(),
            native::join(folder, "game.cue") + ": " + kCueNamesLink + "game 02.wav");
}

}  // namespace
}  // namespace patcher
