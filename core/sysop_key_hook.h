// Where the key wait offers the sysop's local keys: the sysop unit installs its SysopKey here.
#pragma once

#include <cstdint>

// Acts on a local hot key; true when it took the key. It may overwrite key.
using SysopKeyHandler = bool (*)(uint8_t& key);

// Takes no key: the handler in place until the sysop unit installs its own.
bool NoSysopKey(uint8_t& key);

extern SysopKeyHandler SysopKeyHook;
