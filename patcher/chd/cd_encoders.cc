#include "patcher/chd/cd_encoders.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#if PATCHER_HAVE_FLAC
#include <FLAC/stream_encoder.h>
#endif

#include "patcher/chd/big_endian.h"
#include "patcher/chd/cd_codec_settings.h"
#include "patcher/sector/sector_codec.h"

namespace patcher::chd {
namespace {

constexpr int kDeflateLevel = 9;
// The deflate level whose size stands in for level 9's where LZMA is
// clearly smaller (see kLzmaClearPercent): its lazy matching is level 9's
// with shorter searches, at about a quarter of the time.
constexpr int kQuickDeflateLevel = 4;
constexpr uint32_t kLzmaPreset = 9;
constexpr unsigned kFlacLevel = 8;
constexpr unsigned kFlacSampleRate = 44100;

namespace mode1 = sector::mode1;
using RawSector = std::span<uint8_t, sector::kRawSectorSize>;

// Whether the reader would rebuild this sector's sync field and parity
// exactly as they are, so that they need not be stored.
bool regenerable(std::span<const uint8_t> frame) {
  if (std::memcmp(frame.data(), sector::kSyncPattern.data(), mode1::kSync.size) != 0) return false;
  std::array<uint8_t, sector::kRawSectorSize> rebuilt;
  std::memcpy(rebuilt.data(), frame.data(), rebuilt.size());
  sector::writeEccParity(rebuilt);
  return std::memcmp(rebuilt.data() + mode1::kPParity.offset, frame.data() + mode1::kPParity.offset,
                     mode1::kPParity.size + mode1::kQParity.size) == 0;
}
static_assert(mode1::kPParity.offset + mode1::kPParity.size == mode1::kQParity.offset &&
              mode1::kQParity.offset + mode1::kQParity.size == sector::kRawSectorSize);

// LZMA is tried only where it may win. Its gains over deflate
// come from literals that are neither uniform nor constant (its literal coder
// adapts to the previous byte and to skewed statistics, where deflate's
// Huffman codes cannot) and from matches (cheaper repeated distances). So it
// is left out when every frame's bytes are either close to uniform (already
// compressed or random data: LZMA's literals cost more than deflate's there)
// or close to constant (both codecs shrink it to almost nothing), with at
// least one uniform frame (constant ones alone cost LZMA little), and deflate
// did not get below the order-0 entropy of those bytes (no matches worth
// having). Any frame in between, say text, tables, samples, or any sign of
// repeats, and LZMA is tried as chdman always does. Where the frames alone
// say so, LZMA goes first, and deflate's level 9, which costs a third of
// LZMA's time there, is run only where a quicker level comes near LZMA.
//
// Entropies are counted in fixed point, 2^-16 bit, so that the choice is the
// same on every platform whatever its log2 rounds to.
constexpr uint64_t kBitUnits = 1u << 16;
// Tenths of a bit per byte: a uniform frame's sample of ~2000 bytes measures
// ~7.91 bits a byte.
constexpr uint64_t kUniformTenths = 78;
constexpr uint64_t kConstantTenths = 10;
// Hundredths: deflate's output against the order-0 entropy; literal-only
// coding lands just above it.
constexpr uint64_t kNoMatchesPercent = 98;
// Hundredths: where LZMA's sector data is at most this share of the quick
// deflate's, level 9 is not run, since it cannot win: it gains at most 6 %
// over level 4 on text and tables, and LZMA wins such hunks by 7 to 18 %
// over level 9. Closer than that, level 9 is run and the smaller kept.
constexpr uint64_t kLzmaClearPercent = 92;

// n * log2(n) in kBitUnits for every count a frame's histogram can hold.
const std::array<uint64_t, sector::kRawSectorSize + 1>& countLogTable() {
  static const auto table = [] {
    std::array<uint64_t, sector::kRawSectorSize + 1> values{};
    for (size_t n = 1; n < values.size(); ++n) {
      const double nLogN = static_cast<double>(n) * std::log2(static_cast<double>(n));
      values[n] = static_cast<uint64_t>(std::llround(nLogN * kBitUnits));
    }
    return values;
  }();
  return table;
}

// The order-0 entropy of `bytes`, in kBitUnits in all.
uint64_t entropyUnits(std::span<const uint8_t> bytes) {
  std::array<uint32_t, 256> counts{};
  for (uint8_t b : bytes) ++counts[b];
  const auto& nLogN = countLogTable();
  uint64_t sum = 0;
  for (uint32_t count : counts) sum += nLogN[count];
  return nLogN[bytes.size()] - sum;
}

}  // namespace

struct CdHunkEncoder::Codecs {
  lzma_stream lzma = LZMA_STREAM_INIT;
  lzma_options_lzma lzmaOptions{};
  z_stream deflater{};
  bool deflaterReady = false;
  z_stream quickDeflater{};
  bool quickDeflaterReady = false;
#if PATCHER_HAVE_FLAC
  FLAC__StreamEncoder* flac = nullptr;
  std::vector<FLAC__int32> samples;
#endif

