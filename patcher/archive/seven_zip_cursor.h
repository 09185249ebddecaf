// The bytes of a .7z header taken in order, in the format's encodings:
// little-endian fixed-size numbers, its variable-length numbers, bit fields
// with the first item in the highest bit, and CRC lists with their
// "all defined" byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace patcher::archive {

// The header's bytes taken in order. The first fault sticks: every later
// read gives zeros and no bytes, so a parse runs to its end with bounded
// loops (every count is checked against what is left) and reports that one.
class SevenZipCursor {
 public:
  explicit SevenZipCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  static uint64_t littleEndian(std::span<const uint8_t> bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    return value;
  }

  bool failed() const { return !fault_.empty(); }
  const std::string& fault() const { return fault_; }
  void fail(const std::string& cause) {
    if (fault_.empty()) fault_ = cause;
    at_ = bytes_.size();
  }
  size_t left() const { return bytes_.size() - at_; }

  uint8_t byte() {
    if (left() < 1) {
      fail("ends early");
      return 0;
    }
    return bytes_[at_++];
  }
  std::span<const uint8_t> take(uint64_t count) {
    if (count > left()) {
      fail("ends early");
      return {};
    }
    const std::span<const uint8_t> taken = bytes_.subspan(at_, static_cast<size_t>(count));
    at_ += static_cast<size_t>(count);
    return taken;
  }
  uint32_t u32() { return static_cast<uint32_t>(littleEndian(take(4))); }
  uint64_t u64() { return littleEndian(take(8)); }
  // The format's variable-length number: the leading one bits of the first
  // byte count the little-endian bytes that follow, its other bits are the
  // value's highest.
  uint64_t number() {
    const uint8_t first = byte();
    int extra = 0;
    while (extra < 8 && (first & (0x80 >> extra)) != 0) ++extra;
    const uint64_t low = littleEndian(take(static_cast<uint64_t>(extra)));
    if (extra >= 7) return low;
    const uint64_t high = first & ((0x80u >> extra) - 1);
    return low | (high << (8 * extra));
  }
  // A number that counts items each taking at least one byte of what is left.
  uint64_t count() {
    const uint64_t n = number();
    if (n > left()) fail("a count larger than the header");
    return failed() ? 0 : n;
  }
  // A number no larger than `limit`.
  uint64_t bounded(uint64_t limit, const char* what) {
    const uint64_t n = number();
    if (n > limit) fail(std::string(what) + " out of bounds");
    return failed() ? 0 : n;
  }
  // `count` bits, the first in the highest bit of the first byte.
  std::vector<bool> bits(uint64_t count) {
    std::vector<bool> set;
    if (count > left() * 8) {
      fail("a bit field larger than the header");
      return set;
    }
    set.resize(static_cast<size_t>(count));
    uint8_t current = 0;
    for (size_t i = 0; i < set.size(); ++i) {
      if (i % 8 == 0) current = byte();
      set[i] = (current & (0x80 >> (i % 8))) != 0;
    }
    return set;
  }
  // "all defined" or its bit field.
  std::vector<bool> definedBits(uint64_t count) {
    if (byte() != 0) return std::vector<bool>(static_cast<size_t>(count), true);
    return bits(count);
  }
  std::vector<std::optional<uint32_t>> digests(uint64_t count) {
    const std::vector<bool> defined = definedBits(count);
    std::vector<std::optional<uint32_t>> crcs(defined.size());
    for (size_t i = 0; i < defined.size(); ++i) {
      if (defined[i]) crcs[i] = u32();
    }
    if (crcs.size() != count) fail("digests out of bounds");
    return crcs;
  }
  // What follows must be `id`.
  void expect(uint8_t id) {
    if (byte() != id) fail("unexpected property");
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
  std::string fault_;
};

}  // namespace patcher::archive
