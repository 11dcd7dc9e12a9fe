// The host's records as raw byte images, read and written at the offsets of record_layout.h,
// so every byte no one interprets is written back exactly as read.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/record_layout.h"
#include "platform/text/str.h"

template <uint16_t Size>
struct RecordImage {
  static constexpr uint16_t kSize = Size;
  uint8_t bytes[Size] = {};

  uint8_t U8(uint16_t offset) const { return bytes[offset]; }
  bool Flag(uint16_t offset) const { return bytes[offset] != 0; }
  uint16_t U16(uint16_t offset) const { return bytes[offset] | (bytes[offset + 1] << 8); }
  int16_t I16(uint16_t offset) const { return static_cast<int16_t>(U16(offset)); }
  int32_t I32(uint16_t offset) const {
    return static_cast<int32_t>(U16(offset) | (uint32_t(U16(offset + 2)) << 16));
  }
  // A StrN field (capacity N): the characters its length byte names, at most N.
  template <int N>
  Str<N> Text(uint16_t offset) const {
    return Str<N>::FromBytes(bytes + offset + 1, bytes[offset]);
  }
  // A text whose start alone is fixed: its length byte, cut at the record's end.
  Str255 OpenText(uint16_t offset) const {
    size_t room = Size - offset - 1u;
    size_t n = bytes[offset] < room ? bytes[offset] : room;
    return Str255::FromBytes(bytes + offset + 1, n);
  }

  void SetU8(uint16_t offset, uint8_t v) { bytes[offset] = v; }
  void SetFlag(uint16_t offset, bool on) { bytes[offset] = on ? 1 : 0; }
  void SetU16(uint16_t offset, uint16_t v) {
    bytes[offset] = v & 0xFF;
    bytes[offset + 1] = v >> 8;
  }
  void SetI16(uint16_t offset, int16_t v) { SetU16(offset, static_cast<uint16_t>(v)); }
  void SetI32(uint16_t offset, int32_t v) {
    SetU16(offset, static_cast<uint32_t>(v) & 0xFFFF);
    SetU16(offset + 2, static_cast<uint32_t>(v) >> 16);
  }
  // Stores a text into a StrN field: length and characters; the bytes behind stay as they are.
  template <int N, int M>
  void SetText(uint16_t offset, const Str<M>& s) {
    Str<N> cut(s);
    bytes[offset] = cut.length;
    std::memcpy(bytes + offset + 1, cut.chars, cut.length);
  }
};

using DoorInfoRecord = RecordImage<DoorInfoSize>;
using HostConfigRecord = RecordImage<HostConfigSize>;
using BbsCountersRecord = RecordImage<BbsCountersSize>;
using ConferenceRecord = RecordImage<ConferenceSize>;

static_assert(sizeof(DoorInfoRecord) == 1704);
static_assert(sizeof(HostConfigRecord) == 15211);
static_assert(sizeof(BbsCountersRecord) == 131);
static_assert(sizeof(ConferenceRecord) == 718);
static_assert(std::is_trivially_copyable_v<DoorInfoRecord>);

// The two per-node records of the call, held for the whole run.
extern DoorInfoRecord DoorInfo;
extern HostConfigRecord HostConfig;

// The computer type name the door information names; empty past the end of the names table.
Str15 ComputerTypeName();
