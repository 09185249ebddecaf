#include "patcher/ecm/ecm_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tools/fixture/ecm_writer.h"
#include "tools/fixture/synthetic_disc.h"

namespace patcher::ecm {
namespace {

class MemoryInput : public ByteInput {
 public:
  explicit MemoryInput(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> read(std::span<uint8_t> buffer) override {
    const size_t n = std::min(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  std::string bytes_;
  size_t position_ = 0;
};

// Decodes all of `ecm`, asking for `chunk` bytes a call.
Result<std::string> decodeAll(const std::string& ecm, size_t chunk) {
  MemoryInput input(ecm);
  EcmDecoder decoder(input);
  std::string out;
  std::string buffer(chunk, '\0');
  for (;;) {
    Result<size_t> got = decoder.read(std::span(reinterpret_cast<uint8_t*>(buffer.data()), chunk));
    if (!got.ok()) return got.status();
    if (*got == 0) return out;
    out.append(buffer, 0, *got);
  }
}

// Mode 1 sectors with audio-like bytes between them and a tail that is no
// whole sector: every record type the program takes, with runs of each.
std::string mixedImage() {
  std::string raw;
  for (int64_t lba = 0; lba < 4; ++lba) raw += fixture::syntheticSector(7, lba);
  raw += fixture::arbitraryBytes(2 * 2352, 11);
  for (int64_t lba = 6; lba < 8; ++lba) raw += fixture::syntheticSector(7, lba);
  std::string damaged = fixture::syntheticSector(7, 8);
  damaged[100] ^= 1;  // a sector whose EDC no longer matches stays raw
  raw += damaged;
  raw += fixture::arbitraryBytes(1000, 12);
  return raw;
}

TEST(EcmDecoder, GivesBackTheImageWhateverTheReadSize) {
  const std::string raw = mixedImage();
  const std::string ecm = fixture::ecmImage(raw);
  ASSERT_LT(ecm.size(), raw.size() - 6 * 290);  // six sectors were stored as Mode 1
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{2352}, size_t{1} << 16}) {
    Result<std::string> decoded = decodeAll(ecm, chunk);
    ASSERT_TRUE(decoded.ok()) << chunk << ": " << decoded.status().message();
    EXPECT_TRUE(*decoded == raw) << "read size " << chunk;
  }
  MemoryInput input(ecm);
  Result<int64_t> size = decodedSize(input, INT64_MAX);
  ASSERT_TRUE(size.ok()) << size.status().message();
  EXPECT_EQ(*size, static_cast<int64_t>(raw.size()));
}

TEST(EcmDecoder, EmptyImage) {
  const std::string ecm = fixture::ecmImage("");
  Result<std::string> decoded = decodeAll(ecm, 100);
  ASSERT_TRUE(decoded.ok()) << decoded.status().message();
  EXPECT_EQ(*decoded, "");
}

// Passes over record data without having it, as a seek would: the size walk
// then sees nothing but the record heads. One byte a read, so that nothing
// past a head is ever in the decoder's buffer.
class HeadsOnlyInput : public MemoryInput {
 public:
  using MemoryInput::MemoryInput;
  Result<size_t> read(std::span<uint8_t> buffer) override {
    return MemoryInput::read(buffer.first(std::min<size_t>(buffer.size(), 1)));
  }
  Result<uint64_t> skip(uint64_t count) override { return count; }
};

// Zero bytes forever after the signature: a record of one raw byte after
// another, with no end.
class EndlessZeros : public ByteInput {
 public:
  Result<size_t> read(std::span<uint8_t> buffer) override {
    if (signature_.size() > given_) {
      const size_t n = std::min(buffer.size(), signature_.size() - given_);
      std::memcpy(buffer.data(), signature_.data() + given_, n);
      given_ += n;
      return n;
    }
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    return buffer.size();
  }
  Result<uint64_t> skip(uint64_t count) override { return count; }

