/*
 * Unpacks one compressed CD hunk into frames, each holding a sector's data followed by its
 * subcode. CdHunkDecoder::decode unpacks the sector data of all frames into the first part of
 * parts_ and their subcode behind it, then interleaves the two into the hunk. The sector data is
 * LZMA, deflate or FLAC, while the subcode is deflate in each case. Codecs keeps the zlib and
 * libFLAC decoders from hunk to hunk and resets them for each stream. As they and parts_ are
 * shared by all calls, one CdHunkDecoder can decode only one hunk at a time.
 */
#include "patcher/chd/cd_codecs.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#if PATCHER_HAVE_FLAC
#include <FLAC/stream_decoder.h>
#endif

#include "patcher/chd/big_endian.h"
#include "patcher/chd/cd_codec_settings.h"
#include "patcher/sector/sector_codec.h"
#include "patcher/xz/raw_lzma.h"

namespace patcher::chd {
namespace {

using cd_settings::flacBlockSize;
using cd_settings::lzmaDictionarySize;
using sector::kSyncPattern;
// decode copies the whole pattern over the sync field, so the two sizes must agree or the copy
// would reach into the sector header.
static_assert(kSyncPattern.size() == sector::mode1::kSync.size);

constexpr xz::LzmaProperties kCdLzmaProperties{cd_settings::kLzmaLc, cd_settings::kLzmaLp,
                                               cd_settings::kLzmaPb};

}  // namespace

struct CdHunkDecoder::Codecs {
  xz::RawLzmaDecoder lzma;
  z_stream inflater{};
  // inflateEnd may only follow a successful init; inflate() also checks this, since the
  // constructor cannot return an error.
  bool inflaterReady = false;
#if PATCHER_HAVE_FLAC
  FLAC__StreamDecoder* flac = nullptr;
#endif

  Codecs() {
    // Negative window bits mean raw deflate, with no zlib header or checksum; MAX_WBITS allows the
    // full 32 KiB window.
    inflaterReady = inflateInit2(&inflater, -MAX_WBITS) == Z_OK;
#if PATCHER_HAVE_FLAC
    flac = FLAC__stream_decoder_new();
#endif
  }
  ~Codecs() {
    if (inflaterReady) inflateEnd(&inflater);
#if PATCHER_HAVE_FLAC
    if (flac != nullptr) FLAC__stream_decoder_delete(flac);
#endif
  }

  // Raw deflate data that must fill `out` exactly.
  Status inflate(std::span<const uint8_t> in, std::span<uint8_t> out) {
    // The reset clears total_out and whatever state the last stream left, even one that failed
    // midway.
    if (!inflaterReady || inflateReset(&inflater) != Z_OK) {
      return Status::error("cannot start the deflate decoder");
    }
    // zlib's pointer is not const, but inflate does not write to its input.
    inflater.next_in = const_cast<Bytef*>(in.data());
    inflater.avail_in = static_cast<uInt>(in.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    const int result = ::inflate(&inflater, Z_FINISH);
    // Both tests are needed: data too long for `out` never reaches Z_STREAM_END, and data too
    // short reaches it with a smaller total_out.
    if (result != Z_STREAM_END || inflater.total_out != out.size()) {
      return Status::error("deflate data does not decode to the hunk's size");
    }
    return Status();
  }

#if PATCHER_HAVE_FLAC
  // One hunk's FLAC frames behind the stream header that the CHD writer
  // leaves out; samples come out as big-endian 16-bit values, as stored.
  struct FlacJob {
    std::array<uint8_t, 42> header{};
    std::span<const uint8_t> data;
    size_t delivered = 0;  // bytes of header and data handed to libFLAC
    uint8_t* out = nullptr;
    size_t samplesWanted = 0;  // stereo sample pairs
    size_t samplesDone = 0;
    bool failed = false;
  };

  static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                            size_t* bytes, void* client) {
    FlacJob& job = *static_cast<FlacJob*>(client);
    const size_t total = job.header.size() + job.data.size();
    size_t n = 0;
    // Header and data are two separate buffers presented as one stream: with 50 bytes delivered,
    // the next is data[8], as the header takes the first 42.
    while (n < *bytes && job.delivered < total) {
      buffer[n++] = job.delivered < job.header.size() ? job.header[job.delivered]
                                                      : job.data[job.delivered - job.header.size()];
      ++job.delivered;
    }
    *bytes = n;
    return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                  : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  // libFLAC needs this callback to work out its decode position; without it decodeFlac could not
  // find where the subcode begins.
  static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                            void* client) {
    *offset = static_cast<FlacJob*>(client)->delivered;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const channels[], void* client) {
    FlacJob& job = *static_cast<FlacJob*>(client);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
      job.failed = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The last frame may hold more samples than the hunk still needs. The surplus is dropped, so
    // `out` is never overrun.
    const size_t count =
        std::min<size_t>(frame->header.blocksize, job.samplesWanted - job.samplesDone);
    uint8_t* out = job.out + job.samplesDone * 4;
    for (size_t i = 0; i < count; ++i) {
      for (unsigned channel = 0; channel < 2; ++channel) {
        const auto sample = static_cast<uint16_t>(channels[channel][i]);
        *out++ = static_cast<uint8_t>(sample >> 8);
        *out++ = static_cast<uint8_t>(sample);
      }
    }
    job.samplesDone += count;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client) {
    static_cast<FlacJob*>(client)->failed = true;
  }

