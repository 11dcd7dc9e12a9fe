/*
 * Keeps the COM tables and probes or programs the serial controller behind a base address.
 * ResetComTables fills the tables, UartConfigureCom overrides single entries, and
 * ApplyComAddressMode places COM index 2 and 3 just before an open reads them. The probing
 * functions work on port registers alone and put back most of what they change, so they can run on
 * a controller that is already set up.
 */
#include "comm/uart_hardware.h"

#include "comm/port_errors.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/io_ports.h"
#include "platform/machine/memory.h"
#include "support/port_error.h"

namespace {

constexpr uint16_t StartBases[ComIndexCount] = {0x3F8,  0x2F8,  0x3E8,  0x2E8,
                                                0x4220, 0x4228, 0x5220, 0x5228};
constexpr uint8_t StartIrqs[ComIndexCount] = {4, 3, 4, 3, 3, 3, 3, 3};
constexpr uint8_t StartVectors[ComIndexCount] = {0x0C, 0x0B, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B};
constexpr uint16_t Ps2Com3 = 0x3220, Ps2Com4 = 0x3228;
constexpr uint8_t Ps2Irq = 3, Ps2Vector = 0x0B;
constexpr uint16_t IsaCom3 = 0x3E8, IsaCom4 = 0x2E8;

constexpr uint8_t ScratchProbe = 0xF0;
constexpr uint8_t FcrProbe = 0xC1;
constexpr uint8_t FcrOn = 0x01, FcrOff = 0x00;
constexpr uint8_t FcrTrigger4 = 0x41, FcrTrigger8 = 0x81, FcrTrigger14 = 0xC1;
constexpr uint8_t IirFifoWorking = 0xC0, IirFifoBroken = 0x80;
constexpr uint8_t IerUnusedBits = 0xF0, IirUnusedBits = 0x30, McrUnusedBits = 0xE0;

constexpr uint8_t IntSystemServices = 0x15;
constexpr uint16_t GetConfiguration = 0xC000;
constexpr uint8_t ModelAtOrPs2 = 0xFC;
constexpr uint8_t SubmodelNotPs2 = 0x80;
constexpr uint8_t LastAtSubmodel = 3;
constexpr uint8_t TableModel = 2, TableSubmodel = 3;

constexpr uint8_t FirstSlaveIrq = 8;
constexpr uint8_t MasterVectorBase = 8, SlaveVectorBase = 0x68;

}  // namespace

uint16_t ComBaseTable[ComIndexCount];
uint8_t ComIrqTable[ComIndexCount];
uint8_t ComVectorTable[ComIndexCount];
uint8_t ComAddressMode = ComAddressDetect;

const Str19 UartTypeNames[5] = {Str19("No UART"), Str19("8250B"), Str19("8250A/16450"),
                                Str19("16550"), Str19("16550A")};

void ResetComTables() {
  for (int i = 0; i < ComIndexCount; ++i) {
    ComBaseTable[i] = StartBases[i];
    ComIrqTable[i] = StartIrqs[i];
    ComVectorTable[i] = StartVectors[i];
  }
  ComAddressMode = ComAddressDetect;
}

void ApplyComAddressMode(uint8_t comIndex) {
  // Only these two indexes differ between the machine kinds. A call for either one rewrites the
  // entries of both.
  if (comIndex != 2 && comIndex != 3) return;
  if (ComAddressMode == ComAddressAsConfigured) return;
  bool ps2 =
      ComAddressMode == ComAddressPs2 || (ComAddressMode == ComAddressDetect && IsPs2Machine());
  if (ps2) {
    ComBaseTable[2] = Ps2Com3;
    ComBaseTable[3] = Ps2Com4;
    ComIrqTable[2] = ComIrqTable[3] = Ps2Irq;
    ComVectorTable[2] = ComVectorTable[3] = Ps2Vector;
  } else {
    ComBaseTable[2] = IsaCom3;
    ComIrqTable[2] = StartIrqs[2];
    ComVectorTable[2] = StartVectors[2];
    ComBaseTable[3] = IsaCom4;
    ComIrqTable[3] = StartIrqs[3];
    ComVectorTable[3] = StartVectors[3];
  }
}

bool UartResponds(uint16_t base) {
  // These bits read 0 on a UART, while an empty PC bus address usually reads 0xFF and fails the
  // first test. Nothing is written here.
  return (PortIn(base + RegIer) & IerUnusedBits) == 0 &&
         (PortIn(base + RegIir) & IirUnusedBits) == 0 &&
         (PortIn(base + RegMcr) & McrUnusedBits) == 0;
}

bool UartIerClears(uint16_t base) {
  uint8_t old = PortIn(base + RegIer);
  PortOut(base + RegIer, 0);
  bool clears = PortIn(base + RegIer) == 0;
  PortOut(base + RegIer, old);
  return clears;
}

