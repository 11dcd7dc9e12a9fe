// The kit's start-up: the two passes over the command-line switches around the loading of the
// host records, the help screen and the command-line error report.
#pragma once

#include <cstdint>

#include "platform/text/str.h"

// Command-line error numbers (exit codes).
constexpr int ErrorBadArgument = 1;
constexpr int ErrorNodeValue = 2;
constexpr int ErrorNodeValueFromOne = 3;

// Installs the kit's exit handler, reads the switches and the host records, and decides
// between a local and a remote call. Called once by the door before anything else.
void DoorStartup();
void ProcessCommandLine();
// -N<digit> or -N:<digit>.
void SetNodeFromSwitch(const Str255& argument);
[[noreturn]] void ShowSwitchHelp();
[[noreturn]] void CommandLineError(const Str255& detail, int number);
// The six colour texts of the configuration image, for a call without a configuration record.
void FillDefaultColorTexts();
