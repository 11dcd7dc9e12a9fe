// The video BIOS (INT 10h) over the text display adapter.
#pragma once

// Points INT 10h at the video BIOS.
void InstallVideoBios();