 private:
  std::string signature_{"ECM\0", 4};
  size_t given_ = 0;
};

// The size walk stops at the first byte past what the caller can use.
TEST(EcmDecoder, SizeWalkStopsPastTheLimit) {
  EndlessZeros endless;
  Result<int64_t> size = decodedSize(endless, 100000);
  ASSERT_TRUE(size.ok()) << size.status().message();
  EXPECT_EQ(*size, 100001);
  const struct {
    int64_t limit;
    int64_t expected;
  } cases[] = {
      {2352 * 3, 2352 * 3},  // exactly the limit: the size itself
      {2352 * 3 - 1, 2352 * 3},
      {0, 1},
  };
  for (const auto& c : cases) {
    HeadsOnlyInput three(std::string("ECM\0", 4) + fixture::ecmRecordHead(1, 3) +
                         fixture::ecmRecordHead(0, 0) + std::string(4, '\0'));
    Result<int64_t> walked = decodedSize(three, c.limit);
    ASSERT_TRUE(walked.ok()) << walked.status().message();
    EXPECT_EQ(*walked, c.expected) << c.limit;
  }
}

TEST(EcmDecoder, RecordHeadsOfEveryLength) {
  // Counts at both ends of heads of one to five bytes.
  for (uint64_t count : {uint64_t{1}, uint64_t{32}, uint64_t{33}, uint64_t{4096}, uint64_t{4097},
                         uint64_t{1} << 19, (uint64_t{1} << 19) + 1, uint64_t{1} << 26,
                         (uint64_t{1} << 26) + 1, (uint64_t{1} << 32) - 1}) {
    HeadsOnlyInput input(std::string("ECM\0", 4) + fixture::ecmRecordHead(1, count) +
                         fixture::ecmRecordHead(0, 0) + std::string(4, '\0'));
    Result<int64_t> size = decodedSize(input, INT64_MAX);
    ASSERT_TRUE(size.ok()) << count << ": " << size.status().message();
    EXPECT_EQ(*size, static_cast<int64_t>(count * 2352)) << count;
  }
}

struct Refusal {
  const char* reason;
  std::string ecm;
  const char* message;
};

std::string withByte(std::string bytes, size_t at, char value) {
  bytes[at] = value;
  return bytes;
}

TEST(EcmDecoder, RefusesDamagedFiles) {
  const std::string raw = mixedImage();
  const std::string good = fixture::ecmImage(raw);
  const std::string signature("ECM\0", 4);
  const Refusal cases[] = {
      {"empty file", "", kNoSignature},
      {"another signature", withByte(good, 2, 'N'), kNoSignature},
      {"three bytes", good.substr(0, 3), kNoSignature},
      {"no records", signature, kEndsEarly},
      {"cut in a record head", signature + "\x84", kEndsEarly},
      {"cut in the sector data", good.substr(0, 100), kEndsEarly},
      {"cut before the checksum", good.substr(0, good.size() - 4), kEndsEarly},
      {"cut in the checksum", good.substr(0, good.size() - 1), kEndsEarly},
      {"checksum changed", withByte(good, good.size() - 2, good[good.size() - 2] ^ 0x40),
       kChecksumMismatch},
      {"user data changed", withByte(good, 4 + 1 + 3 + 10, good[4 + 1 + 3 + 10] ^ 0x01),
       kChecksumMismatch},
      {"Mode 2 form 1 record", signature + fixture::ecmRecordHead(2, 1) + std::string(2052, 'x'),
       kModeTwoSectors},
      {"Mode 2 form 2 record", signature + fixture::ecmRecordHead(3, 1) + std::string(2328, 'x'),
       kModeTwoSectors},
      {"head of six bytes", signature + "\x80\x80\x80\x80\x80\x00", kDamagedRecord},
      {"count past 32 bits", signature + "\x80\x80\x80\x80\x7F", kDamagedRecord},
  };
  for (const Refusal& c : cases) {
    Result<std::string> decoded = decodeAll(c.ecm, 4096);
    ASSERT_FALSE(decoded.ok()) << c.reason;
    EXPECT_EQ(decoded.status().message(), c.message) << c.reason;
  }
  // The size walk reads no data and no checksum value: it refuses only
  // what it reads.
  for (const Refusal& c : cases) {
    MemoryInput input(c.ecm);
    Result<int64_t> size = decodedSize(input, INT64_MAX);
    const std::string message = c.message;
    if (message == kChecksumMismatch) {
      EXPECT_TRUE(size.ok()) << c.reason;
    } else {
      ASSERT_FALSE(size.ok()) << c.reason;
      EXPECT_EQ(size.status().message(), message) << c.reason;
    }
  }
}

TEST(EcmDecoder, AnErrorStays) {
  MemoryInput input("ECM");
  EcmDecoder decoder(input);
  uint8_t buffer[16];
  for (int i = 0; i < 2; ++i) {
    Result<size_t> got = decoder.read(buffer);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.status().message(), kNoSignature);
  }
}

// The input's own failure at the signature (a read error, a stop that was
// asked for) is reported as itself, not as a file without a signature.
class FailingInput : public ByteInput {
 public:
  explicit FailingInput(Status failure) : failure_(std::move(failure)) {}
  Result<size_t> read(std::span<uint8_t>) override { return failure_; }

 private:
  Status failure_;
};

TEST(EcmDecoder, TheInputsOwnFailureAtTheSignatureStays) {
  for (const Status& failure : {fileError("read", "disc.bin.ecm", "Input/output error"),
                                Status::error("interrupted", ErrorKind::kInterrupted)}) {
    FailingInput decoding(failure);
    EcmDecoder decoder(decoding);
    uint8_t buffer[16];
    Result<size_t> got = decoder.read(buffer);
    EXPECT_EQ(got.status().message(), failure.message());
    EXPECT_EQ(got.status().kind(), failure.kind());
    FailingInput sizing(failure);
    Result<int64_t> size = decodedSize(sizing, 1 << 20);
    EXPECT_EQ(size.status().message(), failure.message());
    EXPECT_EQ(size.status().kind(), failure.kind());
  }
}

}  // namespace
}  // namespace patcher::ecm