  explicit Codecs(uint32_t dataBytes) {
    lzma_lzma_preset(&lzmaOptions, kLzmaPreset);
    lzmaOptions.dict_size = cd_settings::lzmaDictionarySize(dataBytes);
    lzmaOptions.lc = cd_settings::kLzmaLc;
    lzmaOptions.lp = cd_settings::kLzmaLp;
    lzmaOptions.pb = cd_settings::kLzmaPb;
    lzmaOptions.ext_flags = 0;  // no end marker: the reader knows the size
    deflaterReady = deflateInit2(&deflater, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
    quickDeflaterReady = deflateInit2(&quickDeflater, kQuickDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8,
                                      Z_DEFAULT_STRATEGY) == Z_OK;
#if PATCHER_HAVE_FLAC
    flac = FLAC__stream_encoder_new();
    samples.resize(dataBytes / 2);
#endif
  }
  ~Codecs() {
    lzma_end(&lzma);
    if (deflaterReady) deflateEnd(&deflater);
    if (quickDeflaterReady) deflateEnd(&quickDeflater);
#if PATCHER_HAVE_FLAC
    if (flac != nullptr) FLAC__stream_encoder_delete(flac);
#endif
  }

  // Appends the raw LZMA1 stream of `in` to `out`; false when it does not
  // fit in `limit` bytes in all.
  Result<bool> compressLzma(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t limit) {
    lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &lzmaOptions}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_raw_encoder(&lzma, filters) != LZMA_OK) {
      return Status::error("cannot start the LZMA encoder");
    }
    const size_t start = out.size();
    out.resize(limit);
    lzma.next_in = in.data();
    lzma.avail_in = in.size();
    lzma.next_out = out.data() + start;
    lzma.avail_out = limit - start;
    const lzma_ret result = lzma_code(&lzma, LZMA_FINISH);
    out.resize(limit - lzma.avail_out);
    if (result == LZMA_STREAM_END) return true;
    if (result == LZMA_OK || result == LZMA_BUF_ERROR) return false;  // out of room
    return Status::error("the LZMA encoder failed");
  }

  // Appends the raw deflate stream of `in` to `out`; false when it does not
  // fit in `limit` bytes in all.
  Result<bool> deflate(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t limit) {
    return deflateWith(deflater, deflaterReady, in, out, limit);
  }
  // The same at kQuickDeflateLevel, for its size only.
  Result<bool> quickDeflate(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t limit) {
    return deflateWith(quickDeflater, quickDeflaterReady, in, out, limit);
  }

  static Result<bool> deflateWith(z_stream& stream, bool ready, std::span<const uint8_t> in,
                                  std::vector<uint8_t>& out, size_t limit) {
    if (!ready || deflateReset(&stream) != Z_OK) {
      return Status::error("cannot start the deflate encoder");
    }
    const size_t start = out.size();
    if (start >= limit) return false;
    out.resize(limit);
    stream.next_in = const_cast<Bytef*>(in.data());
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = out.data() + start;
    stream.avail_out = static_cast<uInt>(limit - start);
    const int result = ::deflate(&stream, Z_FINISH);
    out.resize(limit - stream.avail_out);
    if (result == Z_STREAM_END) return true;
    if (result == Z_OK || result == Z_BUF_ERROR) return false;
    return Status::error("the deflate encoder failed");
  }

#if PATCHER_HAVE_FLAC
  struct FlacOutput {
    std::vector<uint8_t>* out;
    size_t limit;
    bool overflow = false;
  };

