// Text files opened with an explicit DOS sharing mode, so that several nodes can read the same
// screen files at once: the kit's own text-file device over DOS handles.
#pragma once

#include <cstdint>

#include "platform/runtime/files.h"
#include "platform/text/str.h"

// A text file record whose device is this one; the first word of its user area holds the DOS
// open mode of the last open.
using SharedTextFile = Text;

constexpr uint16_t SharedNoHandle = 0xFFFF;

// Sets the kit's sharing mode from the two permissions and prepares f for this device. Reset,
// Rewrite and Append then open it with that sharing.
void AssignShared(SharedTextFile& f, const Str255& name, bool allowRead, bool allowWrite);

// The device operations: 0 or the DOS error code.
int SharedOpen(SharedTextFile& f);
int SharedRead(SharedTextFile& f);
int SharedWrite(SharedTextFile& f);
int SharedClose(SharedTextFile& f);

// The open mode byte the last open of f handed to DOS.
uint16_t SharedDosOpenMode(const SharedTextFile& f);
