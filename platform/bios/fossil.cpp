#include "platform/bios/fossil.h"

#include <algorithm>
#include <string>

#include "platform/hardware/board.h"
#include "platform/host/host_note.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

namespace {

constexpr uint8_t HighestFunction = FossilDriverInfo;
constexpr uint8_t Revision = 5;
constexpr uint8_t MajorVersion = 1;
constexpr uint8_t MinorVersion = 0;
// The identification text lives in the ROM below the native routines.
constexpr uint16_t IdentOffset = 0x0100;
constexpr char IdentText[] = "TELViK FOSSIL driver 1.0";
constexpr uint16_t NoCharWaiting = 0xFFFF;
constexpr uint8_t ParityOdd = 1;
constexpr uint8_t ParityEven = 3;
constexpr uint8_t TwoStopBits = 0x04;
constexpr uint8_t DataBitsMask = 0x03;
// How the host BBS left the ports: 38400 bit/s, 8N1.
constexpr uint8_t HostLineByte = (1 << FossilBaudShift) | 0x03;
constexpr int32_t BaudRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

class Driver final : public ServicedDevice {
 public:
  void Reset() {
    for (int i = 0; i < BoardComPorts; ++i) {
      ports[i].Reset();
      lineBytes[i] = HostLineByte;
    }
  }

  // A line the board has taken away or replaced is no longer the driver's.
  void Sync(int i) {
    if (ports[i].line() && ports[i].line() != ComLine(i)) ports[i].Detach();
  }

  void TakeLine(int i) {
    Sync(i);
    SerialLine* line = ComLine(i);
    Uart8250* uart = ComUart(i);
    if (!line || ports[i].line() == line) return;
    if (uart) {
      while (uart->ReadPort(UartLsr) & LsrDataReady) ports[i].TakeOver(uart->ReadPort(UartRbr));
      uart->SetLine(nullptr);
    }
    line->SetLineSettings(FossilLineSettings(lineBytes[i]));
    ports[i].SetNow(LocalNowUs());
    ports[i].SetPace(uart && uart->paced(), FossilLineSettings(lineBytes[i]));
    ports[i].Attach(line);
  }

  void GiveLineBack(int i) {
    Sync(i);
    SerialLine* line = ports[i].line();
    if (!line) return;
    ports[i].FinishSending();
    ports[i].Detach();
    if (Uart8250* uart = ComUart(i)) uart->SetLine(line);
  }

  void CatchUp() override {
    int64_t nowUs = LocalNowUs();
    for (int i = 0; i < BoardComPorts; ++i) {
      Sync(i);
      ports[i].SetNow(nowUs);
      ports[i].CatchUp();
    }
  }

  int64_t NextDeadlineMs() override {
    int64_t us = INT64_MAX;
    for (int i = 0; i < BoardComPorts; ++i) {
      Sync(i);
      us = std::min(us, ports[i].NextDeadlineUs());
    }
    return us == INT64_MAX ? us : (us + 999) / 1000;
  }

  // The lines' own waits come from the board; what the driver holds goes to them first.
  void AddHostWaits(std::vector<HostWait>&) override {
    int64_t nowUs = LocalNowUs();
    for (int i = 0; i < BoardComPorts; ++i) {
      Sync(i);
      ports[i].SetNow(nowUs);
      ports[i].Flush();
    }
  }

