/*
 * Turns the FLAC file of CD audio into a plain run of little-endian sample bytes.
 * readFlacSampleBytes takes the file's first 42 bytes apart by hand and either refuses the file or
 * gives the byte count that FlacSamples::open needs. From then on libFLAC pulls compressed bytes
 * through the ReadSome input and pushes decoded frames into Decoder::frame, and read() copies them
 * out from there. The callbacks cannot return a Status, so they leave their errors in the Decoder,
 * where read() looks after each step. In a build without libFLAC the header check still works,
 * while open and read report kFlacUnsupported.
 */
#include "patcher/audio/flac_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if PATCHER_HAVE_FLAC
#include <FLAC/stream_decoder.h>
#endif

namespace patcher::audio {
namespace {

constexpr unsigned kCdChannels = 2;
constexpr uint32_t kCdSampleRate = 44100;
constexpr unsigned kCdBitsPerSample = 16;
constexpr int64_t kBytesPerSample = 4;  // one 16-bit value for each of two channels

// "fLaC", then the first metadata block's head: STREAMINFO (type 0), 34 bytes.
constexpr size_t kMarkerSize = 4;
constexpr size_t kBlockHeadSize = 4;
constexpr size_t kStreamInfoSize = 34;

}  // namespace

std::string flacNotCdAudioMessage(unsigned channels, uint32_t sampleRate, unsigned bitsPerSample) {
  return "FLAC audio is not CD audio (16-bit stereo at 44,100 Hz): it is " +
         std::to_string(bitsPerSample) + "-bit, " + std::to_string(channels) +
         (channels == 1 ? " channel, " : " channels, ") + std::to_string(sampleRate) + " Hz";
}

Result<int64_t> readFlacSampleBytes(const ReadAt& readAt, int64_t fileSize) {
  std::array<uint8_t, kMarkerSize + kBlockHeadSize + kStreamInfoSize> head{};
  // Below 42 bytes (4 + 4 + 34) the stream information cannot be complete, so this counts as "not
  // FLAC" instead of surfacing as a read error.
  if (fileSize < static_cast<int64_t>(head.size())) return Status::error(kNotFlac, ErrorKind::kFormat);
  if (Status s = readAt(head, 0); !s.ok()) return s;
  const uint8_t* block = head.data() + kMarkerSize;
  const uint32_t blockLength = uint32_t{block[1]} << 16 | uint32_t{block[2]} << 8 | block[3];
  // The top bit of block[0] only marks the last metadata block. It is masked off so that a file
  // with no further metadata is taken too.
  if (std::memcmp(head.data(), "fLaC", 4) != 0 || (block[0] & 0x7F) != 0 ||
      blockLength != kStreamInfoSize) {
    return Status::error(kNotFlac, ErrorKind::kFormat);
  }
  // STREAMINFO bytes 10..17: sample rate (20 bits), channels - 1 (3),
  // bits per sample - 1 (5), total samples (36).
  const uint8_t* info = block + kBlockHeadSize;
  // The fields cross byte borders. For CD audio bytes 10 to 13 are 0A C4 42 F0: the rate is 0xA000
  // | 0xC40 | 0x4 = 0xAC44 = 44100, the channels are 1 + 1 = 2 and the bits are 15 + 1 = 16.
  const uint32_t rate = uint32_t{info[10]} << 12 | uint32_t{info[11]} << 4 | info[12] >> 4;
  const unsigned channels = ((info[12] >> 1) & 0x07) + 1;
  const unsigned bits = (((info[12] & 0x01) << 4) | info[13] >> 4) + 1;
  // Widened before shifting, since a shift by 32 is undefined for an int.
  const int64_t samples = int64_t{info[13] & 0x0F} << 32 | int64_t{info[14]} << 24 |
                          int64_t{info[15]} << 16 | int64_t{info[16]} << 8 | info[17];
  if (channels != kCdChannels || rate != kCdSampleRate || bits != kCdBitsPerSample) {
    return Status::error(flacNotCdAudioMessage(channels, rate, bits), ErrorKind::kFormat);
  }
  // FLAC writes 0 when the encoder did not know the length, so it does not mean an empty track.
  if (samples == 0) return Status::error(kFlacNoLength, ErrorKind::kFormat);
  // A 36-bit count times 4 stays far inside an int64_t.
  return samples * kBytesPerSample;
}

#if PATCHER_HAVE_FLAC

struct FlacSamples::Decoder {
  // Null when libFLAC cannot allocate it; open() checks for that before use.
  FLAC__StreamDecoder* flac = FLAC__stream_decoder_new();
  // Borrowed from the owning FlacSamples and set by open() before libFLAC can call read.
  ReadSome* input = nullptr;
  Status inputError;           // the input's own error, ended the decoding
  bool damaged = false;        // libFLAC reported lost sync, a bad header or a bad CRC
  std::vector<uint8_t> frame;  // the last frame's samples, little-endian
  size_t taken = 0;            // bytes of `frame` handed out, taken <= frame.size()

