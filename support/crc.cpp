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

// Slicing tables. CRC-32, reflected: entry [k][i] is byte i followed by k zero bytes. CRC-16,
// with the byte entering at the low end: entry [k][i] is i times x^(16 + 8k) modulo the
// polynomial, so eight bytes and the register's two fold in at once.
constexpr int Slices = 8;

using Crc32Slices = std::array<std::array<uint32_t, 256>, Slices>;
using Crc16Slices = std::array<std::array<uint16_t, 256>, Slices>;

constexpr Crc32Slices MakeCrc32Slices() {
  Crc32Slices t{};
  t[0] = MakeCrc32Table();
  for (int k = 1; k < Slices; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Crc16Slices MakeCrc16Slices() {
  Crc16Slices t{};
  t[0] = MakeCrc16Table();  // i x^16
  for (int k = 1; k < Slices; ++k)
    for (int i = 0; i < 256; ++i)
      t[k][i] = static_cast<uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}

constinit const Crc32Slices crc32Slices = MakeCrc32Slices();
constinit const Crc16Slices crc16Slices = MakeCrc16Slices();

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

uint32_t Crc32Block(uint32_t crc, const uint8_t* bytes, size_t count) {
  const Crc32Slices& t = crc32Slices;
  for (; count >= Slices; count -= Slices, bytes += Slices) {
    uint32_t low = crc ^ (uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                          uint32_t(bytes[3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]];
  }
  for (; count > 0; --count) crc = Crc32Update(crc, *bytes++);
  return crc;
}

uint16_t Crc16Block(uint16_t crc, const uint8_t* bytes, size_t count) {
  // Eight bytes on: the register times x^64, the first six bytes times x^56 .. x^16 (all
  // reduced), the last two as they are.
  const Crc16Slices& t = crc16Slices;
  for (; count >= Slices; count -= Slices, bytes += Slices) {
    crc = static_cast<uint16_t>(t[7][crc >> 8] ^ t[6][crc & 0xFF] ^ t[5][bytes[0]] ^
                                t[4][bytes[1]] ^ t[3][bytes[2]] ^ t[2][bytes[3]] ^ t[1][bytes[4]] ^
                                t[0][bytes[5]] ^ (bytes[6] << 8 | bytes[7]));
  }
  for (; count > 0; --count) crc = Crc16Update(crc, *bytes++);
  return crc;
}
