// The transfer window on rows 1 to 10 of the local screen: file name, size, elapsed time,
// bytes sent and left, throughput, efficiency, errors and a progress bar. The caller sees only
// the protocol's traffic.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/text/str.h"

extern Str255 TransferWindowTitle;
// The byte count at the previous refresh; a smaller one (the receiver went back) redraws the
// track.
extern int32_t lastTransferred;
extern double transferCps;

// The protocol's status procedure: opens the window (saving the screen), refreshes its
// figures, closes it (putting the screen, cursor, colour and cursor shape back).
void TransferStatus(FarPtr protocol, bool starting, bool ending);
void DrawTransferWindow(const Str255& title);
// The filled part of the bar, fraction 0..1 of width cells, at the cursor.
void DrawProgressBar(double fraction, uint16_t width);
// "  1:15" for 75 seconds, "100:00" for 6000.
Str255 FormatMinSec(int32_t seconds);
// Characters per second as a percentage of the line's character rate (ten bits a character).
double TransferEfficiency(double cps, int32_t bitRate);