  ~Decoder() {
    if (flac != nullptr) FLAC__stream_decoder_delete(flac);
  }

  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                            size_t* bytes, void* client) {
    Decoder& self = *static_cast<Decoder*>(client);
    // On entry *bytes is the room in libFLAC's buffer; on return it must be the count filled in.
    Result<size_t> n = (*self.input)(std::span<uint8_t>(buffer, *bytes));
    if (!n.ok()) {
      self.inputError = n.status();
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = *n;
    return *n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                   : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const channels[], void* client) {
    Decoder& self = *static_cast<Decoder*>(client);
    // The stream information was checked; a frame that says otherwise is damage.
    if (frame->header.channels != kCdChannels ||
        frame->header.bits_per_sample != kCdBitsPerSample) {
      self.damaged = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // Sized by this frame's own block size, as frames may differ: 4096 sample pairs make 16384
    // bytes.
    self.frame.resize(size_t{frame->header.blocksize} * kBytesPerSample);
    uint8_t* out = self.frame.data();
    for (unsigned i = 0; i < frame->header.blocksize; ++i) {
      for (unsigned channel = 0; channel < kCdChannels; ++channel) {
        // The cast keeps the low 16 bits of the signed value: -2 becomes 0xFFFE, stored as FE FF.
        const auto sample = static_cast<uint16_t>(channels[channel][i]);
        *out++ = static_cast<uint8_t>(sample);
        *out++ = static_cast<uint8_t>(sample >> 8);
      }
    }
    self.taken = 0;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    // libFLAC may find its way back after an error and go on decoding. The flag stays set, so
    // read() fails instead of handing out audio with a gap.
    static_cast<Decoder*>(client)->damaged = true;
  }
};

FlacSamples::FlacSamples(ReadSome input, int64_t sampleBytes)
    : input_(std::move(input)), sampleBytes_(sampleBytes), decoder_(std::make_unique<Decoder>()) {}

// Defined here, where Decoder is a complete type, as the unique_ptr member needs for deleting it.
FlacSamples::~FlacSamples() = default;

Result<std::unique_ptr<FlacSamples>> FlacSamples::open(ReadSome input, int64_t sampleBytes) {
  std::unique_ptr<FlacSamples> samples(new FlacSamples(std::move(input), sampleBytes));
  Decoder& decoder = *samples->decoder_;
  // The object lives on the heap and only its unique_ptr moves, so this pointer and the one given
  // to libFLAC stay valid.
  decoder.input = &samples->input_;
  if (decoder.flac == nullptr ||
      FLAC__stream_decoder_init_stream(decoder.flac, Decoder::read, nullptr, nullptr, nullptr,
                                       nullptr, Decoder::write, nullptr, Decoder::error,
                                       &decoder) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    return Status::error("cannot start the FLAC decoder");
  }
  return samples;
}

Status FlacSamples::read(std::span<uint8_t> buffer) {
  // Tested before anything is decoded, so a request past the end consumes nothing.
  if (static_cast<int64_t>(buffer.size()) > sampleBytes_ - position_) return eofError();
  Decoder& decoder = *decoder_;
  size_t done = 0;
  while (done < buffer.size()) {
    if (decoder.taken == decoder.frame.size()) {
      decoder.frame.clear();
      decoder.taken = 0;
      const bool went = FLAC__stream_decoder_process_single(decoder.flac);
      // Looked at first: a failed input also stops libFLAC, and would otherwise be reported as
      // damaged audio.
      if (!decoder.inputError.ok()) return decoder.inputError;
      if (decoder.damaged || !went) return Status::error(kFlacDamaged, ErrorKind::kFormat);
      // Stream end counts as too early only when this step brought no samples.
      if (decoder.frame.empty() &&
          FLAC__stream_decoder_get_state(decoder.flac) == FLAC__STREAM_DECODER_END_OF_STREAM) {
        return Status::error(kFlacEndsEarly, ErrorKind::kFormat);
      }
      continue;  // metadata, or a frame
    }
    // Requests and frames need not line up. With 2352-byte reads and a 16384-byte frame, six reads
    // leave 2272 bytes; the seventh takes those and 80 from the next frame.
    const size_t n = std::min(buffer.size() - done, decoder.frame.size() - decoder.taken);
    std::memcpy(buffer.data() + done, decoder.frame.data() + decoder.taken, n);
    decoder.taken += n;
    done += n;
  }
  position_ += static_cast<int64_t>(buffer.size());
  return Status();
}

#else  // !PATCHER_HAVE_FLAC

// Empty, but it has to be defined for the unique_ptr to be destroyed.
struct FlacSamples::Decoder {};

FlacSamples::FlacSamples(ReadSome input, int64_t sampleBytes)
    : input_(std::move(input)), sampleBytes_(sampleBytes) {}

FlacSamples::~FlacSamples() = default;

Result<std::unique_ptr<FlacSamples>> FlacSamples::open(ReadSome, int64_t) {
  return Status::error(kFlacUnsupported, ErrorKind::kFormat);
}

Status FlacSamples::read(std::span<uint8_t>) { return Status::error(kFlacUnsupported, ErrorKind::kFormat); }

#endif

}  // namespace patcher::audio
