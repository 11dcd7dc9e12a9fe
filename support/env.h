// Environment variables: read from the process environment block (PSP:2Ch) until the kit first
// changes one, then from the kit's editable copy, EnvTable, from which a child's environment is
// built.
#pragma once

#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/text/str.h"

// The longest name EnvGet looks up in the process environment.
constexpr int EnvMaxNameLength = 31;

// The kit's copy: count far pointers in the door's heap, each to a Str255 image cut to its
// length ("NAME=value"), or nil for a removed variable. Entries keep the order of the process
// environment; new variables go at the end.
struct EnvTable {
  int16_t count = 0;
  FarPtr entries;
};

// The copy, or nullptr before the first EnvPut made it.
const EnvTable* CurrentEnvTable();
// The text of entry index (0-based), or "" for a removed one.
Str255 EnvEntry(int16_t index);

// The value of a variable, or "".
Str255 EnvGet(const Str255& name);
// NAME=value sets or replaces a variable (the name is stored upper case), NAME= removes it;
// a text without "=" is ignored. Nothing changes when memory is short.
void EnvPut(const Str255& text);
// Builds EnvTable from the process environment; no table when memory is short.
void EnvLoad();
// Index of the first entry for name, or -1.
int16_t EnvFind(const Str255& name);
// The entry starts with name (letter case ignored) and "=" follows it.
bool EnvNameMatches(const Str255& name, const Str255& entry);

// Forgets the copy without releasing it: a freshly booted machine has a fresh heap.
void EnvTableReset();
