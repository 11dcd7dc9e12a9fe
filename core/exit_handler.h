// The kit's exit handler: runs once at every end of the program after start-up began.
#pragma once

// In order: puts the previous handler back, writes the host records back, shows a pending
// run-time error on both screens (and takes it over: exit code 0), drains and closes the port
// without dropping DTR, frees the modem state, resets the open mode, restores the display.
void DoorExitHandler();
// Closes the port and stops watching the carrier.
void ClosePortAtExit();
