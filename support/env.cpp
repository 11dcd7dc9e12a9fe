#include "support/env.h"

#include <algorithm>

#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "support/alloc.h"

namespace {

constexpr uint32_t kParagraph = 16;
constexpr uint32_t kEnvironmentLimit = 32768;
constexpr uint16_t kEntryBytes = sizeof(FarPtr);

bool tableExists = false;
EnvTable table;

uint16_t TableBytes(int16_t count) {
  // Room for one entry even when the environment is empty, so the first EnvPut has a table.
  return static_cast<uint16_t>(std::max<int>(count, 1) * kEntryBytes);
}

FarPtr EntryAt(FarPtr entries, int16_t index) {
  return FarPtr::FromPacked(PeekD(Linear(entries) + uint32_t(index) * kEntryBytes));
}

void SetEntryAt(FarPtr entries, int16_t index, FarPtr p) {
  PokeD(Linear(entries) + uint32_t(index) * kEntryBytes, p.Packed());
}

Str255 ReadString(FarPtr p) {
  Str255 s;
  s.length = PeekB(p);
  CopyFromMemory(s.chars, FarPtr(p.segment, p.offset + 1), s.length);
  return s;
}

// A block of exactly the text's length plus its length byte; nil when memory is short.
FarPtr CopyString(const Str255& s) {
  FarPtr p;
  if (!TryAlloc(p, static_cast<uint16_t>(s.Length() + 1))) return FarPtr();
  CopyToMemory(p, &s, s.Length() + 1);
  return p;
}

void ReleaseString(FarPtr& p) {
  if (p.IsNil()) return;
  ReleaseBlock(p, static_cast<uint16_t>(PeekB(p) + 1));
}

// The process environment: its first byte and how far it may be read. The block's MCB bounds
// the scan, so a block without its final empty string is not read past its end.
uint32_t ProcessEnvironment(uint32_t& limit) {
  uint16_t seg = PeekW(Linear(CurrentPsp(), PspEnvironment));
  limit = 0;
  if (seg == 0) return 0;
  McbInfo mcb = ReadMcb(seg - 1);
  uint32_t size = (mcb.type == McbMiddle || mcb.type == McbLast) ? mcb.sizeParas * kParagraph
                                                                 : kEnvironmentLimit;
  uint32_t start = Linear(seg, 0);
  limit = start + std::min(size, kEnvironmentLimit);
  return start;
}

// Calls f with the bounds of each string of the process environment until f answers false.
template <class F>
void ForEachProcessString(F f) {
  uint32_t limit = 0;
  uint32_t at = ProcessEnvironment(limit);
  while (at < limit && PeekB(at) != 0) {
    uint32_t end = at;
    while (end < limit && PeekB(end) != 0) ++end;
    if (!f(at, end)) return;
    at = end + 1;
  }
}

Str255 StringAt(uint32_t start, uint32_t end) {
  Str255 s;
  for (uint32_t i = start; i < end && s.Length() < 255; ++i) s += PeekB(i);
  return s;
}

}  // namespace

const EnvTable* CurrentEnvTable() { return tableExists ? &table : nullptr; }

Str255 EnvEntry(int16_t index) {
  if (!tableExists || index < 0 || index >= table.count) return Str255();
  FarPtr p = EntryAt(table.entries, index);
  return p.IsNil() ? Str255() : ReadString(p);
}

bool EnvNameMatches(const Str255& name, const Str255& entry) {
  int n = name.Length();
  if (entry.Length() <= n || entry[n + 1] != '=') return false;
  for (int i = 1; i <= n; ++i)
    if (UpCase(name[i]) != UpCase(entry[i])) return false;
  return true;
}

int16_t EnvFind(const Str255& name) {
  if (!tableExists) return -1;
  for (int16_t i = 0; i < table.count; ++i) {
    FarPtr p = EntryAt(table.entries, i);
    if (!p.IsNil() && EnvNameMatches(name, ReadString(p))) return i;
  }
  return -1;
}

Str255 EnvGet(const Str255& name) {
  if (tableExists) {
    int16_t i = EnvFind(name);
    if (i < 0) return Str255();
    Str255 entry = EnvEntry(i);
    return entry.Copy(entry.Pos('=') + 1, 255);
  }
  Str255 key = UpperCase(name.Copy(1, EnvMaxNameLength));
  key += '=';
  Str255 value;
  ForEachProcessString([&](uint32_t start, uint32_t end) {
    if (end - start < uint32_t(key.Length()) || StringAt(start, start + key.Length()) != key)
      return true;
    value = StringAt(start + key.Length(), end);
    return false;
  });
  return value;
}

void EnvLoad() {
  int16_t count = 0;
  ForEachProcessString([&](uint32_t, uint32_t) { return ++count < INT16_MAX; });
  FarPtr entries;
  if (!TryAlloc(entries, TableBytes(count))) return;
  int16_t i = 0;
  ForEachProcessString([&](uint32_t start, uint32_t end) {
    SetEntryAt(entries, i++, CopyString(StringAt(start, end)));
    return i < count;
  });
  table = EnvTable{count, entries};
  tableExists = true;
}

void EnvPut(const Str255& text) {
  if (!tableExists) EnvLoad();
  if (!tableExists) return;
  int eq = text.Pos('=');
  if (eq == 0) return;
  Str255 entry = text;
  for (int i = 1; i <= eq; ++i) entry[i] = UpCase(entry[i]);
  bool hasValue = entry.Length() > eq;
  int16_t found = EnvFind(entry.Copy(1, eq - 1));
  if (found >= 0) {
    // The new copy is made before the old one goes, so a shortage keeps the old value.
    FarPtr copy;
    if (hasValue && (copy = CopyString(entry)).IsNil()) return;
    FarPtr old = EntryAt(table.entries, found);
    ReleaseString(old);
    SetEntryAt(table.entries, found, copy);
    return;
  }
  if (!hasValue || table.count == INT16_MAX) return;
  FarPtr copy = CopyString(entry);
  if (copy.IsNil()) return;
  FarPtr larger;
  if (!TryAlloc(larger, TableBytes(table.count + 1))) {
    ReleaseString(copy);
    return;
  }
  for (int16_t i = 0; i < table.count; ++i) SetEntryAt(larger, i, EntryAt(table.entries, i));
  SetEntryAt(larger, table.count, copy);
  ReleaseBlock(table.entries, TableBytes(table.count));
  table.entries = larger;
  ++table.count;
}

void EnvTableReset() {
  tableExists = false;
  table = EnvTable{};
}
