#include "support/paths.h"

namespace {

// DOS takes '/' between directories as '\\' (and a sysop on Linux types host paths).
bool IsSeparator(uint8_t c) { return c == '\\' || c == '/'; }
bool IsDelimiter(uint8_t c) { return c == 0 || c == ':' || IsSeparator(c); }

// 1-based position of the last delimiter, or 0.
int LastDelimiter(const Str255& path) {
  for (int i = path.Length(); i >= 1; --i)
    if (IsDelimiter(path[i])) return i;
  return 0;
}

}  // namespace

Str255 AddBackslash(const Str255& path) {
  if (path.Empty()) return path;
  uint8_t last = path[path.Length()];
  if (last == ':' || IsSeparator(last)) return path;
  Str255 out = path;
  out += '\\';
  return out;
}

Str255 JustPath(const Str255& path) {
  int p = LastDelimiter(path);
  if (p == 0) return Str255();
  if (p == 1) return path.Copy(1, 1);
  // A drive root keeps its backslash; any other directory loses it.
  if (IsSeparator(path[p]) && path[p - 1] != ':') return path.Copy(1, p - 1);
  if (path[p] == 0) return path.Copy(1, p - 1);
  return path.Copy(1, p);
}

Str255 JustFileName(const Str255& path) {
  int p = LastDelimiter(path);
  return path.Copy(p + 1, MaxFileNameLength);
}
