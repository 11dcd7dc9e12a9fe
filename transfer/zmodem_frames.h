// ZMODEM framing of the sender: hex and binary headers, ZDLE escaping, data subpackets and the
// reception of the receiver's headers.
#pragma once

#include <cstdint>

#include "transfer/protocol_data.h"
#include "transfer/zmodem.h"

// The bytes b becomes on the line (1 or 2), written at out; lastSent follows.
int EscapeByte(ZmodemRecord& z, uint8_t b, uint8_t* out);

// Hex headers always carry a CRC-16; binary ones the CRC the receiver announced.
void SendHexHeader(ZmodemRecord& z, ProtocolData& d, uint8_t type);
void SendBinaryHeader(ZmodemRecord& z, ProtocolData& d, uint8_t type);

// Escapes dataLength bytes of rawBuffer into escapeBuffer and keeps their CRC in d.crc.
void BuildSubpacket(ZmodemRecord& z, ProtocolData& d);
// Queues the built subpacket with frameEnd and its CRC; filePos and the counts move on.
void SendSubpacket(ZmodemRecord& z, ProtocolData& d);

// Takes received characters while there are any, until a header is complete (9937, headerState
// 6) or a pass-ending code: 9915 damaged, 9902 cancelled, 9925-9928 a frame end. 9938 while
// nothing is complete.
void ReceiveHeader(ZmodemRecord& z, ProtocolData& d);
