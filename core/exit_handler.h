// The kit's exit handler: runs once at every end of the program after start-up began.
#pragma once

void DoorExitHandler();
