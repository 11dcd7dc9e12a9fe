// The CRC-16/XMODEM step and the CRC-32 (IEEE 802.3) table of the transfer protocol.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Entry i is the CRC of the byte i in the high byte (polynomial 1021h).
extern const std::array<uint16_t, 256> Crc16Table;
// Reflected polynomial EDB88320h.
extern const std::array<uint32_t, 256> Crc32Table;
// The table the transfer code folds bytes through.
extern const uint32_t* Crc32TablePtr;

// One step: the data byte enters at the low end, so a block's CRC is finished by feeding two
// zero bytes. The caller owns the initial value.
uint16_t Crc16Update(uint16_t crc, uint8_t b);
// One reflected CRC-32 step, without the initial or final inversion.
uint32_t Crc32Update(uint32_t crc, uint8_t b);

// The same over count bytes, eight at a time through eight tables (slicing by 8): what the
// steps above give byte by byte.
uint16_t Crc16Block(uint16_t crc, const uint8_t* bytes, size_t count);
uint32_t Crc32Block(uint32_t crc, const uint8_t* bytes, size_t count);
