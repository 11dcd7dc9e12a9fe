/*
 * Runs one fuzz input through a code expander and compares the result with one worked out
 * separately on std::string. Prepare sets the call switches and fills both host records with the
 * input's repeated pattern, so the expected values are read straight from the input and not from
 * the records. Pipe and @-colour texts are predicted whole, while for macros only the text up to
 * the end of the first value is predicted. The board counters come from BBS.DAT, so WriteFuzzHome
 * has to fill the home directory before the macro check runs.
 */
#include "output/testing/code_fuzz_body.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/call_state.h"
#include "core/conference.h"
#include "core/host_records.h"
#include "output/at_colors.h"
#include "output/macros.h"
#include "output/pipe_codes.h"

namespace {

constexpr uint8_t SwitchAnsi = 0x01;
constexpr uint8_t SwitchLocal = 0x02;
constexpr size_t HeaderBytes = 1 + FuzzPatternBytes;

template <uint16_t Size>
void FillRecord(RecordImage<Size>& r, const uint8_t* pattern) {
  // The pattern starts again at offset 0 of each record, which RecordByte depends on: offset 1920
  // is 30 times 64, so it holds pattern byte 0.
  for (size_t i = 0; i < Size; ++i) r.bytes[i] = pattern[i % FuzzPatternBytes];
}

// Sets the call and the records from the header; false when the input is too short.
bool Prepare(const uint8_t* data, size_t size, Str255& text) {
  // Exactly 65 bytes are enough and give an empty text. A shorter input makes the run functions
  // return "", which counts as a pass.
  if (size < HeaderBytes) return false;
  ResetCallState();
  Call.ansiEnabled = data[0] & SwitchAnsi;
  Call.localMode = data[0] & SwitchLocal;
  FillRecord(DoorInfo, data + 1);
  FillRecord(HostConfig, data + 1);
  text = Str255::FromBytes(data + HeaderBytes, size - HeaderBytes);
  return true;
}

int Count(const Str255& s, uint8_t c) {
  int n = 0;
  // Str255 characters are numbered from 1 to Length().
  for (int i = 1; i <= s.Length(); ++i) n += s[i] == c;
  return n;
}

// The host records are the pattern repeated, so a field's bytes are read off the pattern.
uint8_t RecordByte(const uint8_t* pattern, size_t offset) {
  return pattern[offset % FuzzPatternBytes];
}
// Reads a Pascal string: a length byte, then the characters. The pattern can put any value in the
// length byte, so it is capped; a 200 in a field of capacity 10 gives 10 characters.
std::string RecordText(const uint8_t* pattern, size_t offset, size_t capacity) {
  size_t length = std::min<size_t>(RecordByte(pattern, offset), capacity);
  std::string text;
  for (size_t i = 1; i <= length; ++i) text += static_cast<char>(RecordByte(pattern, offset + i));
  return text;
}
// The four host colour texts (Str10 at 1920, 1931, 1942, 1953 of the configuration record).
std::vector<std::string> HostColors(const uint8_t* pattern) {
  std::vector<std::string> colors;
  // The offsets lie 11 apart, a length byte plus ten characters each.
  for (size_t offset : {1920, 1931, 1942, 1953}) colors.push_back(RecordText(pattern, offset, 10));
  return colors;
}

// Turns a PC colour number into the SGR digit, as the two orders swap red and blue: colour 1
// (blue) gives '4' and colour 4 (red) gives '1'.
constexpr const char* ColorDigits = "04261537";
const std::string SgrStart = "\x1b[";

bool Digit(uint8_t c, uint8_t last) { return c >= '0' && c <= last; }

// The pipe codes as the caller must receive them: |00-|59 replaced left to right, never
// scanned again, the result cut at 255.
std::string ExpectedPipeCodes(const std::string& text, bool ansi,
                              const std::vector<std::string>& host) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = text[i];
    // A bar is copied as plain text unless two digits follow, the first at most 5. In "||15" the
    // first bar is therefore copied and the second starts the code; "|1" at the end of the text
    // stays as it is.
    if (c != '|' || i + 2 >= text.size() || !Digit(text[i + 1], '5') || !Digit(text[i + 2], '9')) {
      out += static_cast<char>(c);
      continue;
    }
    int n = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
    // Skips the digits; the loop's own step takes the bar's place. This comes before the ANSI
    // test, so that without ANSI the whole code vanishes.
    i += 2;
    if (!ansi) continue;
    auto foreground = [&](const char* start, int color) {
      // Colours above 7 are the bright form of the colour eight lower: |12 gives ESC[0;1;31m, as
      // 12 % 8 is 4 and ColorDigits[4] is '1'.
      out += SgrStart + start + (color > 7 ? "1;" : "") + "3" + ColorDigits[color % 8] + "m";
    };
    if (n <= 15) {
      foreground("0;", n);
    } else if (n >= 20 && n <= 35) {
      // The same sixteen colours, blinking: |35 is colour 15 and gives ESC[5;1;37m.
      foreground("5;", n - 20);
    } else if (n >= 40 && n <= 47) {
      // Backgrounds have no bright form: |41 gives ESC[44m.
      out += SgrStart + "4" + ColorDigits[n - 40] + "m";
    } else if (n >= 51 && n <= 54) {
      // The host text goes to the output and is not read again, so a pipe code inside it survives.
      // Numbers in no range, such as 16 or 55, add nothing and just disappear.
      out += host[n - 51];
    }
  }
  return out.substr(0, 255);
}

