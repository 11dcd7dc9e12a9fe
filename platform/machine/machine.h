// The emulated PC as a whole: start-up from the host's settings, service points, idle waits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"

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

// Starts the machine's core afresh for config, before any room boots: no devices, memory
// cleared, the clock set, interrupts enabled.
void StartMachine(const MachineConfig& config);
// Every room has booted: the tick count shows the time, and input from an earlier run ends
// no wait.
void MachineStarted();
// Forgets the devices and the interrupt source, after every room has shut down.
void StopMachine();
const MachineConfig& CurrentMachineConfig();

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
    // What the wait found, for HostReady.
    bool readable = false;
    bool writable = false;
  };
  virtual void AddHostWaits(std::vector<HostWait>& waits) { (void)waits; }
  // After an idle wait looked at the host: every device's waits with what was found ready, so a
  // device reads a descriptor when it has something rather than trying it at every service.
  virtual void HostReady(const std::vector<HostWait>& waits) { (void)waits; }
};
void AddServicedDevice(ServicedDevice* device);
void RemoveServicedDevice(ServicedDevice* device);

// A service point: the tick count, the devices and pending interrupts catch up with the host.
// Every platform operation calls it first.
void ServiceMachine();
// The service point of the operations a program repeats for every byte (port I/O, the FOSSIL
// driver's calls): the whole machine every so many of them, pending interrupts at each, so that
// a byte costs no clock reading and a loop that polls still sees the machine move.
inline void ServiceMachineOften();
// Releases the time slice: returns at once when input arrived since the release before the
// last one ended, otherwise blocks until host input arrives or the next device deadline, at
// most maxMs (one tick by default); then serves the machine. Programs release in pairs without
// looking in between: input that came while the program ran ends both releases of a pair, and
// input that came during the first one's wait ends the second, so a pair costs one wait.
void IdleWait(int maxMs = 55);
// Devices call this when input from the host reaches the model (a key, received bytes).
void NoteInputArrived();

// While one exists, an idle wait may sleep until localMs (at most ten seconds) instead of a
// tick: a program's wait that knows when it next has something to do (a key wait's time-outs)
// lets an idle door wake only then. Input, signals and device deadlines still end the sleep.
class WakeBy {
 public:
  explicit WakeBy(int64_t localMs);
  ~WakeBy();
  WakeBy(const WakeBy&) = delete;
  WakeBy& operator=(const WakeBy&) = delete;

 private:
  int64_t saved_;
};

// Calls since the machine was last served whole, and how many make a service point. A handler
// runs with interrupts off: nothing the catching up raises is taken before it returns, and the
// machine is served after it. It is served now and then all the same, so that time passes for a
// handler that polls a status (the UART's transmit register while it owes XOFF).
extern int callsSinceService;
extern int serviceEvery;  // CallsPerService, HandlerCallsPerService while a handler runs
constexpr int CallsPerService = 16;
constexpr int HandlerCallsPerService = 256;

inline void ServiceMachineOften() {
  if (++callsSinceService >= serviceEvery) {
    callsSinceService = 0;
    ServiceMachine();
  } else {
    DispatchPendingInterrupts();
  }
}
