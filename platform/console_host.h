// The host side of the local console: the sysop's terminal when one is attached (the screen
// drawn on it, its keys read), or nothing at all (headless).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/terminal_screen.h"
#include "platform/machine/machine.h"

// Attaches the terminal named by config.console ("" or "tty": the controlling terminal; a
// device path; "none": headless) and installs the console as DOS's CON device.
void StartConsoleHost(const MachineConfig& config);
// Draws the screen a last time and gives the terminal back as it was; safe to repeat.
void StopConsoleHost();
bool ConsoleTerminalAttached();
// Bytes as if typed on the sysop's terminal; they reach the BIOS keyboard at the next service
// point. Works headless too, so tests can type without a terminal.
void FeedTerminalInput(const uint8_t* bytes, size_t count);

// Hands the sysop's terminal to a program the door runs (EXEC): the screen is drawn a last time,
// the terminal gets its own mode back, and nothing reads or paints it until
// TakeConsoleTerminalBack. Returns the terminal's descriptor for the program, or -1 headless.
int LendConsoleTerminal();
// After the program: raw mode again, keys typed meanwhile left to the program, the whole screen
// repainted from video memory.
void TakeConsoleTerminalBack();
// Headless, CON reads and writes the host's standard input and output, unless the caller's line
// is on them (TELVIK_COMn=stdio): then a program the door runs must not reach them, and this is
// false.
bool HeadlessConsoleOnStandardStreams();

// The screen as the video memory and the BIOS data area hold it now.
ScreenImage CaptureScreen();