// The @-colour codes: '@', X or x, a decimal digit and a hexadecimal digit; the table holds
// upper-case letters only.
std::string AtColorSequence(uint8_t background, uint8_t foreground,
                            const std::vector<std::string>& host) {
  // A lower-case letter passes Hex in the caller but gets -1 here, so "@X1a" is removed and puts
  // nothing in its place.
  int f = foreground <= '9'                          ? foreground - '0'
          : (foreground >= 'A' && foreground <= 'F') ? foreground - 'A' + 10
                                                     : -1;
  if (f < 0) return "";
  std::string fg = std::string(f > 7 ? "1;3" : "0;3") + ColorDigits[f % 8];
  int b = background - '0';
  // Background 0 resets first and then sets the colour: @X07 gives ESC[0m followed by ESC[0;37m.
  if (b == 0) return SgrStart + "0m" + SgrStart + fg + "m";
  // Background 8 stands for blinking: @X8C gives ESC[1;31m and then ESC[5m.
  if (b == 8) return SgrStart + fg + "m" + SgrStart + "5m";
  // Background 9 is no colour: 0 resets, 1 to 4 pick a host colour text, and 5 to F give nothing.
  if (b == 9) {
    if (f == 0) return SgrStart + "00m";
    return f <= 4 ? host[f - 1] : "";
  }
  // White on a background of 1 to 7 gets no foreground digit: @X1F gives ESC[0;1;44m, while @X1E
  // gives ESC[1;33;44m.
  if (f == 15) return SgrStart + "0;1;4" + ColorDigits[b] + "m";
  return SgrStart + fg + ";4" + ColorDigits[b] + "m";
}

bool Hex(uint8_t c) { return Digit(c, '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::string ExpectedAtColors(const std::string& text, bool ansi,
                             const std::vector<std::string>& host) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint8_t c = text[i];
    // Four characters must be present. If one does not fit, only the '@' is copied and the scan
    // goes on right behind it, so a code may start at the next character.
    if (c != '@' || i + 3 >= text.size() || (text[i + 1] != 'X' && text[i + 1] != 'x') ||
        !Digit(text[i + 2], '9') || !Hex(text[i + 3])) {
      out += static_cast<char>(c);
      continue;
    }
    if (ansi) out += AtColorSequence(text[i + 2], text[i + 3], host);
    i += 3;
  }
  return out.substr(0, 255);
}

// Where two texts first differ, for the report.
std::string Difference(const std::string& got, const std::string& expected) {
  // When one text is the beginning of the other, the position reported is the length of the
  // shorter one.
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  return "differs at " + std::to_string(at) + " (" + std::to_string(got.size()) + " bytes, " +
         std::to_string(expected.size()) + " expected)";
}

