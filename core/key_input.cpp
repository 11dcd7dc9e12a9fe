#include "core/key_input.h"

#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "core/call_state.h"
#include "core/key_codes.h"
#include "core/sysop_key_hook.h"
#include "core/watchdog.h"
#include "output/door_output.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"
#include "support/port_error.h"
#include "support/time_slice.h"

namespace {

constexpr uint8_t NoKey = 0;

bool RemotePort() { return !Call.localMode && !Call.port.IsNil(); }

// The caller's byte; a read error throws away everything received so far.
uint8_t TakeCallerChar() {
  // The read waits for transmit room first. The watch of the key wait goes on meanwhile, so a
  // line that flow control holds (with -C, or with the caller still there) cannot keep the node
  // waiting for ever: the carrier, inactivity and the time limit end it as they end a key wait.
  while (!PortTransmitReady(Call.port)) {
    CheckCarrier();
    WatchInactivityAndTime();
    GiveUpTimeSlice();
  }
  uint8_t ch = NoKey;
  PortGetChar(Call.port, ch);
  if (GetLastPortError() != 0) PortFlushInput(Call.port);
  return ch;
}

void StartWait() {
  Call.lastKeyFromCaller = true;
  TimerStartSeconds(Call.inactivityTimer, Call.inactivityTimeout);
  Call.inactivityWarningGiven = false;
}

}  // namespace

uint8_t DoorGetChar() {
  StartWait();
  for (;;) {
    uint8_t key = NoKey;
    bool took = false;
    CheckCarrier();
    if (KeyPressed()) {
      key = LocalReadKey();
      took = true;
      Call.lastKeyFromCaller = false;
      if (!Call.sysopKeysDisabled && SysopKeyHook(key)) {
        StartWait();
        continue;
      }
    } else if (RemotePort() && PortCharReady(Call.port)) {
      key = TakeCallerChar();
      took = true;
    }
    // A key taken goes to the door at once; only an empty wait gives the slice up, and sleeps
    // until the watch has something to do unless input comes first. A byte 0 taken is no key
    // but no empty wait either: what came with it (a telnet Enter is CR NUL) is already here,
    // and the release would sleep on it as on input the program has seen.
    if (!took) {
      WakeBy plan(NextWatchMs());
      GiveUpTimeSlice();
    }
    WatchInactivityAndTime();
    if (key != NoKey) return key;
  }
}

uint8_t DoorReadKey() {
  uint8_t key = DoorGetChar();
  if (key != KeyEsc) return key;
  EventTimer wait;
  TimerStartTicks(wait, EscapeWaitTicks);
  while (!DoorKeyPressed() && !TimerExpired(wait)) GiveUpTimeSlice();
  if (!DoorKeyPressed()) return KeyEsc;
  uint8_t next = DoorGetChar();
  if (next != '[') return next;
  uint8_t letter = DoorGetChar();
  uint8_t cursor = CursorKeyCode(letter);
  return cursor != 0 ? cursor : letter;
}

bool DoorKeyPressed() { return KeyPressed() || (RemotePort() && PortCharReady(Call.port)); }

uint8_t LocalReadKey() {
  uint8_t ch = ReadKey();
  if (ch != 0) return ch;
  return FoldScanCode(ReadKey());
}

void FlushAllInput() {
  while (KeyPressed()) LocalReadKey();
  if (RemotePort()) PortFlushInput(Call.port);
}

void GiveUpTimeSlice() { OfferTimeSlice(); }
