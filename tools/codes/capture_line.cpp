/*
 * Installs device-table hooks that append each byte put on the port to one shared string and
 * report a line that is up and ready. A successful open empties that string, so CapturedBytes
 * gives what was sent since then.
 */
#include "tools/codes/capture_line.h"

#include "comm/com_port.h"
#include "comm/port_device_table.h"
#include "support/alloc.h"

namespace {

std::string captured;

void CapturePutChar(FarPtr, uint8_t ch) { captured += static_cast<char>(ch); }
bool CaptureTransmitReady(FarPtr) { return true; }
uint8_t CaptureModemStatus(FarPtr) { return ModemStatusDcd | ModemStatusCts | ModemStatusDsr; }

}  // namespace

FarPtr OpenCapturePort() {
  portDeviceTable.portPutChar = CapturePutChar;
  portDeviceTable.portTransmitReady = CaptureTransmitReady;
  portDeviceTable.portGetModemStatus = CaptureModemStatus;
  FarPtr port;
  if (!TryAlloc(port, sizeof(ComPort))) return FarPtr();
  PortRecord(port) = ComPort{};
  captured.clear();
  return port;
}

const std::string& CapturedBytes() { return captured; }