  // Keeps the audio frames only: the reader supplies the stream header.
  static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                              size_t bytes, uint32_t samples, uint32_t,
                                              void* client) {
    FlacOutput& output = *static_cast<FlacOutput*>(client);
    if (samples == 0) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;  // metadata
    if (output.out->size() + bytes > output.limit) {
      output.overflow = true;
      return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    output.out->insert(output.out->end(), buffer, buffer + bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }

  // Appends the FLAC frames of `in` (16-bit big-endian stereo samples).
  Result<bool> compressFlac(std::span<const uint8_t> in, std::vector<uint8_t>& out, size_t limit) {
    for (size_t i = 0; i < in.size() / 2; ++i) {
      samples[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] << 8 | in[2 * i + 1]));
    }
    FlacOutput output{&out, limit};
    const uint32_t pairs = static_cast<uint32_t>(in.size() / 4);
    if (flac == nullptr || !FLAC__stream_encoder_set_channels(flac, 2) ||
        !FLAC__stream_encoder_set_bits_per_sample(flac, 16) ||
        !FLAC__stream_encoder_set_sample_rate(flac, kFlacSampleRate) ||
        !FLAC__stream_encoder_set_compression_level(flac, kFlacLevel) ||
        !FLAC__stream_encoder_set_blocksize(
            flac, cd_settings::flacBlockSize(static_cast<uint32_t>(in.size()))) ||
        !FLAC__stream_encoder_set_total_samples_estimate(flac, pairs) ||
        FLAC__stream_encoder_init_stream(flac, write, nullptr, nullptr, nullptr, &output) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      return Status::error("cannot start the FLAC encoder");
    }
    const bool processed = FLAC__stream_encoder_process_interleaved(flac, samples.data(), pairs);
    const bool finished = FLAC__stream_encoder_finish(flac);
    if (output.overflow) return false;
    if (!processed || !finished) return Status::error("the FLAC encoder failed");
    return true;
  }
#endif
};

CdHunkEncoder::CdHunkEncoder(uint32_t hunkBytes)
    : frames_(hunkBytes / kFrameBytes),
      data_(size_t{frames_} * kFrameDataBytes),
      subcode_(size_t{frames_} * kFrameSubcodeBytes),
      eccFlags_((frames_ + 7) / 8),
      codecs_(std::make_unique<Codecs>(static_cast<uint32_t>(data_.size()))) {}

CdHunkEncoder::~CdHunkEncoder() = default;

