// Arbitrary bytes as patch metadata: the reader must neither crash nor
// recurse, and every text it accepts must come out as valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "patcher/patch/metadata_reader.h"

namespace {

// Strict check: lead bytes 0xC0, 0xC1 and those above 0xF4 are refused at once, as are stray
// continuation bytes.
bool isValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    size_t length;
    char32_t c;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      length = 2, c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3, c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4, c = b & 0x07;
    } else {
      return false;
    }
    // Catches a sequence cut off by the end of the text before its missing bytes are read.
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Refuses code points written longer than needed: E0 80 80 decodes to 0, below the 0x800 that
    // three bytes must reach. Surrogates fail too, such as ED A0 80, which gives 0xD800.
    const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  patcher::patch::PatchHeader header;
  patcher::Status status = patcher::patch::decodeMetadata({data, size}, header);
  // A refusal is a valid outcome; the texts are checked only after the reader has accepted the
  // input.
  if (!status.ok()) return 0;
  for (const std::string* text : {&header.OrigTrack1SHA256, &header.OrigTrack2SHA256,
                                  &header.TargetTrack1SHA256, &header.CueText}) {
    if (!isValidUtf8(*text)) std::abort();
  }
  // Only the names are text; run is not looked at.
  for (const auto& [name, run] : header.Bases) {
    if (!isValidUtf8(name)) std::abort();
  }
  return 0;
}
