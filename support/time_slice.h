// The kit's one time-slice release, used by the key wait, the output and the port waits alike.
#pragma once

// Offers the rest of the time slice to a multitasker: INT 15h AX=1000h, then INT 2Fh AX=1680h
// (Windows, DPMI hosts, OS/2). Both are harmless under plain DOS.
void OfferTimeSlice();
