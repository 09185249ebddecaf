/*
 * Computes SHA-1 over input that arrives in pieces of any size. Bytes collect in a 64-byte buffer,
 * and each time it fills, the compression step folds it into the five state words. Finishing feeds
 * the padding through the same path and reads the digest out of the state, so an object serves one
 * message: call update as often as needed, then finish once.
 */
#include "patcher/chd/sha1.h"

#include <cstring>

namespace patcher::chd {
namespace {

uint32_t rotl(uint32_t value, unsigned bits) { return (value << bits) | (value >> (32 - bits)); }

}  // namespace

void Sha1::block(const uint8_t* bytes) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = uint32_t{bytes[4 * i]} << 24 | uint32_t{bytes[4 * i + 1]} << 16 |
           uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
  }
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Sha1::update(std::span<const uint8_t> data) {
  totalBytes_ += data.size();
  for (uint8_t byte : data) {
    pending_[pendingBytes_++] = byte;
    if (pendingBytes_ == sizeof(pending_)) {
      block(pending_);
      pendingBytes_ = 0;
    }
  }
}

Sha1Digest Sha1::finish() {
  // The length is taken first because update counts the padding too. A 60-byte message has no room
  // for the length after its 0x80, so zeros complete that block and 56 more open a second.
  const uint64_t bits = totalBytes_ * 8;
  const uint8_t one = 0x80;
  update({&one, 1});
  const uint8_t zero = 0;
  while (pendingBytes_ != 56) update({&zero, 1});
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  update({length, 8});
  Sha1Digest digest;
  for (int i = 0; i < 20; ++i)
    digest[i] = static_cast<uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

Sha1Digest sha1(std::span<const uint8_t> data) {
  Sha1 hash;
  hash.update(data);
  return hash.finish();
}

}  // namespace patcher::chd
