// CON, the character device behind DOS handles 0 and 1, and the device behind handle 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CharDevice {
 public:
  virtual ~CharDevice() = default;
  // Writes count bytes; returns the number written.
  virtual size_t Write(const uint8_t* bytes, size_t count) = 0;
  // Reads up to count bytes (DOS's cooked line input for CON); returns the number read, 0 at end.
  virtual size_t Read(uint8_t* bytes, size_t count) = 0;
};

// The device CON stands for. Until a console is installed it is the host's standard input and
// output.
CharDevice& ConsoleDevice();
void SetConsoleDevice(std::unique_ptr<CharDevice> device);

// Writes a text to DOS standard output.
void DosConsoleWrite(const char* text);

// The device behind DOS handle 2 (standard error): the host's standard error until another is
// installed. On a PC it is CON too; here the host BBS's log, not the sysop's screen, is where a
// door's complaint belongs.
CharDevice& ErrorDevice();
void SetErrorDevice(std::unique_ptr<CharDevice> device);
