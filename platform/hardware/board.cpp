#include "platform/hardware/board.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/host/host_note.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

namespace {

constexpr uint16_t ComBases[BoardComPorts] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                              0x4220, 0x4228, 0x5220, 0x5228};
constexpr int ComIrqs[BoardComPorts] = {4, 3, 4, 3, 3, 3, 3, 3};
constexpr uint16_t Ps2Com3Base = 0x3220;
constexpr uint16_t Ps2Com4Base = 0x3228;
constexpr int Ps2Com34Irq = 3;
constexpr int StandardPorts = 4;

constexpr uint8_t Ps2Model = 0xFC;
constexpr uint8_t Ps2Submodel = 0x04;  // model 50
constexpr uint8_t XtModel = 0xFE;

// How the host BBS leaves a port before it starts the door: 38400 bit/s, 8N1, DTR and RTS up
// (the caller is connected), OUT2 on.
constexpr uint16_t HostDivisor = 3;
constexpr uint8_t HostLcr = 0x03;
constexpr uint8_t HostMcr = McrDtr | McrRts | McrOut2;

struct Com {
  std::unique_ptr<Uart8250> uart;
  std::unique_ptr<SerialLine> line;
  std::string note;
  ComWiring wiring;
};

class SerialBoard final : public ServicedDevice {
 public:
  void CatchUp() override {
    int64_t nowUs = LocalNowUs();
    for (Com& c : coms)
      if (c.uart) c.uart->CatchUp(nowUs);
  }

  int64_t NextDeadlineMs() override;
  void AddHostWaits(std::vector<HostWait>& waits) override;
  void HostReady(const std::vector<HostWait>& waits) override {
    for (Com& c : coms)
      if (c.line) c.line->HostReady(waits);
  }

  std::array<Com, BoardComPorts> coms;
};

PicPair pics;
SerialBoard board;
MachineModel boardModel;

// The IRQ line each COM port's UART is wired to, and the UARTs driving each line high (one bit
// per COM index): the wired OR of their outputs.
uint8_t comIrq[BoardComPorts] = {};
uint32_t assertingUarts[16] = {};

// A UART's interrupt output changed: its bit on the line its COM port is wired to.
void UartIrqChanged(uint32_t comBit, bool level) {
  int irq = comIrq[__builtin_ctz(comBit)];
  uint32_t& uarts = assertingUarts[irq];
  bool was = uarts != 0;
  uarts = level ? (uarts | comBit) : (uarts & ~comBit);
  if ((uarts != 0) != was) pics.SetIrq(irq, !was);
}

int64_t SerialBoard::NextDeadlineMs() {
  // A request the processor has yet to take is work: an idle wait must not sleep over it
  // (the handler refills the transmitter; nothing on the host side would wake the wait).
  if (pics.master().PendingLine() >= 0) return LocalNowMs();
  int64_t deadline = INT64_MAX;
  for (Com& c : coms) {
    if (!c.uart) continue;
    int64_t us = c.uart->NextDeadlineUs();
    if (us != INT64_MAX) deadline = std::min(deadline, (us + 999) / 1000);
    if (c.line) deadline = std::min(deadline, c.line->NextDeadlineMs());
  }
  return deadline;
}

void SerialBoard::AddHostWaits(std::vector<HostWait>& waits) {
  int64_t nowUs = LocalNowUs();
  for (Com& c : coms) {
    if (!c.line) continue;
    if (c.uart) c.uart->DeliverToLine();
    c.line->Flush();
    // What the flush changed (room on the line, CTS back up) is work for the UART now, not
    // after the wait: it may raise a request that keeps the wait from sleeping.
    if (c.uart) c.uart->CatchUp(nowUs);
    c.line->AddHostWaits(waits);
  }
}

void SetHostRegisters(Uart8250& uart) {
  uart.WritePort(UartLcr, LcrDlab);
  uart.WritePort(UartDll, HostDivisor & 0xFF);
  uart.WritePort(UartDlm, HostDivisor >> 8);
  uart.WritePort(UartLcr, HostLcr);
  uart.WritePort(UartMcr, HostMcr);
}

std::string EnvironmentValue(const MachineConfig& config, const std::string& name) {
  std::string prefix = name + "=";
  for (const std::string& e : config.environment)
    if (e.rfind(prefix, 0) == 0) return e.substr(prefix.size());
  return "";
}

UartVariant VariantNamed(const std::string& name) {
  if (name == "8250b") return UartVariant::Uart8250B;
  if (name == "16450") return UartVariant::Uart16450;
  if (name == "16550") return UartVariant::Uart16550;
  return UartVariant::Uart16550A;
}

// A bad setting is reported and leaves the port as a UART with nothing on the line.
void ConnectFromSetting(int comIndex, const std::string& name, const std::string& text, bool ps2) {
  std::string error, note;
  if (!ConnectComLine(comIndex, text, ps2, &error, &note)) {
    HostNote(name + "=" + text + ": " + error);
    return;
  }
  if (!note.empty()) HostNote(name + ": " + note);
}

}  // namespace