uint8_t DetectUartType(uint16_t base, bool checkPresent) {
  // The read-only test goes first, so UartIerClears writes only to a port that already looks like
  // a UART.
  if (checkPresent && !(UartResponds(base) && UartIerClears(base))) return UartNone;
  uint8_t scratch = PortIn(base + RegScratch);
  PortOut(base + RegScratch, ScratchProbe);
  // The 8250B has no scratch register to hold the probe value, so there is nothing to put back on
  // this path.
  if (PortIn(base + RegScratch) != ScratchProbe) return Uart8250B;
  PortOut(base + RegScratch, scratch);
  uint8_t old = PortIn(base + RegIir);
  // The same offset is FIFO control on write and identification on read: the probe asks for the
  // FIFO, and the top two bits read back tell what the chip made of it.
  PortOut(base + RegIir, FcrProbe);
  uint8_t v = PortIn(base + RegIir) & IirFifoBits;
  // The FIFO was off before the probe, so it is switched off again. If it was on, it stays on, now
  // with the trigger level of the probe.
  if ((old & IirFifoBits) != IirFifoBits) {
    PortOut(base + RegIir, FcrOn);
    PortOut(base + RegIir, FcrOff);
  }
  if (v == IirFifoWorking) return Uart16550A;
  if (v == IirFifoBroken) return Uart16550;
  // 00 is no FIFO; the reserved 01 is taken as a FIFO that cannot be used.
  return v == 0 ? Uart16450 : Uart16550;
}

void SetUartFifo(uint16_t base, bool enable, uint8_t level) {
  PortOut(base + RegIir, FcrOn);
  if (!enable) {
    PortOut(base + RegIir, FcrOff);
    return;
  }
  // A level between two steps is rounded down: 10 sets trigger 8, and anything below 4 sets
  // trigger 1.
  uint8_t fcr = level < 4    ? FcrOn
                : level < 8  ? FcrTrigger4
                : level < 14 ? FcrTrigger8
                             : FcrTrigger14;
  PortOut(base + RegIir, fcr);
}

bool UartFifoEnabled(uint16_t base) { return (PortIn(base + RegIir) & IirFifoBits) == IirFifoBits; }

bool IsPs2Machine() {
  // A higher model byte settles the answer without the BIOS call.
  if (PeekB(Linear(SegBiosRom, RomModelByte)) > ModelAtOrPs2) return false;
  Registers r;
  r.ax = GetConfiguration;
  // ES:BX starts as 0:0, so a BIOS that returns without carry and without a table is also
  // recognized.
  r.es = 0;
  r.bx = 0;
  Intr(IntSystemServices, r);
  if (r.Carry() || (r.es == 0 && r.bx == 0)) return false;
  FarPtr table(r.es, r.bx);
  uint8_t model = PeekB(FarPtr(table.segment, table.offset + TableModel));
  uint8_t submodel = PeekB(FarPtr(table.segment, table.offset + TableSubmodel));
  if (submodel & SubmodelNotPs2) return false;
  // With model 0xFC, submodel 3 is still an AT and submodel 4 counts as a PS/2; a lower model byte
  // counts whatever its submodel, once bit 7 is clear.
  return model < ModelAtOrPs2 || (model == ModelAtOrPs2 && submodel > LastAtSubmodel);
}

void UartConfigureCom(uint8_t comIndex, uint16_t baseAddress, uint8_t irq, uint8_t vector) {
  SetLastPortError(PortErrNone);
  // An index outside the tables is ignored, and no error is set.
  if (comIndex >= ComIndexCount) return;
  if (baseAddress != 0) ComBaseTable[comIndex] = baseAddress;
  // An IRQ given alone also sets its vector: IRQ 4 gives 0x0C, IRQ 10 gives 0x72.
  if (irq != 0) {
    ComIrqTable[comIndex] = irq;
    if (vector == 0)
      ComVectorTable[comIndex] =
          irq < FirstSlaveIrq ? irq + MasterVectorBase : irq + SlaveVectorBase;
  }
  // The reverse derivation: vector 0x0B alone gives IRQ 3, vector 0x72 gives IRQ 10. With both
  // given, both are stored as they are.
  if (vector != 0) {
    ComVectorTable[comIndex] = vector;
    if (irq == 0)
      ComIrqTable[comIndex] = vector <= 15 ? vector - MasterVectorBase : vector - SlaveVectorBase;
  }
  // Without this, ApplyComAddressMode would overwrite the entry at the next open. The mode covers
  // both indexes, so configuring one also freezes the other.
  if (comIndex == 2 || comIndex == 3) ComAddressMode = ComAddressAsConfigured;
}
