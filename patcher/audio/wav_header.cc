/*
 * Walks the RIFF chunks of a WAV file up to its data chunk and gives the place and length of the
 * samples, refusing audio that is not 16-bit stereo PCM at 44,100 Hz. The bytes come through the
 * caller's readAt, a chunk head or format body at a time, and the samples themselves are not read.
 * A format chunk must have passed its checks before a data chunk is accepted, so the order of
 * chunks matters. The message functions put the values found into the text of a refusal.
 */
#include "patcher/audio/wav_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace patcher::audio {
namespace {

constexpr unsigned kFormatPcm = 0x0001;
constexpr unsigned kFormatExtensible = 0xFFFE;
constexpr unsigned kCdChannels = 2;
constexpr uint32_t kCdSampleRate = 44100;
constexpr unsigned kCdBitsPerSample = 16;
constexpr unsigned kCdBlockAlign = kCdChannels * kCdBitsPerSample / 8;  // one sample frame

// The first two bytes of the PCM sub-format GUID
// (00000001-0000-0010-8000-00AA00389B71), the rest of which is fixed.
constexpr std::array<uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned first; as an int, a top byte of 0x80 or more would be shifted
// into the sign bit.
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Null for a tag without a name here; notCdAudioMessage then prints the number in hex.
const char* formatName(unsigned tag) {
  switch (tag) {
    case kFormatPcm: return "PCM";
    case 0x0003: return "floating-point";
    case 0x0055: return "MP3";
    case 0x0002: return "ADPCM";
    default: return nullptr;
  }
}

}  // namespace

std::string notCdAudioMessage(unsigned formatTag, unsigned channels, uint32_t sampleRate,
                              unsigned bitsPerSample) {
  std::string what;
  if (const char* name = formatName(formatTag)) {
    what = name;
  } else {
    // Holds even eight hex digits with "0x" and the terminating zero, 11 characters.
    char tag[16];
    std::snprintf(tag, sizeof tag, "0x%04X", formatTag);
    what = std::string("format ") + tag;
  }
  what += ", " + std::to_string(bitsPerSample) + "-bit, " + std::to_string(channels) +
          (channels == 1 ? " channel, " : " channels, ") + std::to_string(sampleRate) + " Hz";
  return "WAV audio is not CD audio (16-bit stereo PCM at 44,100 Hz): it is " + what;
}

std::string shortFormatMessage(int64_t chunkSize) {
  return "WAV file's format chunk is " + std::to_string(chunkSize) +
         " bytes long, too short for a PCM format (16 bytes)";
}

std::string inconsistentFormatMessage(unsigned blockAlign, uint32_t byteRate) {
  return "WAV file's format chunk does not add up: it says 16-bit stereo PCM at 44,100 Hz, but a "
         "block of " +
         std::to_string(blockAlign) + " bytes and " + std::to_string(byteRate) +
         " bytes a second (CD audio has 4 and 176,400)";
}

Result<WavSamples> readWavHeader(const ReadAt& readAt, int64_t fileSize) {
  std::array<uint8_t, 12> riff{};
  if (fileSize < static_cast<int64_t>(riff.size()))
    return Status::error(kNotWav, ErrorKind::kFormat);
  if (Status s = readAt(riff, 0); !s.ok()) return s;
  if (std::memcmp(riff.data(), "RIFF", 4) != 0 || std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
    return Status::error(kNotWav, ErrorKind::kFormat);
  }
  // The RIFF size is not trusted (writers that stream leave it 0 or too
  // large); the chunks are walked against the file's own size instead.
  bool haveFormat = false;
  int64_t offset = 12;
  // Fewer than 8 bytes left cannot hold a chunk head, so they end the walk without an error.
  while (offset + 8 <= fileSize) {
    std::array<uint8_t, 8> head{};
    if (Status s = readAt(head, offset); !s.ok()) return s;
    // Held in 64 bits, so that adding a size near 4 GiB to the offset does not wrap.
    const int64_t size = le32(head.data() + 4);
    const int64_t body = offset + 8;
    if (std::memcmp(head.data(), "fmt ", 4) == 0) {
      std::array<uint8_t, 40> format{};
      if (size < 16) return Status::error(shortFormatMessage(size), ErrorKind::kFormat);
      if (body + size > fileSize) return Status::error(kCutShort, ErrorKind::kFormat);
      // At most 40 bytes are kept, enough for the extensible form. A plain 16-byte chunk fills the
      // first 16 and the rest stay zero.
      const size_t wanted = static_cast<size_t>(std::min<int64_t>(size, format.size()));
      if (Status s = readAt(std::span(format).first(wanted), body); !s.ok()) return s;
      unsigned tag = le16(format.data());
      const unsigned channels = le16(format.data() + 2);
      const uint32_t rate = le32(format.data() + 4);
      const uint32_t byteRate = le32(format.data() + 8);
      const unsigned blockAlign = le16(format.data() + 12);
      const unsigned bits = le16(format.data() + 14);
      // The sub-format GUID fills bytes 24 to 39: its tag in the first two, the fixed tail from 26
      // on. A shorter chunk or another tail keeps the tag 0xFFFE and is refused below.
      if (tag == kFormatExtensible && wanted >= 40 &&
          std::memcmp(format.data() + 26, kGuidTail.data(), kGuidTail.size()) == 0) {
        tag = le16(format.data() + 24);  // the sub-format's own tag
      }
      if (tag != kFormatPcm || channels != kCdChannels || rate != kCdSampleRate ||
          bits != kCdBitsPerSample) {
        return Status::error(notCdAudioMessage(tag, channels, rate, bits), ErrorKind::kFormat);
      }
      // Both values follow from the fields just checked: 2 * 16 / 8 = 4 bytes a block, and 44100 *
      // 4 = 176400 bytes a second.
      if (blockAlign != kCdBlockAlign || byteRate != kCdSampleRate * kCdBlockAlign) {
        return Status::error(inconsistentFormatMessage(blockAlign, byteRate), ErrorKind::kFormat);
      }
      haveFormat = true;
    } else if (std::memcmp(head.data(), "data", 4) == 0) {
      if (!haveFormat) return Status::error(kNoFormat, ErrorKind::kFormat);
      if (body + size > fileSize) return Status::error(kCutShort, ErrorKind::kFormat);
      // A data chunk of size 0 is accepted and gives an empty range.
      return WavSamples{body, size};
    }
    // A 5-byte chunk at offset 12 has its body at 20 and ends at 25, so the next head is at 26.
    // The offset grows by at least 8 each time, and a size that runs past the file simply ends the
    // loop.
    offset = body + size + (size & 1);  // chunks are padded to an even size
  }
  return Status::error(haveFormat ? kNoSamples : kNoFormat, ErrorKind::kFormat);
}

}  // namespace patcher::audio
