#include "output/testing/code_fuzz_body.h"

#include <fstream>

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
  for (size_t i = 0; i < Size; ++i) r.bytes[i] = pattern[i % FuzzPatternBytes];
}

// Sets the call and the records from the header; false when the input is too short.
bool Prepare(const uint8_t* data, size_t size, Str255& text) {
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
  for (int i = 1; i <= s.Length(); ++i) n += s[i] == c;
  return n;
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
  Str255 before = text;
  ExpandPipeCodes(text);
  if (text.Length() > 255) return "longer than 255";
  if (!Call.ansiEnabled) return CheckRemovalOnly(before, text);
  return "";
}

std::string RunAtColorsFuzzInput(const uint8_t* data, size_t size) {
  Str255 text;
  if (!Prepare(data, size, text)) return "";
  Str255 before = text;
  ExpandAtColors(text);
  if (text.Length() > 255) return "longer than 255";
  if (!Call.ansiEnabled) return CheckRemovalOnly(before, text);
  return "";
}

std::string RunMacrosFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  Str255 text;
  if (!Prepare(data, size, text)) return "";
  Call.homeDirectory = Str79(home + "\\");
  ExpandMacros(text);
  if (text.Length() > 255) return "longer than 255";
  return "";
}

void WriteFuzzHome(const std::string& hostDirectory) {
  std::ofstream counters(hostDirectory + "/BBS.DAT", std::ios::binary);
  for (int i = 0; i < BbsCountersSize; ++i) counters.put(static_cast<char>(i * 37 + 11));
  std::ofstream conferences(hostDirectory + "/CONFER.CFG", std::ios::binary);
  for (int n = 0; n < ConferenceCount; ++n)
    for (int i = 0; i < ConferenceSize; ++i) conferences.put(static_cast<char>(n * 7 + i * 13));
}
