// ecm_tool: ECM files of whole tracks for the full-size benchmark, written and
// read back the way a player's own ECM tool would, independent of the
// program's decoder.
//
//   ecm_tool encode IN OUT   OUT: the ECM file of IN (held in memory whole)
//   ecm_tool decode IN OUT   OUT: the bytes the ECM file IN stands for
//
// Decoding streams: each Mode 1 sector is rebuilt with table-driven EDC and
// parity (the usual way of such tools), every byte is counted into the
// checksum the file ends with, and a file whose checksum or records do not
// hold is refused with exit status 1.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/fixture/ecm_writer.h"

namespace {

constexpr size_t kSector = 2352;

struct Tables {
  std::array<uint32_t, 256> edc{};
  std::array<uint8_t, 256> forward{};
  std::array<uint8_t, 256> backward{};
  Tables() {
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t doubled = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      forward[i] = static_cast<uint8_t>(doubled);
      backward[i ^ forward[i]] = static_cast<uint8_t>(i);
      uint32_t crc = i;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
      edc[i] = crc;
    }
  }
};
const Tables kTables;

uint32_t edcOf(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kTables.edc[(crc ^ data[i]) & 0xFF];
  return crc;
}

// One of the two RSPC parity sets over the sector from its header on.
void parity(uint8_t* sector, size_t majorCount, size_t minorCount, size_t majorMult,
            size_t minorInc, uint8_t* out) {
  const uint8_t* from = sector + 12;
  const size_t size = majorCount * minorCount;
  for (size_t major = 0; major < majorCount; ++major) {
    size_t index = (major >> 1) * majorMult + (major & 1);
    uint8_t a = 0, b = 0;
    for (size_t minor = 0; minor < minorCount; ++minor) {
      const uint8_t value = from[index];
      index += minorInc;
      if (index >= size) index -= size;
      a ^= value;
      b ^= value;
      a = kTables.forward[a];
    }
    a = kTables.backward[kTables.forward[a] ^ b];
    out[major] = a;
    out[major + majorCount] = a ^ b;
  }
}

// The Mode 1 sector whose address (3 bytes) and user data are in `sector`
// at 12 and 16 already.
void rebuildModeOne(uint8_t* sector) {
  static const uint8_t kSync[12] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(sector, kSync, 12);
  sector[15] = 1;
  const uint32_t edc = edcOf(0, sector, 0x810);
  for (int i = 0; i < 4; ++i) sector[0x810 + i] = static_cast<uint8_t>(edc >> (8 * i));
  std::memset(sector + 0x814, 0, 8);
  parity(sector, 86, 24, 2, 86, sector + 0x81C);
  parity(sector, 52, 43, 86, 88, sector + 0x8C8);
}

int fail(const char* what) {
  std::fprintf(stderr, "ecm_tool: %s\n", what);
  return 1;
}

int encode(const char* in, const char* out) {
  std::ifstream input(in, std::ios::binary);
  if (!input) return fail("cannot open the input");
  const std::string raw((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  const std::string ecm = fixture::ecmImage(raw);
  std::ofstream output(out, std::ios::binary);
  output.write(ecm.data(), static_cast<std::streamsize>(ecm.size()));
  return output.good() ? 0 : fail("cannot write the output");
}

int decode(const char* in, const char* out) {
  std::FILE* input = std::fopen(in, "rb");
  std::FILE* output = std::fopen(out, "wb");
  if (input == nullptr || output == nullptr) return fail("cannot open the files");
  std::vector<char> inBuffer(1 << 20), outBuffer(1 << 20);
  std::setvbuf(input, inBuffer.data(), _IOFBF, inBuffer.size());
  std::setvbuf(output, outBuffer.data(), _IOFBF, outBuffer.size());
  uint8_t magic[4];
  if (std::fread(magic, 1, 4, input) != 4 || std::memcmp(magic, "ECM", 4) != 0) {
    return fail("not an ECM file");
  }
  uint32_t crc = 0;
  std::vector<uint8_t> bytes(1 << 16);
  std::array<uint8_t, kSector> sector{};
  for (;;) {
    int c = std::fgetc(input);
    if (c == EOF) return fail("the file ends inside a record head");
    const unsigned type = static_cast<unsigned>(c) & 3;
    uint64_t value = (static_cast<unsigned>(c) >> 2) & 0x1F;
    for (int shift = 5; c & 0x80; shift += 7) {
      if (shift > 32 || (c = std::fgetc(input)) == EOF) return fail("damaged record head");
      value |= static_cast<uint64_t>(c & 0x7F) << shift;
    }
    if (value == 0xFFFFFFFF) break;
    uint64_t count = value + 1;
    if (type == 0) {
      while (count > 0) {
        const size_t n = count < bytes.size() ? static_cast<size_t>(count) : bytes.size();
        if (std::fread(bytes.data(), 1, n, input) != n)
          return fail("the file ends inside a record");
        crc = edcOf(crc, bytes.data(), n);
        std::fwrite(bytes.data(), 1, n, output);
        count -= n;
      }
    } else if (type == 1) {
      for (; count > 0; --count) {
        if (std::fread(sector.data() + 12, 1, 3, input) != 3 ||
            std::fread(sector.data() + 16, 1, 2048, input) != 2048) {
          return fail("the file ends inside a record");
        }
        rebuildModeOne(sector.data());
        crc = edcOf(crc, sector.data(), kSector);
        std::fwrite(sector.data(), 1, kSector, output);
      }
    } else {
      return fail("Mode 2 records are not written by this tool's encoder");
    }
  }
  uint8_t stored[4];
  if (std::fread(stored, 1, 4, input) != 4) return fail("the file ends before its checksum");
  for (int i = 0; i < 4; ++i) {
    if (stored[i] != static_cast<uint8_t>(crc >> (8 * i))) return fail("checksum mismatch");
  }
  std::fclose(input);
  return std::fclose(output) == 0 ? 0 : fail("cannot write the output");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "encode") == 0) return encode(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return decode(argv[2], argv[3]);
  std::fprintf(stderr, "usage: ecm_tool encode|decode IN OUT\n");
  return 2;
}
