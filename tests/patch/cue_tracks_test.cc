// The cue sheet reader: the tracks, their modes and pregaps, and the files
// they are in, as a patch's cue sheet and a player's rip write them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "patcher/patch/cue_tracks.h"

namespace patcher::patch {
namespace {

// Hands whole cue sheets, as strings, to readCueTracks and compares the result with rows written
// out by hand. One table holds sheets that must be read, the other holds lines that must stop the
// reading with an error quoting the line and its number. Together they fix where leniency ends: a
// FILE or PREGAP line that cannot be read is skipped, while a bad TRACK or INDEX line fails the
// whole sheet.
struct Expected {
  int number;
  // Expected in upper case however the sheet spells it, unlike fileType, which keeps the sheet's
  // own spelling ("binary", "Wave").
  std::string mode;
  // The distance from INDEX 00 to INDEX 01 at 75 frames a second: 00:00:00 to 00:02:00 gives 150.
  // Without an INDEX 00 it is 0.
  int64_t pregapFrames;
  // Taken from a PREGAP line instead. The longest time, 99:59:74, is (99 * 60 + 59) * 75 + 74 =
  // 449999 frames.
  int64_t addedPregapFrames;
  std::string file;
  std::string fileType;
};

TEST(CueTracks, TracksModesPregapsAndFiles) {
  const struct {
    const char* what;
    std::string cue;
    std::vector<Expected> tracks;
  } cases[] = {
      {"the split layout's, CRLF lines",
       "FILE \"Track 1.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
       "FILE \"Track 2.bin\" BINARY\r\n  TRACK 02 AUDIO\r\n    INDEX 00 00:00:00\r\n"
       "    INDEX 01 00:02:00\r\n",
       {{1, "MODE1/2352", 0, 0, "Track 1.bin", "BINARY"},
        {2, "AUDIO", 150, 0, "Track 2.bin", "BINARY"}}},
      {"a rip: unquoted names, a PREGAP no file holds",
       "FILE game.iso BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"
       "FILE game.wav WAVE\n TRACK 02 AUDIO\n PREGAP 00:02:00\n INDEX 01 00:00:00\n",
       {{1, "MODE1/2048", 0, 0, "game.iso", "BINARY"}, {2, "AUDIO", 0, 150, "game.wav", "WAVE"}}},
      {"one file for both tracks",
       "FILE \"disc.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
       "INDEX 01 01:00:00\n",
       {{1, "MODE1/2352", 0, 0, "disc.bin", "BINARY"}, {2, "AUDIO", 0, 0, "disc.bin", "BINARY"}}},
      {"a byte order mark, keywords and modes in lower case",
       "\xEF\xBB\xBF"
       "file \"game.iso\" binary\r\n  track 01 mode1/2048\r\n    index 01 00:00:00\r\n"
       "File game.wav Wave\r\n  Track 02 Audio\r\n    Pregap 00:02:00\r\n    Index 01 00:00:00\r\n",
       {{1, "MODE1/2048", 0, 0, "game.iso", "binary"}, {2, "AUDIO", 0, 150, "game.wav", "Wave"}}},
      {"no FILE line, and FILE and PREGAP lines that cannot be read add nothing",
       "TRACK 01 MODE1/2048\nPREGAP soon\nFILE \"unclosed BINARY\nTRACK 02 AUDIO\nFILE\n",
       {{1, "MODE1/2048", 0, 0, "", ""}, {2, "AUDIO", 0, 0, "", ""}}},
      {"a PREGAP past any disc adds nothing: its bytes would not fit in 64 bits",
       "TRACK 01 MODE1/2048\nTRACK 02 AUDIO\nPREGAP 99999999999999:00:00\n",
       {{1, "MODE1/2048", 0, 0, "", ""}, {2, "AUDIO", 0, 0, "", ""}}},
      {"the longest times there are",
       "TRACK 01 MODE1/2048\nINDEX 00 00:00:00\nINDEX 01 99:59:74\nTRACK 02 AUDIO\n"
       "PREGAP 99:59:74\n",
       {{1, "MODE1/2048", 449999, 0, "", ""}, {2, "AUDIO", 0, 449999, "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<std::vector<CueTrack>> tracks = readCueTracks(c.cue);
    ASSERT_TRUE(tracks.ok()) << tracks.status().message();
    // The loop below indexes both lists by i, so a wrong count has to end the test here.
    ASSERT_EQ(tracks->size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const CueTrack& got = (*tracks)[i];
      const Expected& want = c.tracks[i];
      EXPECT_EQ(got.number, want.number);
      EXPECT_EQ(got.mode, want.mode);
      EXPECT_EQ(got.pregapFrames, want.pregapFrames);
      EXPECT_EQ(got.addedPregapFrames, want.addedPregapFrames);
      EXPECT_EQ(got.file, want.file);
      EXPECT_EQ(got.fileType, want.fileType);
    }
  }
}

// An INDEX needs a TRACK before it, seconds stay below 60 and minutes below 100. Blank lines count
// towards the line number, the carriage return is left out of the quoted text, and an escape byte
// is shown as \x1b, so a sheet cannot send control sequences to the terminal.
TEST(CueTracks, UnreadableTrackAndIndexLines) {
  const struct {
    std::string cue;
    std::string error;
  } cases[] = {
      {"TRACK one AUDIO\n", "cue sheet line 1 cannot be read: TRACK one AUDIO"},
      {"INDEX 01 00:00:00\r\n", "cue sheet line 1 cannot be read: INDEX 01 00:00:00"},
      {"TRACK 01 AUDIO\n\nINDEX 01 00:60:00\n",
       "cue sheet line 3 cannot be read: INDEX 01 00:60:00"},
      {"TRACK 01 AUDIO\nINDEX 01 9223372036854775807:00:00\n",
       "cue sheet line 2 cannot be read: INDEX 01 9223372036854775807:00:00"},
      {"TRACK 01 AUDIO\nINDEX 01 100:00:00\n",
       "cue sheet line 2 cannot be read: INDEX 01 100:00:00"},
      {"TRACK \x1b[2J\x1b[31m AUDIO\n",
       "cue sheet line 1 cannot be read: TRACK \\x1b[2J\\x1b[31m AUDIO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readCueTracks(c.cue).status().message(), c.error);
  }
}

}  // namespace
}  // namespace patcher::patch
