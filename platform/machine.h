// The emulated PC as a whole: start-up from the host's settings, service points, idle waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

struct MachineConfig {
  // Host path of the running program, shown to DOS in its own form.
  std::string programPath;
  // Arguments after the program name, as the host gave them.
  std::vector<std::string> args;
  // The host environment, "NAME=value" each.
  std::vector<std::string> environment;
  bool manualClock = false;
  DateTime manualStart;
  // TELVIK_CONSOLE: "" or "tty" (the controlling terminal), "none", or a device path.
  std::string console = "none";
};

// Reads the TELVIK_* settings from the host environment.
MachineConfig ConfigFromHost(int argc, char** argv, char** envp);

// Starts the machine afresh: memory, vectors, BIOS data, DOS, devices, the run-time.
void BootMachine(const MachineConfig& config);
// Releases host resources (files, lines, the terminal); safe to call more than once.
void ShutdownMachine();
const MachineConfig& CurrentMachineConfig();

// Boots from the host's settings, runs body as the DOS program, shuts down; returns the exit
// code. This is main() of every program built on the kit.
int RunDosProgram(int argc, char** argv, char** envp, void (*body)());

// A device with a host side that the machine serves at every service point.
class ServicedDevice {
 public:
  virtual ~ServicedDevice() = default;
  // Moves data between the model and the host, raises interrupt requests.
  virtual void CatchUp() = 0;
  // Local-clock millisecond at which the device next needs service, or INT64_MAX.
  virtual int64_t NextDeadlineMs() { return INT64_MAX; }
  // Host descriptors whose readiness should end an idle wait.
  struct HostWait {
    int fd;
    bool read;
    bool write;
  };
  virtual void AddHostWaits(std::vector<HostWait>& waits) { (void)waits; }
};
void AddServicedDevice(ServicedDevice* device);
void RemoveServicedDevice(ServicedDevice* device);

// A service point: the tick count, the devices and pending interrupts catch up with the host.
// Every platform operation calls it first.
void ServiceMachine();
// Releases the time slice: returns at once when input arrived since the last release (so
// releases back to back cost one wait, not one each), otherwise blocks until host input
// arrives or the next device deadline, at most maxMs (one tick by default); then serves the
// machine.
void IdleWait(int maxMs = 55);
// Devices call this when input from the host reaches the model (a key, received bytes).
void NoteInputArrived();
