#include "platform/machine/machine.h"

#include <poll.h>

#include <algorithm>

#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"

namespace {

MachineConfig current;
std::vector<ServicedDevice*> devices;
uint32_t lastMidnights = 0;
// Input that reached the model, and how much of it there was when the last two idle waits
// ended. A program releases the slice in pairs without looking in between (the BIOS's call and
// the multiplexer's), so only input older than the pair's first release is surely seen: input
// that came while the program ran must end both waits of a pair, not just the first.
uint64_t inputArrivals = 0;
uint64_t arrivalsAtLastEnd = 0, arrivalsAtEndBefore = 0;
// Until when the program has nothing to do but wait; INT64_MIN when it has not said.
int64_t wakeByMs = INT64_MIN;
constexpr int64_t LongestPlannedSleepMs = 10000;
constexpr int64_t UnplannedSleepMs = 1000;

void UpdateTickCount() {
  PokeD(Linear(SegBiosData, BdaTickCount), TicksSinceMidnight());
  // Only a count that ran past midnight raises the flag; a clock set back does not.
  if (MidnightsPassed() != lastMidnights) {
    lastMidnights = MidnightsPassed();
    PokeB(Linear(SegBiosData, BdaMidnightFlag), 1);
  }
}

}  // namespace

int callsSinceService = 0;
int serviceEvery = CallsPerService;

void StartMachine(const MachineConfig& config) {
  current = config;
  devices.clear();
  ClearMemory();
  if (config.manualClock)
    UseManualClock(config.manualStart);
  else
    UseHostClock();
  lastMidnights = MidnightsPassed();
  EnableInterrupts();
}

void MachineStarted() {
  UpdateTickCount();
  arrivalsAtLastEnd = arrivalsAtEndBefore = inputArrivals;  // keys of an earlier run end no wait
}

void StopMachine() {
  devices.clear();
  SetInterruptSource(nullptr);
}

const MachineConfig& CurrentMachineConfig() { return current; }

void AddServicedDevice(ServicedDevice* device) {
  if (std::find(devices.begin(), devices.end(), device) == devices.end()) devices.push_back(device);
}

void RemoveServicedDevice(ServicedDevice* device) {
  devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
}

void ServiceMachine() {
  {
    // One reading of the host's clock for the tick count and every device; the handlers below
    // run unpinned, as they may wait.
    ServiceClockPin pin;
    UpdateTickCount();
    // A device may remove itself while it is served, so a copy of the list is served. Every
    // console byte passes here: a short list is copied without allocating.
    constexpr size_t kInlineDevices = 16;
    ServicedDevice* inlineCopy[kInlineDevices];
    std::vector<ServicedDevice*> heapCopy;
    ServicedDevice** snapshot = inlineCopy;
    size_t count = devices.size();
    if (count > kInlineDevices) {
      heapCopy = devices;
      snapshot = heapCopy.data();
    } else {
      std::copy(devices.begin(), devices.end(), inlineCopy);
    }
    for (size_t i = 0; i < count; ++i) snapshot[i]->CatchUp();
  }
  DispatchInterruptsNow();
}

void NoteInputArrived() { ++inputArrivals; }

WakeBy::WakeBy(int64_t localMs) : saved_(wakeByMs) { wakeByMs = localMs; }
WakeBy::~WakeBy() { wakeByMs = saved_; }

namespace {

// Blocks until host input arrives (on the waits) or the next device deadline, at most maxMs
// unless the program said when it next has something to do.
void SleepUntilSomethingHappens(int maxMs, std::vector<ServicedDevice::HostWait>& waits) {
  int64_t now = LocalNowMs();
  int64_t deadline = now + std::max(maxMs, 0);
  int64_t longest = UnplannedSleepMs;
  if (wakeByMs > deadline) {
    deadline = std::min(wakeByMs, now + LongestPlannedSleepMs);
    longest = LongestPlannedSleepMs;
  }
  for (ServicedDevice* d : devices) deadline = std::min(deadline, d->NextDeadlineMs());
  int waitMs = static_cast<int>(std::clamp<int64_t>(deadline - now, 0, longest));
  // The list is kept from one wait to the next: a paced line's door waits a hundred times a
  // second.
  static std::vector<pollfd> spareFds;
  std::vector<pollfd> fds;
  fds.swap(spareFds);
  fds.clear();
  for (const auto& w : waits)
    fds.push_back(pollfd{w.fd, short((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0)), 0});
  if (ManualClockInUse()) {
    // Virtual time: look at the host without sleeping, then move the clock by the wait.
    int realMs = ManualClockAdvancesWhenIdle() && !fds.empty() ? 1 : 0;
    int ready = ::poll(fds.data(), fds.size(), realMs);
    // Input that is ready still costs a millisecond, so a wait beside a line that stays
    // readable comes to its end.
    if (ManualClockAdvancesWhenIdle()) AdvanceMs(ready > 0 ? 1 : std::max(waitMs, 1));
  } else {
    ::poll(fds.data(), fds.size(), waitMs);
  }
  for (size_t i = 0; i < fds.size(); ++i) {
    waits[i].readable = fds[i].revents & (POLLIN | POLLHUP | POLLERR);
    waits[i].writable = fds[i].revents & (POLLOUT | POLLHUP | POLLERR);
  }
  for (ServicedDevice* d : devices) d->HostReady(waits);
  spareFds.swap(fds);
}

}  // namespace

void IdleWait(int maxMs) {
  // The machine goes idle: host sides flush even when the release ends at once, and first, as a
  // device that flushes may find work to do (input among it).
  static std::vector<ServicedDevice::HostWait> spareWaits;  // kept, as the poll list is
  std::vector<ServicedDevice::HostWait> waits;
  waits.swap(spareWaits);
  waits.clear();
  for (ServicedDevice* d : devices) d->AddHostWaits(waits);
  if (inputArrivals == arrivalsAtEndBefore) SleepUntilSomethingHappens(maxMs, waits);
  spareWaits.swap(waits);
  ServiceMachine();
  arrivalsAtEndBefore = arrivalsAtLastEnd;
  arrivalsAtLastEnd = inputArrivals;
}
