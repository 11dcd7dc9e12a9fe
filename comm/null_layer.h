// The device layer in the table before a real one is installed: every operation fails with
// "no device layer".
#pragma once

// Fills every slot but the error report (slot 18), which keeps what it held.
void InstallNullLayer();
