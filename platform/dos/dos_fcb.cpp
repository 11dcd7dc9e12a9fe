/*
 * Turns the file name at the start of a text into the 12 name bytes of an FCB and offers this to
 * programs as INT 21h AH=29h. The interrupt handler copies both the text and the current FCB bytes
 * out of emulated memory, because the keep flags can leave fields as they were. ParseFcbName then
 * works on these host copies, handing name and extension in turn to one field parser that moves a
 * shared position along the text. Afterwards the handler writes all 12 bytes back and moves SI
 * past the text taken.
 */
#include "platform/dos/dos_fcb.h"

#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

namespace {

constexpr size_t NameLength = 8;
constexpr size_t ExtensionLength = 3;
// A command line is at most 127 bytes; DOS reads no further.
constexpr size_t MaxText = 128;

bool IsBlank(uint8_t c) { return c == ' ' || c == '\t'; }

// strchr also finds the string's closing NUL, so a zero byte would count as a separator;
// ParseFcbName cuts the text at its first NUL before it asks.
bool IsSeparator(uint8_t c) { return IsBlank(c) || std::strchr(":.;,=+", c) != nullptr; }

// Characters that end a name or an extension.
bool IsTerminator(uint8_t c) {
  return c < 0x20 || IsBlank(c) || std::strchr(".\"/\\[]:|<>+=;,", c) != nullptr;
}

uint8_t Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }

// Fills field (width bytes) from text at *at; true when any character was given.
bool ParseField(const uint8_t* text, size_t length, size_t* at, uint8_t* field, size_t width,
                bool keep, bool* wildcards) {
  size_t n = 0;
  bool given = false;
  // Sized for the wider field; an extension uses the first three bytes.
  uint8_t out[NameLength];
  std::memset(out, ' ', sizeof out);
  while (*at < length && !IsTerminator(text[*at])) {
    uint8_t c = Upper(text[*at]);
    ++*at;
    given = true;
    if (c == '*') {
      while (n < width) out[n++] = '?';
      continue;
    }
    // Characters beyond the width are still consumed but dropped, so "verylongname" gives VERYLONG
    // and the position ends after the whole name.
    if (n < width) out[n++] = c;
  }
  // Returning before the copy is what keeps the old field; without keep, an empty name blanks it.
  if (!given && keep) return false;
  std::memcpy(field, out, width);
  for (size_t i = 0; i < width; ++i)
    if (field[i] == '?') *wildcards = true;
  return given;
}

void Int21ParseFcbName(Registers& r) {
  uint8_t text[MaxText];
  uint32_t from = Linear(r.ds, r.si);
  size_t length = 0;
  while (length < MaxText && (text[length] = PeekB(from + length)) != 0) ++length;
  uint8_t fcb[FcbNameBytes];
  CopyFromMemory(fcb, FarPtr(r.es, r.di), FcbNameBytes);
  FcbParse p = ParseFcbName(text, length, r.al(), fcb, DriveExists);
  CopyToMemory(FarPtr(r.es, r.di), fcb, FcbNameBytes);
  r.si = uint16_t(r.si + p.consumed);
  r.SetAl(p.result);
}

}  // namespace

FcbParse ParseFcbName(const uint8_t* text, size_t length, uint8_t flags, uint8_t* fcb,
                      bool (*driveExists)(int drive)) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] == 0) length = i;
  size_t at = 0;
  while (at < length && IsBlank(text[at])) ++at;
  if (flags & FcbSkipSeparators) {
    if (at < length && IsSeparator(text[at])) ++at;
    while (at < length && IsBlank(text[at])) ++at;
  }
  FcbParse p;
  if (at + 1 < length && text[at + 1] == ':' && Upper(text[at]) >= 'A' && Upper(text[at]) <= 'Z') {
    int drive = Upper(text[at]) - 'A';
    fcb[FcbDrive] = uint8_t(drive + 1);
    if (!driveExists(drive)) p.result = FcbInvalidDrive;
    at += 2;
  } else if (!(flags & FcbKeepDrive)) {
    fcb[FcbDrive] = 0;
  }
  bool wildcards = false;
  ParseField(text, length, &at, fcb + FcbName, NameLength, flags & FcbKeepName, &wildcards);
  bool dot = at < length && text[at] == '.';
  if (dot) ++at;
  // A dot counts as giving an extension even if nothing follows it: "a." blanks the field despite
  // FcbKeepExtension.
  if (dot || !(flags & FcbKeepExtension))
    ParseField(text, length, &at, fcb + FcbExtension, ExtensionLength,
               !dot && (flags & FcbKeepExtension), &wildcards);
  // An invalid drive outranks wildcards, though the name fields are filled in either way.
  if (p.result != FcbInvalidDrive && wildcards) p.result = FcbWildcards;
  p.consumed = at;
  return p;
}

void InstallDosFcbFunctions() { SetDosFunction(0x29, Int21ParseFcbName); }
