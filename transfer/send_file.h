// The sysop's send-file command: the file or files named (wildcards allowed) go to the caller
// by ZMODEM while the transfer window shows the figures; Esc aborts.
#pragma once

#include "platform/text/str.h"

// True when every file was sent (or skipped by the receiver); false in local mode and on every
// failure, the cause left in LastPortError.
bool SendFileCommand(const Str255& name);
// The port's abort function during a transfer: a local key waits and it is Esc; any other key
// read here is dropped.
bool EscapePressed();
