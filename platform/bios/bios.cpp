// The BIOS services that are not tied to a device model: equipment, memory size, the system
// configuration table, the tick count, time-slice release.
#include "platform/bios/bios.h"

#include "platform/machine/interrupts.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"

namespace {

constexpr uint16_t kConfigTable = 0xE6F5;  // where the PC/AT BIOS keeps it
bool configTablePresent = true;

void Int11Equipment(Registers& r) { r.ax = PeekW(Linear(SegBiosData, BdaEquipment)); }

void Int12MemorySize(Registers& r) { r.ax = PeekW(Linear(SegBiosData, BdaMemorySizeKb)); }

// A PC BIOS waits with interrupts enabled; the caller's flag comes back with the return.
void ReleaseTimeSlice() {
  EnableInterrupts();
  IdleWait();
}

void Int15System(Registers& r) {
  switch (r.ah()) {
    case 0x10:  // multitasker: release time slice (AX=1000h)
      if (r.al() == 0x00) ReleaseTimeSlice();
      return;
    case 0xC0:  // system configuration table
      if (!configTablePresent) {
        r.SetAh(0x86);
        r.SetCarry(true);
        return;
      }
      r.es = SegBiosRom;
      r.bx = kConfigTable;
      r.SetAh(0);
      r.SetCarry(false);
      return;
    default:
      r.SetAh(0x86);
      r.SetCarry(true);
  }
}

void Int1ATime(Registers& r) {
  ServiceMachine();
  switch (r.ah()) {
    case 0x00: {
      uint32_t ticks = PeekD(Linear(SegBiosData, BdaTickCount));
      r.cx = ticks >> 16;
      r.dx = ticks & 0xFFFF;
      r.SetAl(PeekB(Linear(SegBiosData, BdaMidnightFlag)));
      PokeB(Linear(SegBiosData, BdaMidnightFlag), 0);
      return;
    }
    default:
      r.SetCarry(true);
  }
}

void Int2FMultiplex(Registers& r) {
  if (r.ax == 0x1680) {  // release the VM's time slice
    ReleaseTimeSlice();
    r.SetAl(0);
  }
}

}  // namespace

void BootBios(const MachineConfig&) {
  // Equipment: floppy present, 80x25 colour, two serial ports.
  PokeW(Linear(SegBiosData, BdaEquipment), 0x0421);
  PokeW(Linear(SegBiosData, BdaMemorySizeKb), 640);
  PokeB(Linear(SegBiosRom, RomModelByte), ModelAt);
  // Configuration table: length, model, submodel, BIOS revision, feature bytes.
  uint32_t table = Linear(SegBiosRom, kConfigTable);
  PokeW(table, 8);
  PokeB(table + 2, ModelAt);
  PokeB(table + 3, 0x01);
  PokeB(table + 4, 0x00);
  PokeB(table + 5, 0x70);  // cascaded 8259s, real-time clock, keyboard intercept
  configTablePresent = true;
  SetIntVec(0x11, Int11Equipment);
  SetIntVec(0x12, Int12MemorySize);
  SetIntVec(0x15, Int15System);
  SetIntVec(0x1A, Int1ATime);
  SetIntVec(0x2F, Int2FMultiplex);
}

void SetMachineModel(uint8_t model, uint8_t submodel, bool configTable) {
  PokeB(Linear(SegBiosRom, RomModelByte), model);
  uint32_t table = Linear(SegBiosRom, kConfigTable);
  PokeB(table + 2, model);
  PokeB(table + 3, submodel);
  configTablePresent = configTable;
}
