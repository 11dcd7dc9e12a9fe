// The generic port operations, built on the device table. Every read, write and wait clears
// LastPortError on entry and leaves its outcome there.
#pragma once

#include <cstdint>

#include "comm/char_set.h"
#include "comm/com_port.h"
#include "comm/port_device_table.h"
#include "comm/timers.h"
#include "platform/machine/memory.h"
#include "platform/text/str.h"

// True with 2923 when the timer has run out, true with 2926 when the port's abort function
// says stop, else false.
bool PortCheckAbort(FarPtr port, const EventTimer& timer);

// One received byte, waiting up to ticks; 255 and 12923 (or 12926) when none came.
void PortGetCharTimeout(FarPtr port, uint8_t& ch, uint16_t ticks);
// Waits until index bytes are waiting, then looks at the index-th; ch is left alone otherwise.
void PortPeekCharTimeout(FarPtr port, uint8_t& ch, uint16_t index, uint16_t ticks);

void PortPutString(FarPtr port, const Str255& s);
// Queues length bytes from buffer; written tells how many were taken.
void PortPutBlock(FarPtr port, const uint8_t* buffer, uint16_t length, uint16_t& written);
// Waits until the transmit ring is empty.
void PortDrainOutput(FarPtr port, uint16_t ticks);

void PortFlushInput(FarPtr port);
void PortFlushOutput(FarPtr port);
uint16_t PortInCount(FarPtr port);
uint16_t PortOutCount(FarPtr port);
uint16_t PortOutFree(FarPtr port);

void PortSetDTR(FarPtr port, bool on);
void PortSetRTS(FarPtr port, bool on);
// The current modem-status byte; afterwards only the bits in keepMask stay in the record.
uint8_t PortModemStatus(FarPtr port, uint8_t keepMask);
bool PortCarrierDetect(FarPtr port);
bool PortTransmitterEmpty(FarPtr port);
void PortHardwareFlowOn(FarPtr port, uint16_t offMark, uint16_t onMark, uint16_t hwOptions);

// OptLayerOwned is never changed by these two.
void PortSetOptions(FarPtr port, uint16_t bits);
void PortClearOptions(FarPtr port, uint16_t bits);
// All of bits are set (true for no bits).
bool PortHasOptions(FarPtr port, uint16_t bits);
// nullptr puts back the default that never aborts.
void PortSetAbortFunc(FarPtr port, PortAbortFunc abortFunc);

// Between two polls of a wait: the kit's one time-slice release (OfferTimeSlice), which also
// lets the machine serve its devices and interrupts.
void PortIdle();