  // Decodes the FLAC part of `in` into `out`; `used` tells where it ended.
  Status decodeFlac(std::span<const uint8_t> in, std::span<uint8_t> out, size_t& used) {
    FlacJob job;
    // 0x80 marks STREAMINFO as the last metadata block, so frames follow at once. The total sample
    // count is left 0, which FLAC reads as unknown.
    constexpr std::array<uint8_t, 42> kHeader{
        'f',  'L',  'a',  'C',  0x80, 0x00, 0x00, 0x22,  // the only metadata block: STREAMINFO, 34 bytes
        0x00, 0x00, 0x00, 0x00,              // minimum and maximum block size, set below
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // frame sizes unknown
        0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00,  // 44100 Hz, 2 channels, 16 bits
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};  // no MD5
    job.header = kHeader;
    // The block size must match the writer's. With 2352 data bytes a frame, eight frames give
    // 18816 / 4 = 4704, halved once to 2352, which goes into the header as 09 30 for both minimum
    // and maximum.
    const uint32_t blockSize = flacBlockSize(static_cast<uint32_t>(out.size()));
    job.header[8] = job.header[10] = static_cast<uint8_t>(blockSize >> 8);
    job.header[9] = job.header[11] = static_cast<uint8_t>(blockSize);
    job.data = in;
    job.out = out.data();
    job.samplesWanted = out.size() / 4;

    // libFLAC keeps the address of the local `job`, so once this succeeds every path has to reach
    // the finish call below before returning. That call also makes the decoder ready for the next
    // init.
    if (flac == nullptr || FLAC__stream_decoder_init_stream(flac, read, nullptr, tell, nullptr,
                                                            nullptr, write, nullptr, error, &job) !=
                               FLAC__STREAM_DECODER_INIT_STATUS_OK) {
      return Status::error("cannot start the FLAC decoder");
    }
    bool ok = true;
    while (ok && job.samplesDone < job.samplesWanted) {
      // The first step takes in the made-up header and later ones a frame each. Reaching the
      // stream's end with samples still wanted is a failure.
      ok = FLAC__stream_decoder_process_single(flac) && !job.failed &&
           FLAC__stream_decoder_get_state(flac) != FLAC__STREAM_DECODER_END_OF_STREAM;
    }
    FLAC__uint64 position = 0;
    // Asked before the finish call, which discards the decoder's position. libFLAC reads ahead, so
    // job.delivered may already lie beyond the last decoded frame.
    if (ok && !FLAC__stream_decoder_get_decode_position(flac, &position)) ok = false;
    FLAC__stream_decoder_finish(flac);
    if (!ok || position < job.header.size() || position - job.header.size() > in.size()) {
      return Status::error("FLAC data does not decode to the hunk's size");
    }
    // The position counts the made-up header as well: 1042 means that 1000 bytes of `in` were
    // used. The check above keeps this within `in`, as the caller's subspan requires.
    used = static_cast<size_t>(position - job.header.size());
    return Status();
  }
#endif
};

// parts_ is as large as a hunk because it holds the same bytes, only grouped by kind instead of by
// frame.
CdHunkDecoder::CdHunkDecoder(uint32_t hunkBytes)
    : frames_(hunkBytes / kFrameBytes),
      parts_(size_t{hunkBytes}),
      codecs_(std::make_unique<Codecs>()) {}

CdHunkDecoder::~CdHunkDecoder() = default;

bool CdHunkDecoder::hasFlac() { return PATCHER_HAVE_FLAC != 0; }

// `hunk` must have room for frames_ whole frames. It is written only after both streams have
// decoded, so a failure leaves it as it was.
Status CdHunkDecoder::decode(CdCodec codec, std::span<const uint8_t> in, std::span<uint8_t> hunk) {
  const size_t dataBytes = size_t{frames_} * kFrameDataBytes;
  const std::span<uint8_t> data(parts_.data(), dataBytes);
  const std::span<uint8_t> subcode(parts_.data() + dataBytes, size_t{frames_} * kFrameSubcodeBytes);
  // cdlz and cdzl: a bit per frame for regenerated sync and parity, then the
  // sector data's stored length, in 2 bytes (3 for hunks of 64 KiB and more).
  const size_t eccFlagBytes = codec == CdCodec::kFlac ? 0 : (frames_ + 7) / 8;

  if (codec == CdCodec::kFlac) {
#if PATCHER_HAVE_FLAC
    size_t used = 0;
    // This form stores no length for the sector data; the subcode starts where the FLAC frames
    // end.
    if (Status s = codecs_->decodeFlac(in, data, used); !s.ok()) return s;
    if (Status s = codecs_->inflate(in.subspan(used), subcode); !s.ok()) return s;
#else
    return Status::error("cdfl is not supported by this build");
#endif
  } else {
    const size_t lengthBytes = cd_settings::storedLengthBytes(static_cast<uint32_t>(hunk.size()));
    const size_t headerBytes = eccFlagBytes + lengthBytes;
    if (in.size() < headerBytes) return Status::error("stored hunk is too short");
    // With 8 frames and a hunk below 64 KiB there is one flag byte and a 2-byte length. If that
    // reads 12 34, the sector data is the 4660 bytes from in[3] and the subcode starts at
    // in[4663].
    const size_t dataLength =
        static_cast<size_t>(loadBigEndian(in.subspan(eccFlagBytes, lengthBytes)));
    // Written as a subtraction, which cannot wrap after the size check above.
    if (dataLength > in.size() - headerBytes) return Status::error("stored hunk is too short");
    const std::span<const uint8_t> storedData = in.subspan(headerBytes, dataLength);
    const std::span<const uint8_t> storedSubcode = in.subspan(headerBytes + dataLength);
    if (codec == CdCodec::kLzma) {
      // Derived from the sector data alone, without subcode: 18816 bytes are too many for 16384,
      // so the dictionary is 24576.
      const uint32_t dictSize = lzmaDictionarySize(static_cast<uint32_t>(dataBytes));
      if (Status s = codecs_->lzma.decode(storedData, kCdLzmaProperties, dictSize, data); !s.ok()) {
        return s;
      }
    } else if (Status s = codecs_->inflate(storedData, data); !s.ok()) {
      return s;
    }
    if (Status s = codecs_->inflate(storedSubcode, subcode); !s.ok()) return s;
  }

  for (uint32_t frame = 0; frame < frames_; ++frame) {
    uint8_t* const out = hunk.data() + size_t{frame} * kFrameBytes;
    std::memcpy(out, data.data() + size_t{frame} * kFrameDataBytes, kFrameDataBytes);
    std::memcpy(out + kFrameDataBytes, subcode.data() + size_t{frame} * kFrameSubcodeBytes,
                kFrameSubcodeBytes);
    // Flags run from the lowest bit up: frame 10 is bit 2 of in[1]. The eccFlagBytes test keeps
    // FLAC data, which has no flags, from being read as such.
    if (eccFlagBytes != 0 && (in[frame / 8] >> (frame % 8)) & 1) {
      std::memcpy(out + sector::mode1::kSync.offset, kSyncPattern.data(), kSyncPattern.size());
      // The parity is worked out from the sector bytes in `out`, so they have to be in place
      // first; copying them later would also overwrite the result.
      sector::writeEccParity(
          std::span<uint8_t, sector::kRawSectorSize>(out, sector::kRawSectorSize));
    }
  }
  return Status();
}

}  // namespace patcher::chd
