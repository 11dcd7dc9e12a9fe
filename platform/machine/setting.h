// The machine's TELVIK_* settings as the host environment gives them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/machine.h"

// The value of NAME=value in the machine's environment, "" when absent.
std::string SettingValue(const MachineConfig& config, const std::string& name);

// A memory size in KiB: empty text gives defaultKb, "off" or "0" gives 0, digits give that
// many KiB up to maxKb. False (with *kb = defaultKb) for anything else.
bool ParseKilobytes(const std::string& text, uint32_t defaultKb, uint32_t maxKb, uint32_t* kb);
