// DOS file sharing: the open-mode byte, DOS's sharing table, and its enforcement between host
// processes (nodes) with host file locks.
#pragma once

#include <cstdint>
#include <string>

enum class AccessMode : uint8_t { Read = 0, Write = 1, ReadWrite = 2 };
enum class ShareMode : uint8_t {
  Compatibility = 0,
  DenyAll = 1,
  DenyWrite = 2,
  DenyRead = 3,
  DenyNone = 4,
};

// Fields of the open-mode byte (AL of INT 21h AH=3Dh).
constexpr uint8_t OpenReadOnly = 0x00;
constexpr uint8_t OpenWriteOnly = 0x01;
constexpr uint8_t OpenReadWrite = 0x02;
constexpr uint8_t OpenAccessMask = 0x07;
constexpr uint8_t OpenDenyAll = 0x10;
constexpr uint8_t OpenDenyWrite = 0x20;
constexpr uint8_t OpenDenyRead = 0x30;
constexpr uint8_t OpenDenyNone = 0x40;
constexpr uint8_t OpenShareMask = 0x70;
constexpr int OpenShareShift = 4;
constexpr uint8_t OpenNoInherit = 0x80;

struct OpenKind {
  AccessMode access = AccessMode::Read;
  ShareMode share = ShareMode::Compatibility;
};

// Decodes an open-mode byte; false for an access or sharing code DOS does not know.
bool DecodeOpenMode(uint8_t mode, OpenKind* kind);

// DOS's sharing table: may opener open a file that holder has open? sameProcess matters for
// compatibility mode, which one process may repeat at will; readOnlyFile for the entries that
// DOS allows only on read-only files.
bool OpensAreCompatible(OpenKind holder, OpenKind opener, bool sameProcess, bool readOnlyFile);

// Registers an open of the host file behind fd (hostPath names it) against every open of it in
// this and other processes. Returns 0 with a token for ShareRelease, or a DOS error code (32
// for a sharing violation).
uint16_t ShareAcquire(int fd, const std::string& hostPath, OpenKind kind, bool readOnlyFile,
                      int* token);
void ShareRelease(int token);
// Drops every registration and its host descriptors.
void ShareReleaseAll();
