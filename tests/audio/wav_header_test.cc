/*
 * Builds small WAV files in memory and checks where readWavHeader finds their samples, or the
 * exact message with which it refuses them. The string helpers nest: integers make up a format
 * body, a chunk wraps a body, and a file wraps its chunks. parse() then serves the file through a
 * read callback that fails beyond the last byte. One table holds accepted files and another
 * refused ones, and each row's reason labels its failures.
 */
#include "patcher/audio/wav_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace patcher::audio {
namespace {

// The casts keep one byte each: 44100 is 0xAC44 and becomes 0x44, 0xAC.
std::string le16(unsigned v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// The stated size leaves out the pad byte that follows an odd body: "x" states 1 but takes 8 + 1 +
// 1 = 10 bytes.
std::string chunk(const std::string& id, const std::string& body) {
  return id + le32(static_cast<uint32_t>(body.size())) + body + std::string(body.size() % 2, '\0');
}
// The byte rate and block alignment are derived, so they agree with the other fields: 2 channels
// of 16 bits give 4 bytes a block and 176,400 a second. A row that needs them to disagree
// overwrites them afterwards.
std::string formatBody(unsigned tag, unsigned channels, uint32_t rate, unsigned bits) {
  const unsigned align = channels * bits / 8;
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}
const std::string kCdFormat = chunk("fmt ", formatBody(1, 2, 44100, 16));
// The body is 40 bytes: the 16 of the plain format, a length field, and the 22 bytes it counts (2
// + 4 + 2 + 14).
std::string extensibleFormat(unsigned subTag) {
  // The length is passed because the text starts with a zero byte, where a plain C string would
  // end.
  std::string guidTail("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  return chunk("fmt ", formatBody(0xFFFE, 2, 44100, 16) + le16(22) + le16(16) + le32(3) +
                           le16(subTag) + guidTail);
}
// The stated size covers "WAVE" and the chunks, but not the 8 bytes before them.
std::string wav(const std::string& chunks) {
  return "RIFF" + le32(4 + chunks.size()) + "WAVE" + chunks;
}

Result<WavSamples> parse(const std::string& file) {
  const ReadAt readAt = [&](std::span<uint8_t> buffer, int64_t offset) {
    // A read that runs even partly past the end fails as a whole, with a text that no row expects.
    if (offset < 0 ||
        offset + static_cast<int64_t>(buffer.size()) > static_cast<int64_t>(file.size())) {
      return Status::error("read past the end");
    }
    std::memcpy(buffer.data(), file.data() + offset, buffer.size());
    return Status();
  };
  return readWavHeader(readAt, static_cast<int64_t>(file.size()));
}

// `offset` counts from the file's start to the first sample byte.
struct Accepted {
  const char* reason;
  std::string file;
  int64_t offset, bytes;
};

TEST(WavHeader, FindsTheSamplesOfCdAudio) {
  const std::string samples(4 * 10, 's');
  // The canonical offset is 12 for the RIFF header, 24 for the format chunk and 8 for the data
  // chunk's header. In the LIST row, the 7-byte body is padded to 8, which moves the samples by
  // 16, to 60.
  const Accepted cases[] = {
      {"canonical 44-byte header", wav(kCdFormat + chunk("data", samples)), 44, 40},
      {"extensible header with a PCM sub-format", wav(extensibleFormat(1) + chunk("data", samples)),
       12 + 8 + 40 + 8, 40},
      {"LIST chunk first", wav(chunk("LIST", "INFOabc") + kCdFormat + chunk("data", samples)),
       12 + 8 + 8 + 44 - 12, 40},
      {"odd chunk padded", wav(kCdFormat + chunk("junk", "x") + chunk("data", samples)), 44 + 10,
       40},
      {"RIFF size 0, as a streaming writer leaves it",
       "RIFF" + le32(0) + "WAVE" + kCdFormat + chunk("data", samples), 44, 40},
      {"no samples", wav(kCdFormat + chunk("data", "")), 44, 0},
  };
  for (const Accepted& c : cases) {
    Result<WavSamples> got = parse(c.file);
    ASSERT_TRUE(got.ok()) << c.reason << ": " << got.status().message();
    EXPECT_EQ(got->offset, c.offset) << c.reason;
    EXPECT_EQ(got->bytes, c.bytes) << c.reason;
  }
}

// `message` is compared in full, so a change of wording in the header reader must be repeated
// here.
struct Refused {
  const char* reason;
  std::string file;
  std::string message;
};

TEST(WavHeader, RefusesWhatIsNotCdAudio) {
  const std::string data = chunk("data", std::string(16, 's'));
  // Rows with a chunk longer than the file write its size by hand, since chunk() would state the
  // true one. In a format body the byte rate starts at 8 (after 2 + 2 + 4 bytes) and the block
  // alignment at 12, which is where the last rows overwrite them.
  const Refused cases[] = {
      {"empty", "", kNotWav},
      {"AIFF", "FORM" + le32(4) + "AIFF", kNotWav},
      {"RIFF but not WAVE", "RIFF" + le32(4) + "AVI " + data, kNotWav},
      {"mono", wav(chunk("fmt ", formatBody(1, 1, 44100, 16)) + data),
       "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, 16-bit, 1 channel, 44100 Hz"},
      {"48 kHz", wav(chunk("fmt ", formatBody(1, 2, 48000, 16)) + data),
       "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, 16-bit, 2 channels, 48000 Hz"},
      {"24-bit", wav(chunk("fmt ", formatBody(1, 2, 44100, 24)) + data),
       "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is PCM, 24-bit, 2 channels, 44100 Hz"},
      {"floating point", wav(chunk("fmt ", formatBody(3, 2, 44100, 32)) + data),
       "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is floating-point, 32-bit, 2 channels, 44100 Hz"},
      {"MP3 in a WAV", wav(chunk("fmt ", formatBody(0x55, 2, 44100, 0)) + data),
       "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is MP3, 0-bit, 2 channels, 44100 Hz"},
      {"extensible, float sub-format", wav(extensibleFormat(3) + data),
       "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is floating-point, 16-bit, 2 channels, 44100 Hz"},
      {"data before format", wav(data + kCdFormat), kNoFormat},
      {"no data chunk", wav(kCdFormat), kNoSamples},
      {"no chunks", wav(""), kNoFormat},
      {"data chunk longer than the file", wav(kCdFormat + "data" + le32(100) + "abcd"), kCutShort},
      {"format chunk longer than the file", wav("fmt " + le32(100) + formatBody(1, 2, 44100, 16)),
       kCutShort},
      {"format chunk of 14 bytes",
       wav(chunk("fmt ", formatBody(1, 2, 44100, 16).substr(0, 14)) + data),
       "WAV file's format chunk is 14 bytes long, too short for a PCM format (16 bytes)"},
      {"block alignment of 2",
       wav(chunk("fmt ", formatBody(1, 2, 44100, 16).replace(12, 2, le16(2))) + data),
       "WAV file's format chunk does not add up: it says 16-bit stereo PCM at 44,100 Hz, but a block "
       "of 2 bytes and 176400 bytes a second (CD audio has 4 and 176,400)"},
      {"byte rate of 88,200",
       wav(chunk("fmt ", formatBody(1, 2, 44100, 16).replace(8, 4, le32(88200))) + data),
       "WAV file's format chunk does not add up: it says 16-bit stereo PCM at 44,100 Hz, but a block "
       "of 4 bytes and 88200 bytes a second (CD audio has 4 and 176,400)"},
  };
  for (const Refused& c : cases) {
    Result<WavSamples> got = parse(c.file);
    ASSERT_FALSE(got.ok()) << c.reason;
    EXPECT_EQ(got.status().message(), c.message) << c.reason;
  }
}

}  // namespace
}  // namespace patcher::audio
