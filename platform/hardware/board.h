// The PC's wiring: where the interrupt controllers and the UARTs sit on the I/O bus, which IRQ
// each UART drives, and which host line is at the end of each COM port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/hardware/pic_8259.h"
#include "platform/hardware/uart_8250.h"
#include "platform/host/serial_line.h"
#include "platform/machine/machine.h"

constexpr int BoardComPorts = 8;

struct ComWiring {
  uint16_t base = 0;
  int irq = 0;
};

// COM1-COM4 at 3F8h/2F8h/3E8h/2E8h on IRQ 4/3/4/3 (a PS/2 puts COM3 and COM4 at 3220h and
// 3228h on IRQ 3); COM5-COM8 where the PS/2 extension cards put them, on IRQ 3.
ComWiring StandardComWiring(int comIndex, bool ps2);

// The machine's model as TELVIK_MODEL names it: "at" (the default), "ps2", "xt" (no INT 15h
// C0h table), or "MM:SS" in hex for a model and submodel byte.
struct MachineModel {
  uint8_t model = 0xFC;
  uint8_t submodel = 0x01;
  bool configTable = true;
  bool ps2 = false;
};
bool ParseMachineModel(const std::string& text, MachineModel& model);
// The model BootSerial found in TELVIK_MODEL; the BIOS shows it in its model byte.
const MachineModel& BoardModel();

PicPair& InterruptControllers();

// The UART of a COM index 0-7, or nullptr when the board has none there.
Uart8250* ComUart(int comIndex);
// Puts a UART of variant at wiring for comIndex, replacing the one there (and its line).
Uart8250& InstallComUart(int comIndex, UartVariant variant, ComWiring wiring);
void RemoveComUart(int comIndex);
ComWiring ComWiringOf(int comIndex);
// Connects a host line to the UART of comIndex; paced lines run at the UART's bit rate.
void AttachComLine(int comIndex, std::unique_ptr<SerialLine> line, bool paced);
SerialLine* ComLine(int comIndex);
// Before a program opens the port of comIndex: a line that takes its caller when one comes
// waits for it. True when there is a caller (or a line that needs none).
bool AwaitComCaller(int comIndex);
// What opening the line had to say (the name of a pty's other side), or "".
const std::string& ComLineNote(int comIndex);
// Puts the line a setting in TELVIK_COMn's form names behind comIndex, the UART where the
// setting's base=, irq= and uart= put it (on a PS/2 board's wiring when ps2); false with the
// reason in *error, leaving a UART with nothing on the line. What opening had to say (a pty's
// other side, the address listened on) is in *note.
bool ConnectComLine(int comIndex, const std::string& setting, bool ps2, std::string* error,
                    std::string* note);

// The interrupt controllers, the UARTs and their host lines (TELVIK_COMn, TELVIK_MODEL).
void BootSerial(const MachineConfig& config);
void ShutdownSerial();
