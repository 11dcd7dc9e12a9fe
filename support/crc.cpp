/*
 * Computes both CRC tables at compile time and folds one byte per call through them. The CRC-16
 * shifts left, the CRC-32 right, so their tables are not built alike.
 */
#include "support/crc.h"

#include <array>

namespace {

constexpr uint16_t kPoly16 = 0x1021;
constexpr uint32_t kPoly32 = 0xEDB88320;

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ kPoly16 : crc << 1);
    t[i] = crc;
  }
  return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ kPoly32 : crc >> 1;
    t[i] = crc;
  }
  return t;
}

}  // namespace

constinit const std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();
constinit const std::array<uint32_t, 256> Crc32Table = MakeCrc32Table();
// The pointer is itself not const and can be redirected; Crc32Update reads the array directly and
// would not follow it.
constinit const uint32_t* Crc32TablePtr = Crc32Table.data();

uint16_t Crc16Update(uint16_t crc, uint8_t b) {
  // With crc 0100h and byte 0, the high byte selects entry 1 and the result is 1021h.
  return static_cast<uint16_t>((crc << 8) ^ Crc16Table[crc >> 8] ^ b);
}

uint32_t Crc32Update(uint32_t crc, uint8_t b) { return Crc32Table[(crc ^ b) & 0xFF] ^ (crc >> 8); }
