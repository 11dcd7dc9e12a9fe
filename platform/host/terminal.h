// The sysop's terminal on the host: a tty device in raw mode, given back as it was found on
// every way out of the program, crashes included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class HostTerminal {
 public:
  // Opens the controlling terminal ("" or "tty") or a tty device path; nullptr when it is not
  // a terminal or cannot be opened, with the reason in *error when error is given.
  static std::unique_ptr<HostTerminal> Open(const std::string& name, std::string* error = nullptr);
  virtual ~HostTerminal() = default;

  virtual int Fd() const = 0;
  // Whether fd is this terminal too (standard error, say), however each was opened.
  virtual bool SameTerminalAs(int fd) const = 0;
  // Raw mode: no echo, no line editing, no signals from keys, no output processing.
  virtual void EnterRawMode() = 0;
  // Writes everything (waits while the terminal is busy); false when the terminal is gone, or
  // takes nothing for a second once the program is asked to end.
  virtual bool Write(const std::string& bytes) = 0;
  // What the terminal has typed so far, without waiting.
  virtual size_t ReadAvailable(uint8_t* bytes, size_t capacity) = 0;
  // The terminal hung up or failed (a read found its end): nothing more comes from it.
  virtual bool Gone() const = 0;
  virtual int Rows() const = 0;
  // The modifier keys held down now, as BIOS shift-flag bits, when the terminal can tell (a
  // Linux virtual console can, whose sequences leave Shift out); -1 when it cannot.
  virtual int HeldModifiers() = 0;
  // Lends the terminal to a program the door starts: writes leave and puts the original mode
  // back, keeping the terminal open; EnterRawMode takes it back.
  virtual void Lend(const std::string& leave) = 0;
  // Writes leave (the bytes that reset the screen), puts the original mode back, closes.
  virtual void Restore(const std::string& leave) = 0;
};

// Bytes written to the terminal if the program dies before Restore (a crash, exit() from
// anywhere); kept up to date by the console.
void SetEmergencyLeave(const std::string& leave);

// The sysop's terminal while it is in raw mode (its keys are bytes, Ctrl-C among them), or -1.
// For a wait that must let the sysop give up.
int SysopTerminalFd();
