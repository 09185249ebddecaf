// The fuzzed input as the audio readers see a file: reads at offsets that
// must lie inside it. A read outside is the reader's fault (it asked for
// bytes it had not checked were there), so it aborts for the fuzzer to see.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "patcher/audio/wav_header.h"
#include "patcher/status/status.h"

inline patcher::audio::ReadAt checkedReadAt(const uint8_t* data, size_t size) {
  return [data, fileSize = static_cast<int64_t>(size)](std::span<uint8_t> buffer, int64_t offset) {
    if (offset < 0 || offset > fileSize ||
        static_cast<int64_t>(buffer.size()) > fileSize - offset) {
      std::abort();
    }
    std::memcpy(buffer.data(), data + offset, buffer.size());
    return patcher::Status();
  };
}
