/*
 * Keeps the hook callable from the start: it begins non-null, refusing keys.
 */
#include "core/sysop_key_hook.h"

bool NoSysopKey(uint8_t&) { return false; }

SysopKeyHandler SysopKeyHook = NoSysopKey;