// How each macro's value is read off the records. Offsets are the host's: the door
// information unless Config says the configuration record.
enum class Read { Fixed, Text, Config, ConfigOpen, U8, U16, I16, I32, Board, Skip };
struct MacroRead {
  const char* name;  // with its closing '@'
  Read read;
  // For Board entries this is the offset in BBS.DAT and not in a host record.
  uint16_t offset;
  uint16_t capacity;
  const char* fixed;
};
// Skip entries must stay in the table: their value is not checked, but their names have to be
// known, or the check would demand that the text stay unchanged.
constexpr MacroRead Macros[] = {
    {"USERNAME@", Read::Text, 0, 30, ""},
    {"LOCATION@", Read::Text, 31, 30, ""},
    {"BOARDNAME@", Read::Config, 501, 30, ""},
    {"SYSOP@", Read::ConfigOpen, 532, 0, ""},
    {"BBSLOCATION@", Read::ConfigOpen, 5271, 0, ""},
    {"KITVERSION@", Read::Fixed, 0, 0, "2.66"},
    {"SECLEVELS@", Read::U16, 1143, 0, ""},
    {"PHONENR@", Read::Text, 78, 15, ""},
    {"LASTTIME@", Read::Text, 94, 8, ""},
    {"LASTDATE@", Read::Text, 103, 8, ""},
    {"LASTCONF@", Read::U16, 1145, 0, ""},
    {"MPOSTED@", Read::U16, 1139, 0, ""},
    {"MRECIVED@", Read::U16, 1141, 0, ""},
    {"UPS@", Read::U16, 1149, 0, ""},
    {"DOWNS@", Read::U16, 1151, 0, ""},
    {"RATIO@", Read::U16, 1153, 0, ""},
    {"RATIOTYPE@", Read::Skip, 0, 0, ""},
    {"COMPUTERTYPE@", Read::Skip, 0, 0, ""},
    {"TIMEDAY@", Read::U16, 1161, 0, ""},
    {"TOPUPCPS@", Read::U16, 1260, 0, ""},
    {"TOPDOWNCPS@", Read::U16, 1262, 0, ""},
    {"DOWNBDAY@", Read::I32, 1165, 0, ""},
    {"UPK@", Read::I32, 1173, 0, ""},
    {"DOWNK@", Read::I32, 1177, 0, ""},
    {"CONFNAME@", Read::Skip, 0, 0, ""},
    {"CALLS@", Read::U16, 1147, 0, ""},
    {"TIMELEFT@", Read::I16, 1317, 0, ""},
    {"DATE@", Read::Skip, 0, 0, ""},
    {"TIME@", Read::Skip, 0, 0, ""},
    {"NODENR@", Read::U8, 1316, 0, ""},
    {"TOTALSCALLS@", Read::Board, 0, 0, ""},
    {"TODAYCALLS@", Read::Board, 17, 0, ""},
    {"BAUD@", Read::I32, 1307, 0, ""},
    {"MOREOFF@", Read::Fixed, 0, 0, ""},
    {"MOREON@", Read::Fixed, 0, 0, ""},
    {"CLS@", Read::Fixed, 0, 0, ""},
};

// Both WriteFuzzHome and MacroValueOf use this formula, so the file and the expected value agree.
// Bytes 17 and 18 are 128 and 165, which makes TODAYCALLS 128 + 165 * 256 = 42368.
uint8_t CounterByte(size_t offset) { return static_cast<uint8_t>(offset * 37 + 11); }

// The value of a macro from the pattern of the records and the counters of WriteFuzzHome;
// false when the fuzz body cannot tell it (the clock, the conference file).
bool MacroValueOf(const MacroRead& m, const uint8_t* pattern, bool localMode, std::string& value) {
  // Words are stored low byte first: 0x34, 0x12 reads as 0x1234. Each byte is looked up by itself,
  // so a word starting at pattern byte 63 correctly takes its high byte from pattern byte 0.
  auto u16 = [&](size_t at) { return RecordByte(pattern, at) | RecordByte(pattern, at + 1) << 8; };
  auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  switch (m.read) {
    case Read::Fixed:
      value = m.fixed;
      return true;
    case Read::Text:
    case Read::Config:
      value = RecordText(pattern, m.offset, m.capacity);
      return true;
    case Read::ConfigOpen:
      // The capacity comes to 14678 or 9939 for the two entries, far above 255, so the length byte
      // alone decides how much is read.
      value = RecordText(pattern, m.offset, 15211 - m.offset - 1u);
      return true;
    case Read::U8:
      value = std::to_string(RecordByte(pattern, m.offset));
      return true;
    case Read::U16:
      value = std::to_string(u16(m.offset));
      return true;
    case Read::I16:
      // The cast makes the value signed: 0xFFFF is expected as "-1", not "65535".
      value = std::to_string(int16_t(u16(m.offset)));
      return true;
    case Read::I32:
      // Offset 1307 is the BAUD entry, the one number replaced by a word in local mode.
      value = m.offset == 1307 && localMode ? "Local" : std::to_string(int32_t(u32(m.offset)));
      return true;
    case Read::Board:
      if (m.offset == 0) {
        value = std::to_string(int32_t(CounterByte(0) | CounterByte(1) << 8 | CounterByte(2) << 16 |
                                       uint32_t(CounterByte(3)) << 24));
      } else {
        value = std::to_string(CounterByte(17) | CounterByte(18) << 8);
      }
      return true;
    case Read::Skip:
      return false;
  }
  return false;
}

