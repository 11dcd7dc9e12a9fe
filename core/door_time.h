// Minutes left in the call.
#pragma once

#include <cstdint>

// minutesLeftAtStart less the minutes (counted at the clock's minute boundaries) since the door
// information was read; a call running past midnight keeps counting.
int16_t DoorTimeLeft();

// The local time of day, as DOS gives it.
void LocalHourMinute(uint16_t* hour, uint16_t* minute);
