// Typed (fixed record size) and text files over the DOS file services, with I/O checking: a
// failure is a run-time error with its DOS code, or the I/O result when checking is off.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

constexpr uint16_t FileModeClosed = 0xD7B0;
constexpr uint16_t FileModeInput = 0xD7B1;
constexpr uint16_t FileModeOutput = 0xD7B2;
constexpr uint16_t FileModeInOut = 0xD7B3;

// The run-time's own I/O errors.
constexpr int IoReadPastEnd = 100;
constexpr int IoDiskWrite = 101;
constexpr int IoNotAssigned = 102;
constexpr int IoNotOpen = 103;
constexpr int IoNotOpenForInput = 104;
constexpr int IoNotOpenForOutput = 105;

// Open mode byte used by Reset of typed and untyped files (AL of INT 21h AH=3Dh).
extern uint8_t FileMode;

struct File {
  uint16_t handle = 0;
  uint16_t mode = FileModeClosed;
  uint16_t recordSize = 128;
  Str79 name;
};

constexpr int TextBufferSize = 128;
constexpr int TextUserDataSize = 16;
constexpr int TextNameSize = 80;

struct Text;
// A text-file device function: 0 or an I/O error code (a DOS code, low byte).
using TextFunction = int (*)(Text& t);

// A text file and its device: Reset, Rewrite and Append set mode to input, output or in-out and
// call openFunc, which fills in the other three. inOutFunc reads into the buffer (input: bufEnd
// bytes, bufPos 0) or writes bufPos bytes out of it (output); flushFunc runs after every Write
// and WriteLn (nullptr: nothing to do); closeFunc ends the open.
struct Text {
  uint16_t handle = 0;
  uint16_t mode = FileModeClosed;
  uint16_t bufSize = TextBufferSize;
  uint16_t bufPos = 0;
  uint16_t bufEnd = 0;
  uint8_t* bufPtr = nullptr;  // the record's own buffer unless a device chooses another
  TextFunction openFunc = nullptr;
  TextFunction inOutFunc = nullptr;
  TextFunction flushFunc = nullptr;
  TextFunction closeFunc = nullptr;
  uint8_t userData[TextUserDataSize] = {};
  char name[TextNameSize] = {};  // NUL-terminated; empty for standard input or output
  uint8_t buffer[TextBufferSize] = {};
};

void Assign(File& f, const Str79& name);
// Prepares t for the DOS device (openFunc = DosTextOpen); bufPtr points at t.buffer, so a Text
// is assigned where it stays.
void Assign(Text& t, const Str79& name);

// Opens an existing file with FileMode; recordSize bytes per record.
void Reset(File& f, uint16_t recordSize = 128);
// Creates (or truncates) and opens for reading and writing.
void Rewrite(File& f, uint16_t recordSize = 128);
void Close(File& f);
// Reads or writes count records. Without the count argument, a short read is error 100 (read
// past end) and a short write error 101 (disk write error).
void BlockRead(File& f, void* buffer, uint16_t count, uint16_t* done = nullptr);
void BlockWrite(File& f, const void* buffer, uint16_t count, uint16_t* done = nullptr);
void Seek(File& f, int32_t record);
int32_t FilePos(File& f);
int32_t FileSize(File& f);
bool Eof(File& f);
void Erase(File& f);
void Truncate(File& f);

// Text files: Reset opens read-only (always access 0, whatever FileMode), Rewrite creates,
// Append opens for writing at the end (before a trailing Ctrl-Z).
void Reset(Text& t);
void Rewrite(Text& t);
void Append(Text& t);
void Close(Text& t);
// Reads a line without its CR LF (or LF); at the end of the file an empty line.
Str255 ReadLn(Text& t);
// Reads one character; Ctrl-Z at the end.
uint8_t ReadChar(Text& t);
void Write(Text& t, const Str255& s);
void WriteLn(Text& t, const Str255& s = Str255());
void Flush(Text& t);

// The in-out functions of a text file on a DOS handle, for devices of the kit's own that keep
// the handle: fill the buffer from the file, or write the buffer out (a short write is a disk
// write error, so no text is lost without a word).
int DosTextRead(Text& t);
int DosTextWrite(Text& t);
// End of file: no more characters, or a Ctrl-Z next.
bool Eof(Text& t);
bool Eoln(Text& t);
void Erase(Text& t);

// The DOS device of text files (openFunc after Assign): handles 0 and 1 for an empty name.
int DosTextOpen(Text& t);

// The standard text files on handles 0 and 1, open from start-up.
Text& Input();
Text& Output();
// FileMode back to 2 and Input and Output open afresh; part of the machine's start-up.
void ResetFileRuntime();
