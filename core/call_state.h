// The kit's switches and values for the call: one global instance, read by every part.
#pragma once

#include <cstdint>

#include "comm/com_port.h"
#include "comm/timers.h"
#include "platform/machine/memory.h"
#include "platform/runtime/runtime.h"
#include "platform/text/str.h"

struct CallState {
  uint8_t node = 0;
  uint8_t firstSwitchArgument = 1;
  bool macrosEnabled = true;
  bool pipeCodesEnabled = true;
  bool atColorsEnabled = true;
  Str79 homeDirectory;  // ends in a backslash unless empty
  Str79 messageBaseDirectory;
  bool doorInfoLoaded = false;
  bool sysopKeysDisabled = false;
  bool configLoaded = false;
  bool timeLimitEnforced = true;
  bool monochrome = false;
  bool ansiEnabled = false;
  bool localMode = true;
  bool carrierCheck = true;
  bool quietMode = false;
  bool lastKeyFromCaller = false;
  bool interceptRunTimeErrors = true;
  uint16_t inactivityTimeout = 180;  // seconds
  uint16_t inactivityWarning = 120;  // seconds
  Str11 remoteClearScreen = Str11("\x1b[2J");
  uint16_t portReceiveBufferSize = 5000;
  uint16_t portTransmitBufferSize = 5000;
  int16_t minutesLeftAtStart = 0;
  uint16_t startHour = 0;
  uint16_t startMinute = 0;
  EventTimer inactivityTimer;     // runs while DoorGetChar waits for a key
  FarPtr port;                    // the open port (a ComPort record), nil in local mode
  FarPtr modemState;              // the port's modem record, nil when none
  UartSavedState savedUartState;  // the UART's registers while a DOS shell's child runs
  bool usesUart = false;
  bool twoMinuteWarningGiven = false;
  bool inactivityWarningGiven = false;
  bool transmitStalled = false;  // the line took nothing for a whole stall bound: no more waits
  bool callEnding = false;       // a farewell or the exit handler runs: a stall ends nothing
  uint8_t savedTextAttribute = 0;
  uint8_t savedVideoMode = 0;
  ExitProcedure previousExitHandler = nullptr;
  uint8_t lastOpenResult = 0;
  uint8_t barTextColor = 0;
  uint8_t barHighlightColor = 4;
  uint8_t barBackColor = 15;
};

extern CallState Call;

// Puts the call state back to its defaults (a new program run, or a test).
void ResetCallState();
