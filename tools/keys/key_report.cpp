#include "tools/keys/key_report.h"

#include <cstdio>

#include "core/key_codes.h"
#include "platform/bios/keyboard.h"
#include "platform/text/control_chars.h"

namespace {

struct ScanName {
  uint8_t scan;
  const char* name;
};

// Extended keys by scan code, as a PC keyboard gives them after the 0 byte.
constexpr ScanName ExtendedKeys[] = {
    {0x0F, "Shift+Tab"},  {0x47, "Home"},      {0x48, "Up"},        {0x49, "PgUp"},
    {0x4B, "Left"},       {0x4D, "Right"},     {0x4F, "End"},       {0x50, "Down"},
    {0x51, "PgDn"},       {0x52, "Ins"},       {0x53, "Del"},       {0x73, "Ctrl+Left"},
    {0x74, "Ctrl+Right"}, {0x75, "Ctrl+End"},  {0x76, "Ctrl+PgDn"}, {0x77, "Ctrl+Home"},
    {0x84, "Ctrl+PgUp"},  {0x8D, "Ctrl+Up"},   {0x91, "Ctrl+Down"}, {0x92, "Ctrl+Ins"},
    {0x93, "Ctrl+Del"},   {0x97, "Alt+Home"},  {0x98, "Alt+Up"},    {0x99, "Alt+PgUp"},
    {0x9B, "Alt+Left"},   {0x9D, "Alt+Right"}, {0x9F, "Alt+End"},   {0xA0, "Alt+Down"},
    {0xA1, "Alt+PgDn"},   {0xA2, "Alt+Ins"},   {0xA3, "Alt+Del"},   {0x85, "F11"},
    {0x86, "F12"},        {0x87, "Shift+F11"}, {0x88, "Shift+F12"}, {0x89, "Ctrl+F11"},
    {0x8A, "Ctrl+F12"},   {0x8B, "Alt+F11"},   {0x8C, "Alt+F12"},
};

// The keys of the letter rows, for Alt+letter (scan 0x10-0x32).
constexpr const char* LetterRows = "qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm";
constexpr uint8_t FirstLetterScan = 0x10;
// Each starts a run of ten scans, F1 to F10 in order; F11 and F12 lie elsewhere and stand in
// ExtendedKeys. The runs do not overlap that table, so the order of the lookups does not matter.
constexpr uint8_t FirstF = 0x3B, FirstShiftF = 0x54, FirstCtrlF = 0x5E, FirstAltF = 0x68;
constexpr uint8_t FirstAltDigit = 0x78;

std::string ExtendedName(uint8_t scan) {
  for (const ScanName& k : ExtendedKeys)
    if (k.scan == scan) return k.name;
  const struct {
    uint8_t first;
    const char* prefix;
  } fGroups[] = {
      {FirstF, "F"}, {FirstShiftF, "Shift+F"}, {FirstCtrlF, "Ctrl+F"}, {FirstAltF, "Alt+F"}};
  for (const auto& g : fGroups)
    if (scan >= g.first && scan < g.first + 10)
      return g.prefix + std::to_string(scan - g.first + 1);
  // 35 is the length of LetterRows, scans 10 to 32 hex. Its zero bytes hold the places of scans
  // without a name here, which fall through to the hex form. Scan 2E is index 30, 'c', so Alt+C.
  if (scan >= FirstLetterScan && scan < FirstLetterScan + 35 &&
      LetterRows[scan - FirstLetterScan] != '\0') {
    char c = LetterRows[scan - FirstLetterScan];
    return std::string("Alt+") + char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  if (scan >= FirstAltDigit && scan < FirstAltDigit + 12)
    return std::string("Alt+") + "1234567890-="[scan - FirstAltDigit];
  char hex[16];
  std::snprintf(hex, sizeof hex, "scan %02X", scan);
  return hex;
}

std::string CharacterName(uint8_t ch) {
  switch (ch) {
    case Esc:
      return "Esc";
    case Cr:
      return "Enter";
    case Bs:
      return "Backspace";
    case Tab:
      return "Tab";
    case ' ':
      return "Space";
    default:
      break;
  }
  // The keys named above must be caught first: Esc would otherwise read as Ctrl+[ and Tab as
  // Ctrl+I. Code 3 gives '@' + 3, so Ctrl+C.
  if (ch < 0x20) return std::string("Ctrl+") + char('@' + ch);
  if (ch < Del) return std::string(1, char(ch));
  char hex[16];
  std::snprintf(hex, sizeof hex, "char %02X", ch);
  return hex;
}

std::string FlagNames(uint8_t flags) {
  std::string names;
  const struct {
    uint8_t bit;
    const char* name;
  } bits[] = {{ShiftRight, "right Shift"},
              {ShiftLeft, "left Shift"},
              {ShiftCtrl, "Ctrl"},
              {ShiftAlt, "Alt"}};
  for (const auto& b : bits)
    if (flags & b.bit) names += (names.empty() ? "" : ", ") + std::string(b.name);
  return names;
}

// The sysop's keys: the F-keys, the Alt letters, and the editing and cursor keys with Shift.
bool SysopKey(uint8_t code, uint8_t flags) {
  if (code >= KeyF1 && code <= KeyF10) return true;
  for (uint8_t alt :
       {KeyAltC, KeyAltQ, KeyAltH, KeyAltG, KeyAltT, KeyAltS, KeyAltJ, KeyAltZ, KeyAltL})
    if (code == alt) return true;
  // A cursor or editing key has the same code with and without Shift (PgUp is 201 both ways), so
  // the flags decide.
  if (!(flags & (ShiftLeft | ShiftRight))) return false;
  for (uint8_t shifted :
       {KeyIns, KeyDel, KeyHome, KeyEnd, KeyPgUp, KeyPgDn, KeyUp, KeyDown, KeyRight, KeyLeft})
    if (code == shifted) return true;
  return false;
}

}  // namespace

std::string DescribeKey(uint16_t word, uint8_t flags) {
  uint8_t ch = word & 0xFF, scan = word >> 8;
  // Drops the bits outside the mask: flags 8A become 0A, in the line as well as in the tests
  // below.
  flags &= ShiftModifierMask;
  std::string name = ch == 0 ? ExtendedName(scan) : CharacterName(ch);
  uint8_t code = ch == 0 ? FoldScanCode(scan) : ch;
  // Shift+F1 has a scan and a name of its own, so the search for '+' keeps it from becoming
  // Shift+Shift+F1. PgUp has one scan for both and needs the prefix.
  bool shifted = flags & (ShiftLeft | ShiftRight);
  // The Shift the flags show makes the name a PC shows for the key with Shift held.
  if (ch == 0 && shifted && name.find('+') == std::string::npos) name = "Shift+" + name;
  char line[160];
  std::snprintf(line, sizeof line, "%-12s key %04X  flags %02X %-24s code %3u%s", name.c_str(),
                word, flags, ("(" + FlagNames(flags) + ")").c_str(), code,
                SysopKey(code, flags) ? "  sysop key" : "");
  return line;
}
