/*
 * Prepares a remote caller's records and a scripted COM1 line, then runs a test's body as the
 * program that took the call. Prepare has to come first, since it boots the machine and makes the
 * line and the key schedule. RunDoor keeps the body in a variable of the file because RunCaptured
 * is handed a plain function, and StartRemoteCall opens the port before the body starts. TearDown
 * takes the line and the keys away while the machine still stands.
 */
#include "core/testing/remote_call_fixture.h"

#include <deque>

#include "comm/fossil_layer.h"
#include "comm/modem_state.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_registry.h"
#include "comm/testing/scripted_port_fixture.h"
#include "comm/uart_layer.h"
#include "console/local_ansi.h"
#include "core/call_state.h"
#include "core/exit_handler.h"
#include "core/host_records.h"
#include "core/startup.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"

namespace {

// As large as the door's own, so a transfer fits its frames.
constexpr uint16_t RingSize = 5000;
// A fill, a service point for the UART to take its bytes, and a fill of what they left.
constexpr int FillPasses = 3;
int64_t bootMs = 0;
std::function<void()> doorBody;

void RunDoorBody() { doorBody(); }

}  // namespace

// The machine polls this as a device: while it exists it is registered, and a key is pushed once
// the clock has reached its time.
class RemoteCallTest::KeySchedule final : public ServicedDevice {
 public:
  KeySchedule() { AddServicedDevice(this); }
  ~KeySchedule() override { RemoveServicedDevice(this); }
  void Add(int64_t atMs, BiosKey key) { keys_.push_back({atMs, key}); }
  // Looks no further than the front of the queue, so keys must be added in order of time: a key
  // due at 200 ms added behind one due at 500 ms waits until 500.
  void CatchUp() override {
    while (!keys_.empty() && keys_.front().atMs <= LocalNowMs()) {
      PushBiosKey(keys_.front().key);
      keys_.pop_front();
    }
  }
  int64_t NextDeadlineMs() override { return keys_.empty() ? INT64_MAX : keys_.front().atMs; }

 private:
  struct Due {
    int64_t atMs;
    BiosKey key;
  };
  std::deque<Due> keys_;
};

RemoteCallTest::RemoteCallTest() = default;
RemoteCallTest::~RemoteCallTest() = default;

void RemoteCallTest::SetUp() {
  HostDirTest::SetUp();
  Prepare(60);
}

void RemoteCallTest::TearDown() {
  keys_.reset();
  line.reset();
  Call.port = FarPtr();
  SetManualClockAdvancesWhenIdle(false);
  HostDirTest::TearDown();
}

void RemoteCallTest::Prepare(int16_t minutesLeft, std::vector<std::string> args) {
  keys_.reset();
  line.reset();
  DoorInfoRecord caller = LocalCaller(0, minutesLeft);
  // LocalCaller makes a local login; without the flag the same record describes a caller on the
  // line.
  caller.SetFlag(OffsetLocalLogin, false);
  WriteRecord("ZVXDOOR.DA0", caller);
  HostConfigRecord config = Config(0);
  config.SetText<78>(OffsetScreenDirectory, Str255(home.path()) + "\\");
  WriteRecord("ZAVRIX.CF0", config);
  home.Write("TIMEOUT", TimeoutScreen);
  BootWith(std::move(args));
  bootMs = LocalNowMs();
  SetManualClockAdvancesWhenIdle(true);
  InitPortRegistry();
  InstallFossilLayer();
  UartLayerStartup();
  line = std::make_unique<ScriptedLine>(0);
  line->SetCarrier(true);
  line->HoldReceive(true);
  keys_ = std::make_unique<KeySchedule>();
  LocalAnsiStart();
  ClrScr();
}

int RemoteCallTest::RunDoor(std::function<void()> body, std::string* output) {
  doorBody = [body] {
    StartRemoteCall();
    body();
  };
  return RunCaptured(RunDoorBody, output);
}

void RemoteCallTest::StartRemoteCall() {
  // The old handler must be saved before the next line replaces it, or the exit chain would lose
  // it.
  Call.previousExitHandler = ExitProc;
  ExitProc = DoorExitHandler;
  Call.savedTextAttribute = TextAttr;
  Call.savedVideoMode = static_cast<uint8_t>(LastMode);
  ProcessCommandLine();
  Call.localMode = false;
  Call.carrierCheck = true;
  OpenPortAsSetUp(Call.port, 0, RingSize, RingSize);
  // What the caller typed comes now that the door listens, and waits for it in the ring.
  if (ScriptedLine* line = ScriptedLine::OnComIndex(0)) {
    line->HoldReceive(false);
    line->Deliver();
  }
  // As the port set-up leaves it: closing the port keeps the caller on the line.
  PortClearOptions(Call.port, OptDropOnClose);
  ModemCreate(Call.modemState, Call.port);
}

void RemoteCallTest::FillTransmitRing() {
  // Stops early when the ring is still full after a service point, since then nothing more is
  // being taken.
  for (int pass = 0; pass < FillPasses && PortTransmitReady(Call.port); ++pass) {
    while (PortTransmitReady(Call.port)) PortPutChar(Call.port, '.');
    ServiceMachine();
  }
}

void RemoteCallTest::TypeLocalKeyAfterMs(int64_t delayMs, BiosKey key) {
  keys_->Add(LocalNowMs() + delayMs, key);
}

int64_t RemoteCallTest::ElapsedMs() { return LocalNowMs() - bootMs; }
