// Start-up of the kit's units, in their fixed order; the door's main program calls it first.
#pragma once

void StartKit();