  FossilPort ports[BoardComPorts];
  uint8_t lineBytes[BoardComPorts] = {};
};

Driver driver;
bool present = false;

void AnswerStatus(Registers& r, FossilPort& p) {
  r.SetAh(p.LineStatus());
  r.SetAl(p.ModemStatus());
}

// Waits, with interrupts enabled as a BIOS does, until done() or the carrier is gone (nothing
// more will come or go) or the wait limit has passed.
template <typename Done>
bool WaitUntil(int i, Done done) {
  if (done()) return true;
  EnableInterrupts();
  int64_t deadline = LocalNowMs() + FossilWaitLimitMs;
  // A clock that stands still during idle waits must not hold the wait for ever either.
  for (int64_t waits = 0; waits < FossilWaitLimitMs; ++waits) {
    if (!driver.ports[i].Carrier()) return done();
    IdleWait();
    driver.Sync(i);
    if (done()) return true;
    if (LocalNowMs() >= deadline) break;
  }
  return false;
}

void DriverInfo(Registers& r, int i) {
  FossilPort& p = driver.ports[i];
  uint8_t block[FossilInfoSize] = {};
  auto word = [&](uint16_t at, uint16_t v) {
    block[at] = v & 0xFF;
    block[at + 1] = v >> 8;
  };
  word(InfoStructSize, FossilInfoSize);
  block[InfoMajorVersion] = MajorVersion;
  block[InfoMinorVersion] = MinorVersion;
  word(InfoIdent, IdentOffset);
  word(InfoIdent + 2, SegBiosRom);
  word(InfoReceiveSize, FossilReceiveSize);
  word(InfoReceiveFree, FossilReceiveSize - p.ReceiveCount());
  word(InfoTransmitSize, FossilTransmitSize);
  word(InfoTransmitFree, FossilTransmitSize - p.TransmitCount());
  block[InfoScreenColumns] = PeekB(Linear(SegBiosData, BdaVideoColumns));
  block[InfoScreenRows] = PeekB(Linear(SegBiosData, BdaVideoRows)) + 1;
  block[InfoLineByte] = driver.lineBytes[i];
  uint16_t count = r.cx < FossilInfoSize ? r.cx : FossilInfoSize;
  for (uint16_t k = 0; k < count; ++k) PokeB(Linear(r.es, uint16_t(r.di + k)), block[k]);
  r.ax = count;
}

void Int14Fossil(Registers& r) {
  // A door calls the driver for every byte it sends and every status it polls: the whole
  // machine is served every so many calls, and the port answers from what its line holds now.
  ServiceMachineOften();
  // A port the board has no UART for is not the driver's: no answer.
  if (r.dx >= BoardComPorts || !ComUart(r.dx)) return;
  int i = r.dx;
  driver.Sync(i);
  driver.ports[i].Exchange();
  FossilPort& p = driver.ports[i];
  switch (r.ah()) {
    case FossilSetLine:
      driver.lineBytes[i] = r.al();
      if (p.line()) {
        p.line()->SetLineSettings(FossilLineSettings(r.al()));
        p.SetPace(ComUart(i)->paced(), FossilLineSettings(r.al()));
      }
      AnswerStatus(r, p);
      return;
    case FossilSendWait: {
      uint8_t byte = r.al();
      bool room = WaitUntil(i, [&] { return p.TransmitCount() < FossilTransmitSize; });
      if (room) p.Send(byte);
      AnswerStatus(r, p);
      if (!room) r.SetAh(r.ah() | FossilTimedOut);
      return;
    }
    case FossilReceiveWait:
      if (WaitUntil(i, [&] { return p.ReceiveCount() > 0; })) {
        r.SetAl(static_cast<uint8_t>(p.Receive()));
        r.SetAh(p.LineStatus());
      } else {
        r.SetAl(0xFF);
        r.SetAh(p.LineStatus() | FossilTimedOut);
      }
      return;
    case FossilStatus:
      AnswerStatus(r, p);
      return;
    case FossilInitialise:
      driver.TakeLine(i);
      p.SetDtr(true);
      r.ax = FossilSignature;
      r.SetBh(Revision);
      r.SetBl(HighestFunction);
      return;
    case FossilDeinitialise:
      driver.GiveLineBack(i);
      return;
    case FossilDtr:
      p.SetDtr(r.al() != 0);
      return;
    case FossilPurgeOutput:
      p.PurgeOutput();
      return;
    case FossilPurgeInput:
      p.PurgeInput();
      return;
    case FossilSendNoWait:
      r.ax = p.Send(r.al()) ? 1 : 0;
      return;
    case FossilPeek: {
      int b = p.Peek();
      // The line status never has bit 7 here, so a waiting 0xFF cannot read as "nothing".
      if (b < 0)
        r.ax = NoCharWaiting;
      else
        r.ax = uint16_t(p.LineStatus() << 8 | b);
      return;
    }
    case FossilFlowControl:
      p.SetFlowControl(r.al());
      return;
    case FossilDriverInfo:
      DriverInfo(r, i);
      return;
    default:
      return;
  }
}

std::string EnvironmentValue(const MachineConfig& config, const std::string& name) {
  std::string prefix = name + "=";
  for (const std::string& e : config.environment)
    if (e.rfind(prefix, 0) == 0) return e.substr(prefix.size());
  return "";
}

}  // namespace

int32_t FossilBaudRate(uint8_t code) { return BaudRates[code & 0x07]; }

LineSettings FossilLineSettings(uint8_t lineByte) {
  LineSettings s;
  s.bitRate = FossilBaudRate(lineByte >> FossilBaudShift);
  s.dataBits = 5 + (lineByte & DataBitsMask);
  s.stopBits = (lineByte & TwoStopBits) ? 2 : 1;
  uint8_t parity = (lineByte >> 3) & 0x03;
  s.parity = parity == ParityOdd ? 'O' : parity == ParityEven ? 'E' : 'N';
  return s;
}

bool ParseFossilSetting(const std::string& text, bool& on) {
  if (text.empty() || text == "on") {
    on = true;
    return true;
  }
  if (text == "off") {
    on = false;
    return true;
  }
  on = true;
  return false;
}

bool FossilPresent() { return present; }

FossilPort* FossilPortOf(int comIndex) {
  if (comIndex < 0 || comIndex >= BoardComPorts) return nullptr;
  driver.Sync(comIndex);
  return &driver.ports[comIndex];
}

void BootFossil(const MachineConfig& config) {
  driver.Reset();
  std::string setting = EnvironmentValue(config, "TELVIK_FOSSIL");
  if (!ParseFossilSetting(setting, present))
    HostNote("TELVIK_FOSSIL=" + setting + ": not on or off; the driver is present");
  if (!present) return;
  for (size_t k = 0; k < sizeof IdentText; ++k)
    PokeB(Linear(SegBiosRom, uint16_t(IdentOffset + k)), static_cast<uint8_t>(IdentText[k]));
  SetIntVec(FossilVector, Int14Fossil);
  AddServicedDevice(&driver);
}

void ShutdownFossil() {
  RemoveServicedDevice(&driver);
  for (int i = 0; i < BoardComPorts; ++i) driver.GiveLineBack(i);
  driver.Reset();
  present = false;
}
