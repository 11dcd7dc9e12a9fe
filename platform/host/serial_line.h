// The host side of a COM port: what is at the far end of the UART's wires. Sockets, ptys, real
// serial ports and standard I/O are subclasses; the UART model reaches the host only through
// this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine/machine.h"

// Modem inputs as the modem-status register carries them (bits 4-7).
constexpr uint8_t LineCts = 0x10;
constexpr uint8_t LineDsr = 0x20;
constexpr uint8_t LineRi = 0x40;
constexpr uint8_t LineDcd = 0x80;

// Receiver errors of a byte as the line-status register carries them (bits 1-4).
constexpr uint8_t LineOverrun = 0x02;  // a character before this one was lost
constexpr uint8_t LineParity = 0x04;
constexpr uint8_t LineFraming = 0x08;
constexpr uint8_t LineBreak = 0x10;

// Framing as the UART's line-control register and divisor set it.
struct LineSettings {
  int32_t bitRate = 115200;
  int dataBits = 8;
  char parity = 'N';  // N, O, E, M, S
  int stopBits = 1;
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Moves bytes between the host and the line's buffers; called at every service point, so it
  // makes a system call only when one is due.
  virtual void Pump() = 0;
  // Up to count bytes from the far end. Nothing comes while RTS is down: the far end has been
  // told to wait, and what it sent stays on the host side.
  virtual size_t Read(uint8_t* bytes, size_t count) = 0;
  // Read, with the receiver's errors of each byte in errors (Line* bits, 0 for a clean byte).
  // A host line has none to tell: its bytes come clean.
  virtual size_t ReadWithErrors(uint8_t* bytes, uint8_t* errors, size_t count) {
    size_t n = Read(bytes, count);
    for (size_t i = 0; i < n; ++i) errors[i] = 0;
    return n;
  }
  // Queues bytes for the far end; fewer are taken when the line's buffer is full.
  virtual size_t Write(const uint8_t* bytes, size_t count) = 0;
  // How many bytes Write would surely take now, so a writer may gather that many first; 0 when
  // the line cannot tell (it is then written a byte at a time).
  virtual size_t Room() { return 0; }
  // CTS, DSR, RI and DCD as the far end drives them.
  virtual uint8_t ModemInputs() = 0;
  // DTR and RTS. A falling DTR hangs a connection up.
  virtual void SetModemOutputs(bool dtr, bool rts) = 0;
  // The transmitter holds the line at spacing (LCR break bit).
  virtual void SetBreak(bool on) { (void)on; }
  virtual void SetLineSettings(const LineSettings& settings) { (void)settings; }

  // The program is about to open its port: a line that takes its caller when one comes
  // (listen, pty) waits for it, saying where to connect. True when a caller is there.
  virtual bool AwaitCaller() { return true; }

  // An idle wait is about to block: everything queued goes out first.
  virtual void Flush() {}
  virtual void AddHostWaits(std::vector<ServicedDevice::HostWait>& waits) { (void)waits; }
  // What the idle wait found ready among the waits (of every line): a line reads when its
  // descriptor has something.
  virtual void HostReady(const std::vector<ServicedDevice::HostWait>& waits) { (void)waits; }
  virtual int64_t NextDeadlineMs() { return INT64_MAX; }
};

// A line's setting as TELVIK_COMn gives it: "pty", "tcp:HOST:PORT,telnet,baud", ...
struct LineSetting {
  std::string kind;    // fd, tcp, listen, pty, tty, stdio
  std::string target;  // what follows the kind's colon
  bool telnet = false;
  bool paced = false;    // the baud option
  std::string term;      // term=cp437|utf8|auto: the caller's terminal; "" is cp437
  int waitSeconds = -1;  // wait=N: how long listen and pty wait for the caller; -1 the default
  int32_t base = -1;     // base=HEX, irq=N, uart=TYPE: where the UART sits and what it is
  int irq = -1;
  std::string uart;
};

// Parses a setting; false with a message in *error when it is not one.
bool ParseLineSetting(const std::string& text, LineSetting& setting, std::string* error);

// Opens the host side a setting names; nullptr with a message in *error when it cannot. A pty
// line reports the name of its other side in *note.
std::unique_ptr<SerialLine> OpenLine(const LineSetting& setting, std::string* error,
                                     std::string* note);

// The line kinds, one file each.
std::unique_ptr<SerialLine> OpenTcpLine(const std::string& target, std::string* error);
// Takes one caller; *note tells the address it listens on. Asked to await its caller, it waits
// up to waitSeconds for one.
std::unique_ptr<SerialLine> OpenListenLine(const std::string& target, std::string* error,
                                           std::string* note, int waitSeconds = 0);
// A connected socket the host handed over; it stays open for the host after the line ends.
std::unique_ptr<SerialLine> OpenSocketFdLine(int fd);
// Whoever opens the other side is the caller, waited for as a listener's is.
std::unique_ptr<SerialLine> OpenPtyLine(std::string* slaveName, std::string* error,
                                        int waitSeconds = 0);
std::unique_ptr<SerialLine> OpenTtyLine(const std::string& device, std::string* error);
// A terminal device the host handed over.
std::unique_ptr<SerialLine> OpenTtyFdLine(int fd);
std::unique_ptr<SerialLine> OpenStdioLine();
// Telnet over any line: IAC doubled and undoubled, options negotiated for a binary session.
std::unique_ptr<SerialLine> WrapTelnet(std::unique_ptr<SerialLine> inner);
// A UTF-8 VT terminal at the far end (term=utf8), or one asked for at open (term=auto, probe).
std::unique_ptr<SerialLine> WrapTerm(std::unique_ptr<SerialLine> inner, bool probe);