// The name after the '@' at p: up to 21 characters, the first '@' included, upper-cased.
std::string NameAfter(const std::string& text, size_t p) {
  std::string name;
  // The closing '@' is kept because the table names include it: "@username@ hi" gives "USERNAME@".
  // A name with no closing '@' matches no entry.
  for (size_t i = p + 1; i < text.size() && name.size() < 21; ++i) {
    char c = text[i];
    name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (c == '@') break;
  }
  return name;
}

// Without ANSI codes are only removed: the text never grows and gains no ESC.
std::string CheckRemovalOnly(const Str255& before, const Str255& after) {
  if (after.Length() > before.Length()) return "the text grew without ANSI";
  if (Count(after, 27) > Count(before, 27)) return "an escape appeared without ANSI";
  return "";
}

}  // namespace

std::string RunPipeCodesFuzzInput(const uint8_t* data, size_t size) {
  Str255 text;
  if (!Prepare(data, size, text)) return "";
  // The expanders change the text in place, so the model needs a copy taken beforehand.
  Str255 before = text;
  ExpandPipeCodes(text);
  // data + 1 skips the switch byte and points at the pattern, as in Prepare.
  std::string expected =
      ExpectedPipeCodes(before.ToStdString(), Call.ansiEnabled, HostColors(data + 1));
  if (text.ToStdString() != expected)
    return "pipe codes: " + Difference(text.ToStdString(), expected);
  if (!Call.ansiEnabled) return CheckRemovalOnly(before, text);
  return "";
}

std::string RunAtColorsFuzzInput(const uint8_t* data, size_t size) {
  Str255 text;
  if (!Prepare(data, size, text)) return "";
  Str255 before = text;
  ExpandAtColors(text);
  std::string expected =
      ExpectedAtColors(before.ToStdString(), Call.ansiEnabled, HostColors(data + 1));
  if (text.ToStdString() != expected)
    return "@-colours: " + Difference(text.ToStdString(), expected);
  if (!Call.ansiEnabled) return CheckRemovalOnly(before, text);
  return "";
}

std::string RunMacrosFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  Str255 text;
  if (!Prepare(data, size, text)) return "";
  Call.homeDirectory = Str79(home + "\\");
  std::string before = text.ToStdString();
  ExpandMacros(text);
  std::string after = text.ToStdString();
  size_t at = before.find('@');
  if (at == std::string::npos) return after == before ? "" : "a text without '@' changed";
  // The text before the first '@' is never touched.
  if (after.compare(0, at, before, 0, at) != 0) return "the text before the first macro changed";
  std::string name = NameAfter(before, at);
  const MacroRead* macro = nullptr;
  for (const MacroRead& m : Macros)
    if (name == m.name) macro = &m;
  // An unknown name is expected to end the expansion, so later macros stay too: "a@b@USERNAME@"
  // has to come back unchanged.
  if (!macro) return after == before ? "" : "a text whose first '@' starts no macro changed";
  // A value that holds no '@' stays where its macro was.
  std::string value;
  if (!MacroValueOf(*macro, data + 1, Call.localMode, value)) return "";
  if (value.find('@') != std::string::npos) return "";
  // Only this much is compared, since the text behind the value may hold further macros. The cut
  // at 255 matters when a value is inserted near the end of a long text.
  std::string start = (before.substr(0, at) + value).substr(0, 255);
  if (after.compare(0, start.size(), start) != 0) return name + " was not replaced by its value";
  return "";
}

// Both streams close when the function returns, so the files are complete only then.
void WriteFuzzHome(const std::string& hostDirectory) {
  std::ofstream counters(hostDirectory + "/BBS.DAT", std::ios::binary);
  for (int i = 0; i < BbsCountersSize; ++i) counters.put(static_cast<char>(CounterByte(i)));
  std::ofstream conferences(hostDirectory + "/CONFER.CFG", std::ios::binary);
  for (int n = 0; n < ConferenceCount; ++n)
    for (int i = 0; i < ConferenceSize; ++i) conferences.put(static_cast<char>(n * 7 + i * 13));
}