ComWiring StandardComWiring(int comIndex, bool ps2) {
  if (ps2 && comIndex == 2) return ComWiring{Ps2Com3Base, Ps2Com34Irq};
  if (ps2 && comIndex == 3) return ComWiring{Ps2Com4Base, Ps2Com34Irq};
  return ComWiring{ComBases[comIndex], ComIrqs[comIndex]};
}

bool ParseMachineModel(const std::string& text, MachineModel& model) {
  model = MachineModel{};
  if (text.empty() || text == "at") return true;
  if (text == "ps2") {
    model.model = Ps2Model;
    model.submodel = Ps2Submodel;
    model.ps2 = true;
    return true;
  }
  if (text == "xt") {
    model.model = XtModel;
    model.submodel = 0;
    model.configTable = false;
    return true;
  }
  unsigned m, s;
  char end;
  if (std::sscanf(text.c_str(), "%2x:%2x%c", &m, &s, &end) != 2) return false;
  model.model = m;
  model.submodel = s;
  // The PS/2 family: models below FCh, and FCh from submodel 4 on.
  model.ps2 = m < 0xFC || (m == 0xFC && s > 3);
  return true;
}

PicPair& InterruptControllers() { return pics; }

const MachineModel& BoardModel() { return boardModel; }

Uart8250* ComUart(int comIndex) {
  return comIndex >= 0 && comIndex < BoardComPorts ? board.coms[comIndex].uart.get() : nullptr;
}

Uart8250& InstallComUart(int comIndex, UartVariant variant, ComWiring wiring) {
  RemoveComUart(comIndex);
  Com& c = board.coms[comIndex];
  c.uart = std::make_unique<Uart8250>(variant);
  c.wiring = wiring;
  comIrq[comIndex] = uint8_t(wiring.irq);
  c.uart->SetIrqOutput(UartIrqChanged, 1u << comIndex);
  SetHostRegisters(*c.uart);
  MapIoPorts(wiring.base, UartPortCount, c.uart.get());
  return *c.uart;
}

void RemoveComUart(int comIndex) {
  Com& c = board.coms[comIndex];
  if (!c.uart) return;
  UnmapIoPorts(c.uart.get());
  c.uart->FinishSending();
  if (c.uart->IrqLevel()) UartIrqChanged(1u << comIndex, false);
  c.uart.reset();
  c.line.reset();
  c.note.clear();
}

ComWiring ComWiringOf(int comIndex) { return board.coms[comIndex].wiring; }

void AttachComLine(int comIndex, std::unique_ptr<SerialLine> line, bool paced) {
  Com& c = board.coms[comIndex];
  if (!c.uart) return;
  c.uart->SetLine(line.get());
  c.uart->SetPaced(paced);
  c.line = std::move(line);
}

SerialLine* ComLine(int comIndex) { return board.coms[comIndex].line.get(); }

bool AwaitComCaller(int comIndex) {
  if (comIndex < 0 || comIndex >= BoardComPorts || !board.coms[comIndex].line) return true;
  return board.coms[comIndex].line->AwaitCaller();
}

const std::string& ComLineNote(int comIndex) { return board.coms[comIndex].note; }

bool ConnectComLine(int comIndex, const std::string& text, bool ps2, std::string* error,
                    std::string* note) {
  LineSetting setting;
  note->clear();
  if (!ParseLineSetting(text, setting, error)) {
    if (!ComUart(comIndex))
      InstallComUart(comIndex, UartVariant::Uart16550A, StandardComWiring(comIndex, ps2));
    return false;
  }
  ComWiring wiring = StandardComWiring(comIndex, ps2);
  if (setting.base >= 0) wiring.base = setting.base;
  if (setting.irq >= 0) wiring.irq = setting.irq;
  InstallComUart(comIndex, VariantNamed(setting.uart), wiring);
  std::unique_ptr<SerialLine> line = OpenLine(setting, error, note);
  if (!line) return false;
  AttachComLine(comIndex, std::move(line), setting.paced);
  board.coms[comIndex].note = *note;
  return true;
}

void BootSerial(const MachineConfig& config) {
  ShutdownSerial();
  ClearIoPorts();
  pics.Attach();
  MachineModel& model = boardModel;
  model = MachineModel{};
  std::string modelText;
  for (const std::string& e : config.environment)
    if (e.rfind("TELVIK_MODEL=", 0) == 0) modelText = e.substr(13);
  if (!ParseMachineModel(modelText, model))
    HostNote("TELVIK_MODEL=" + modelText + ": not a machine model; using an AT");
  for (int i = 0; i < StandardPorts; ++i)
    InstallComUart(i, UartVariant::Uart16550A, StandardComWiring(i, model.ps2));
  for (int i = 0; i < BoardComPorts; ++i) {
    std::string name = "TELVIK_COM" + std::to_string(i + 1);
    std::string text = EnvironmentValue(config, name);
    if (!text.empty()) ConnectFromSetting(i, name, text, model.ps2);
  }
  AddServicedDevice(&board);
}

void ShutdownSerial() {
  RemoveServicedDevice(&board);
  for (int i = 0; i < BoardComPorts; ++i) RemoveComUart(i);
  pics.Detach();
}
