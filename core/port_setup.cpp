#include "core/port_setup.h"

#include <string>

#include "comm/com_port.h"
#include "comm/fossil_layer.h"
#include "comm/modem_state.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/uart_hardware.h"
#include "comm/uart_layer.h"
#include "core/call_state.h"
#include "core/error_report.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/record_layout.h"
#include "core/version.h"
#include "platform/dos/dos_files.h"
#include "platform/hardware/board.h"
#include "support/env.h"
#include "support/port_error.h"

namespace {

constexpr uint8_t FirstIrqOfSlave = 8;
constexpr uint8_t MasterVectorBase = 0x08;
constexpr uint8_t SlaveVectorBase = 0x70;
constexpr uint8_t LastIrq = 15;
constexpr uint8_t FifoReceiveTrigger = 8;
constexpr uint16_t FlowOffMark = 4000;
constexpr uint16_t FlowOnMark = 500;
constexpr uint16_t FlowOptions = 0x0A;
constexpr uint8_t NoCarrierExit = 99;

// IRQ 2-7 on vectors 0Ah-0Fh, 8-15 on 70h-77h; 0 and 1 (timer, keyboard) have no serial vector.
uint8_t VectorOfIrq(uint8_t irq) {
  return irq < FirstIrqOfSlave ? uint8_t(MasterVectorBase + irq)
                               : uint8_t(SlaveVectorBase + irq - FirstIrqOfSlave);
}

// A port with nothing behind it has no carrier, and a comPort outside 1..8 no port at all: the
// sysop must learn that the setting or the record is the cause, not the caller.
void NoteWhyThePortFailed(uint8_t comIndex) {
  std::string record = DoorInfoPath().ToStdString();
  record = record.substr(record.find_last_of("\\:/") + 1);
  std::string text = KitName + std::string(": ");
  if (comIndex >= ComIndexCount) {
    text += record + " names comPort " + std::to_string(DoorInfo.U8(OffsetComPort)) +
            ", which is no COM port: give it 1..8, or -L for a local call";
  } else {
    std::string com = std::to_string(comIndex + 1);
    if (!EnvGet(Str255("TELVIK_COM") + com.c_str()).Empty()) return;
    text += "no line behind COM" + com + " (comPort in " + record + "): set TELVIK_COM" + com +
            " to the caller's line (fd:N, stdio, tty:DEVICE, tcp:HOST:PORT, listen:HOST:PORT, "
            "pty), or give -L for a local call";
  }
  DosErrorWrite(text + "\r\n");
}

}  // namespace

void SetUpPort() {
  Call.port = FarPtr();
  if (DoorInfo.U8(OffsetCommDriver) == CommDriverFossil) {
    InstallFossilLayer();
    Call.usesUart = false;
  } else {
    InstallUartLayer();
    Call.usesUart = true;
  }
  // comPort 1..8; anything else has no COM index, and the open reports it.
  uint8_t comIndex = uint8_t(DoorInfo.U8(OffsetComPort) - 1);
  uint8_t irq = HostConfig.U8(OffsetComIrq);
  uint16_t base = HostConfig.U16(OffsetComBaseAddress);
  if (Call.usesUart && irq != 0 && base != 0) {
    // IRQ 0 and 1 have no vector for a serial port, and past 15 there is no line: leave the
    // standard address, and the open reports what does not answer.
    if (irq >= 2 && irq <= LastIrq) PortConfigureCom(comIndex, base, irq, VectorOfIrq(irq));
  }
  if (Call.usesUart && comIndex < ComIndexCount) {
    uint16_t uart = ComBaseTable[comIndex];
    // Its answer is not needed; its FIFO test leaves a running FIFO running and a stopped one
    // stopped.
    DetectUartType(uart, false);
    if (!UartFifoEnabled(uart)) SetUartFifo(uart, true, FifoReceiveTrigger);
  }
  // A line that takes its caller when one comes (listen, pty) gets the time to: the carrier is
  // looked for right after the open.
  AwaitComCaller(comIndex);
  PortOpen(Call.port, comIndex, Call.portReceiveBufferSize, Call.portTransmitBufferSize);
  if (GetLastPortError() != 0) {
    NoteWhyThePortFailed(comIndex);
    ErrorExit(uint8_t(GetLastPortError() % 256), "Failed to open port...");
  }
  if (Call.carrierCheck && !PortCarrierDetect(Call.port)) {
    NoteWhyThePortFailed(comIndex);
    ErrorExit(NoCarrierExit, "No carrier...");
  }
  if (!Call.usesUart) PortSetOptions(Call.port, OptFossilWaitSend | OptFossilOneIsEmpty);
  PortSetDTR(Call.port, true);
  PortSetRTS(Call.port, true);
  PortHardwareFlowOn(Call.port, FlowOffMark, FlowOnMark, FlowOptions);
  ModemCreate(Call.modemState, Call.port);
  // Closing at the end then leaves DTR and RTS alone, and the host keeps its caller.
  if (PortHasOptions(Call.port, OptDropOnClose)) PortClearOptions(Call.port, OptDropOnClose);
}