Result<std::optional<CdCodec>> CdHunkEncoder::encode(std::span<const uint8_t> hunk, bool tryFlac,
                                                     std::vector<uint8_t>& stored) {
  const size_t limit = hunk.size() - 1;  // a codec must save at least a byte
  std::optional<CdCodec> best;
  stored.clear();
  auto keep = [&](CdCodec codec) {
    if (!best || candidate_.size() < stored.size() ||
        (codec == CdCodec::kLzma && candidate_.size() == stored.size())) {
      best = codec;
      stored.swap(candidate_);
    }
  };

  // The sector data of all frames, then the subcode of all frames.
  std::fill(eccFlags_.begin(), eccFlags_.end(), 0);
  for (uint32_t frame = 0; frame < frames_; ++frame) {
    const uint8_t* in = hunk.data() + size_t{frame} * kFrameBytes;
    uint8_t* data = data_.data() + size_t{frame} * kFrameDataBytes;
    std::memcpy(data, in, kFrameDataBytes);
    std::memcpy(subcode_.data() + size_t{frame} * kFrameSubcodeBytes, in + kFrameDataBytes,
                kFrameSubcodeBytes);
  }

#if PATCHER_HAVE_FLAC
  if (tryFlac) {
    candidate_.clear();
    Result<bool> fits = codecs_->compressFlac(data_, candidate_, limit);
    if (!fits.ok()) return fits.status();
    if (*fits) {
      fits = codecs_->deflate(subcode_, candidate_, limit);
      if (!fits.ok()) return fits.status();
      if (*fits) keep(CdCodec::kFlac);
    }
  }
#else
  (void)tryFlac;
#endif

  // cdlz and cdzl leave out what the reader regenerates. Each frame's
  // remaining bytes are measured for the choice of LZMA (see kUniformTenths).
  bool lzmaMayWin = false;
  bool anyUniform = false;
  uint64_t entropy = 0;  // order-0 entropy of all frames, in kBitUnits
  for (uint32_t frame = 0; frame < frames_; ++frame) {
    uint8_t* data = data_.data() + size_t{frame} * kFrameDataBytes;
    std::span<const uint8_t> measured(data, kFrameDataBytes);
    if (regenerable({data, kFrameDataBytes})) {
      eccFlags_[frame / 8] |= static_cast<uint8_t>(1u << (frame % 8));
      std::memset(data + mode1::kSync.offset, 0, mode1::kSync.size);
      std::memset(data + mode1::kPParity.offset, 0, mode1::kPParity.size + mode1::kQParity.size);
      measured = measured.subspan(mode1::kSync.size, mode1::kPParity.offset - mode1::kSync.size);
    }
    const uint64_t units = entropyUnits(measured);
    const uint64_t tenthsScale = measured.size() * kBitUnits;  // units * 10 / this: tenths a byte
    if (units * 10 > kConstantTenths * tenthsScale && units * 10 < kUniformTenths * tenthsScale)
      lzmaMayWin = true;
    if (units * 10 >= kUniformTenths * tenthsScale) anyUniform = true;
    entropy += units;
  }
  // Hunks of constant frames alone cost LZMA little time.
  if (!anyUniform) lzmaMayWin = true;
  const size_t lengthBytes = cd_settings::storedLengthBytes(static_cast<uint32_t>(hunk.size()));
  // One codec's hunk in `candidate_`, kept when it is the smallest yet; the
  // length of its sector data, also when that did not fit.
  struct Attempt {
    bool fits;
    size_t dataLength;
  };
  auto attempt = [&](CdCodec codec) -> Result<Attempt> {
    candidate_.assign(eccFlags_.begin(), eccFlags_.end());
    candidate_.resize(candidate_.size() + lengthBytes);
    const size_t dataStart = candidate_.size();
    Result<bool> fits = codec == CdCodec::kLzma ? codecs_->compressLzma(data_, candidate_, limit)
                                                : codecs_->deflate(data_, candidate_, limit);
    if (!fits.ok()) return fits.status();
    const size_t dataLength = candidate_.size() - dataStart;
    if (!*fits) return Attempt{false, dataLength};
    storeBigEndian(candidate_.data() + eccFlags_.size(), dataLength, lengthBytes);
    fits = codecs_->deflate(subcode_, candidate_, limit);
    if (!fits.ok()) return fits.status();
    if (*fits) keep(codec);
    return Attempt{true, dataLength};
  };

  if (lzmaMayWin) {
    // LZMA first; deflate at level 9 only where the quick level comes near
    // it. On equal sizes LZMA is kept.
    Result<Attempt> lzma = attempt(CdCodec::kLzma);
    if (!lzma.ok()) return lzma.status();
    if (lzma->fits) {
      candidate_.clear();
      Result<bool> quickFits = codecs_->quickDeflate(data_, candidate_, limit);
      if (!quickFits.ok()) return quickFits.status();
      if (lzma->dataLength * 100 <= kLzmaClearPercent * candidate_.size()) return best;
    }
    Result<Attempt> zlib = attempt(CdCodec::kZlib);
    if (!zlib.ok()) return zlib.status();
    return best;
  }

  // Deflate first, LZMA then where deflate's result says it may win.
  Result<Attempt> zlib = attempt(CdCodec::kZlib);
  if (!zlib.ok()) return zlib.status();
  // Deflate below the bytes' order-0 entropy found repeats, which LZMA may
  // code for less; where deflate cannot shrink the sector data at all
  // (random bytes, already compressed data), LZMA's literals cannot either.
  const bool shrinks = zlib->fits && zlib->dataLength < data_.size();
  const bool repeats = zlib->dataLength * 8 * kBitUnits * 100 < kNoMatchesPercent * entropy;
  if (shrinks && repeats) {
    Result<Attempt> lzma = attempt(CdCodec::kLzma);
    if (!lzma.ok()) return lzma.status();
  }
  return best;
}

}  // namespace patcher::chd
