/*
 * Turns fuzz bytes into one screen-file display and checks it against a separate model of the
 * rules. RunScreenFileFuzzInput decodes the input, writes the files and gets the expected stream
 * from Picked and Model. It then queues the keys and runs ShowAndCount as a program, which leaves
 * its results in the global run. The model has to come first, because it decides how many keys
 * must be waiting. ScreenFileFuzzCorpus encodes its inputs through Input, which must keep to the
 * same byte layout.
 */
#include "output/testing/screen_file_fuzz_body.h"

#include <random>

#include "comm/port_api.h"
#include "core/call_state.h"
#include "core/host_records.h"
#include "core/key_input.h"
#include "output/screen_file.h"
#include "platform/console_host.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/files.h"
#include "platform/runtime/runtime.h"

namespace {

// The end of a DOS text file.
constexpr char EndOfText = '\x1a';
constexpr uint16_t PageLengthAt = 1157;  // in the door information record
// ESC [s saves the cursor position and GoOn's ESC [u restores it, so text after an answered prompt
// starts where the prompt did.
const std::string Prompt = "\x1b[sMore [Y/n] >";
const std::string GoOn = "\x1b[u";
// Must hold the keys fed at once. At page length 1 a line can be one character and a CR, so 8001
// bytes (letter plus text) can give 4001 prompts, 4003 keys with TypedAhead.
constexpr uint16_t RingSize = 16384;
constexpr char KeyGoOn = 'y';
// Typed ahead beyond what the prompts take: still waiting after the display unless it was
// answered N.
const std::string TypedAhead = "zz";

// Folds a byte onto the 95 characters from space to '~': 89 gives 'y', 95 wraps back to a space.
uint8_t KeyOf(uint8_t b) { return static_cast<uint8_t>(' ' + b % 95); }

struct Display {
  std::string stream;
  size_t keysTaken = 0;
  bool answeredNo = false;
};

// The display as the rules for screen files describe it, over the whole file at once.
Display Model(const std::string& file, bool pause, uint16_t pageLength, const std::string& keys) {
  Display out;
  std::string data = file.substr(0, file.find(EndOfText));
  // Length 0 wraps to 65535 and 257 gives 256; the 8-bit line count reaches neither, so no prompt
  // appears. Length 256 gives 255, which it does reach, and length 1 prompts after each line.
  uint16_t pageLines = static_cast<uint16_t>(pageLength - 1);
  uint8_t lines = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    // One character is taken before looking for a line end, even if it is a CR. In "a\r\n\r\nb"
    // the second CR and LF go out as text in front of b and are not counted as a line.
    out.stream += data[pos++];
    if (pos < data.size() && data[pos] != '\r') continue;
    if (pos < data.size()) {  // the CR, and an LF right behind it
      ++pos;
      if (pos < data.size() && data[pos] == '\n') ++pos;
    }
    out.stream += "\r\n";
    ++lines;
    if (!pause || lines < pageLines) continue;
    out.stream += Prompt;
    char key = out.keysTaken < keys.size() ? keys[out.keysTaken] : KeyGoOn;
    ++out.keysTaken;
    if (key == 'n' || key == 'N') {
      out.stream += "\r\n";
      out.answeredNo = true;
      break;
    }
    out.stream += GoOn;
    lines = 0;
  }
  return out;
}

// The file DisplayFile picks for name, or none.
const std::string* Picked(const HomeFiles& files, const std::string& name, bool ansi) {
  // The empty candidate stands for .ANS without ANSI. A name already ending in .ANS matches as it
  // is, with ANSI on or off. The result points into files, which must outlive it.
  for (const std::string& candidate : {name, ansi ? name + ".ANS" : "", name + ".ASC"}) {
    auto found = candidate.empty() ? files.end() : files.find(candidate);
    if (found != files.end()) return &found->second;
  }
  return nullptr;
}

std::string FirstDifference(const std::string& got, const std::string& expected) {
  size_t i = 0;
  while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
  return "the caller got " + std::to_string(got.size()) + " bytes, not " +
         std::to_string(expected.size()) + ", first different at " + std::to_string(i);
}

struct Run {
  FuzzCall* call = nullptr;
  Str255 name;
  bool pause = false;
  size_t keysFed = 0;
  std::string sent;
  size_t keysLeft = 0;
};
// Global because ShowAndCount takes no arguments; reset before each input is decoded.
Run run;

void ShowAndCount() {
  DisplayFile(run.name, run.pause);
  run.sent = run.call->Sent();
  if (!Call.localMode) {
    run.keysLeft = PortInCount(Call.port);
  }
  // Stops at one key more than was fed, so surplus keys give a wrong count instead of an endless
  // loop.
  while (run.keysLeft <= run.keysFed && KeyPressed()) {
    LocalReadKey();
    ++run.keysLeft;
  }
}

}  // namespace

std::string RunScreenFileFuzzInput(const uint8_t* data, size_t size, const std::string& home) {
  if (size < ScreenFuzzHeaderBytes) return "";
  FuzzBytes in(data, size);
  run = Run();
  uint8_t switches = in.Next();
  uint16_t pageLength = in.Next();
  pageLength |= in.Next() << 8;
  std::string keys = in.Take(in.Next());
  for (char& k : keys) k = static_cast<char>(KeyOf(static_cast<uint8_t>(k)));
  std::string file = in.Take(ScreenFuzzMaxFileBytes);

  HomeFiles files;
  // The leading letter shows in the output which file was picked, and keeps an empty text from
  // making an empty file.
  if (switches & ScreenFuzzBareFile) files["SCREEN"] = "P" + file;
  if (switches & ScreenFuzzAnsFile) files["SCREEN.ANS"] = "N" + file;
  if (switches & ScreenFuzzAscFile) files["SCREEN.ASC"] = "S" + file;
  WriteHome(home, files);
  bool ansi = switches & ScreenFuzzAnsi;
  std::string name = switches & ScreenFuzzNameWithAns ? "SCREEN.ANS" : "SCREEN";
  run.pause = switches & ScreenFuzzPause;
  const std::string* picked = Picked(files, name, ansi);
  Display expected = picked ? Model(*picked, run.pause, pageLength, keys) : Display();
  // Enough keys for every prompt, then a few more.
  if (keys.size() < expected.keysTaken) keys.append(expected.keysTaken - keys.size(), KeyGoOn);
  keys += TypedAhead;

  FuzzCall call(home, {}, {});
  run.call = &call;
  run.name = Str255("C:\\" + name);
  run.keysFed = keys.size();
  Call.ansiEnabled = ansi;
  // Model knows neither a time limit nor a lost carrier, so neither may end the display early.
  Call.timeLimitEnforced = false;
  Call.carrierCheck = false;
  DoorInfo.SetU16(PageLengthAt, pageLength);
  bool caller = switches & ScreenFuzzCaller;
  if (caller && !call.OpenCallerLine(RingSize)) return "the caller's port did not open";
  if (caller && (switches & ScreenFuzzCallerKeys)) {
    // Typed ahead: waiting in the ring when the display starts.
    call.line()->Receive(keys);
    call.line()->Deliver();
  } else {
    FeedTerminalInput(reinterpret_cast<const uint8_t*>(keys.data()), keys.size());
  }

  int code = RunProgram(ShowAndCount);
  if (code != 0) return "exit code " + std::to_string(code);
  if (caller && run.sent != expected.stream) return FirstDifference(run.sent, expected.stream);
  std::string screen = call.CheckScreenShows(expected.stream);
  if (!screen.empty()) return screen;
  size_t keysLeft = expected.answeredNo ? 0 : keys.size() - expected.keysTaken;
  if (run.keysLeft != keysLeft)
    return std::to_string(run.keysLeft) + " keys left, not " + std::to_string(keysLeft);
  std::string changed = CompareHome(files, ReadHome(home));
  if (!changed.empty()) return "after the display " + changed;
  return "";
}

namespace {

// The reverse of the decoding above. The key count is one byte, so at most 255 keys fit, and they
// must be printable.
std::vector<uint8_t> Input(uint8_t switches, uint16_t pageLength, const std::string& keys,
                           const std::string& file) {
  std::string bytes = {static_cast<char>(switches), static_cast<char>(pageLength & 0xFF),
                       static_cast<char>(pageLength >> 8), static_cast<char>(keys.size())};
  // KeyOf maps ' ' + k back onto k.
  for (char k : keys) bytes += static_cast<char>(k - ' ');
  bytes += file;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "L" + std::to_string(i) + "\r\n";
  return text;
}

}  // namespace

FuzzCorpus ScreenFileFuzzCorpus() {
  const uint8_t caller = 0x01, ansi = 0x02, pause = 0x04, callerKeys = 0x08, bare = 0x10,
                ans = 0x20, asc = 0x40, named = 0x80;
  const uint8_t remote = caller | ansi | pause | ans;
  // Ends in an unfinished escape sequence, so a second copy begins inside it.
  std::string art = "\x1b[2J\x1b[1;33mTITLE\r\n\x1b[10;70Hfar\x1b[K\r\n\x07\x1b[s\x1b[u\x1b[";
  FuzzCorpus corpus = {
      Input(remote, 24, "", Lines(50)),
      Input(remote | callerKeys, 3, "yYn", Lines(20)),
      Input(remote, 1, "  N", Lines(10)),
      Input(remote, 0, "", Lines(30)),
      Input(remote, 256, "", Lines(600)),
      Input(remote, 257, "", Lines(600)),
      Input(remote, 2, "", "one\r\n\r\ntwo\r\n\r\n\r\n\r\nthree"),
      Input(remote, 2, "", "a\nb\nc\rd\r\r\re\n\r\n"),
      Input(remote, 3, "", "shown\r\nalso\x1a hidden\r\n"),
      Input(remote, 5, "", art + art + art),
      Input(caller | pause | asc, 4, "", Lines(9)),  // no ANSI: .ASC
      Input(caller | ans, 4, "", Lines(9)),          // no ANSI, only .ANS: nothing
      Input(caller | ansi | bare | ans | asc, 0, "", "bare"),
      Input(caller | named | ans | asc, 0, "", "named"),
      Input(pause | ansi | ans, 2, "nope", Lines(8)),        // local call, sysop answers
      Input(remote, 2, "", std::string(4100, '\r') + "\n"),  // a long run of empty lines
      // Line ends across the text buffer's edge (the file starts with the letter N).
      Input(remote, 3, "", std::string(TextBufferSize - 2, 'x') + "\r\n" + Lines(5)),
      Input(remote, 3, "", std::string(TextBufferSize - 1, 'x') + "\r\n" + Lines(5)),
      Input(remote, 3, "", std::string(TextBufferSize - 3, 'x') + "\r\n\r\n" + Lines(5)),
  };
  // The fixed seed makes the random inputs repeat from run to run.
  std::mt19937 rng(20261225);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string pieces[] = {"\r\n", "\r", "\n", "\x1a", "\x1b[", "\x07", "x", ";", "H"};
  for (int i = 0; i < 8; ++i) {
    std::string file;
    for (int n = 0; n < 200; ++n) file += pieces[byte(rng) % std::size(pieces)];
    corpus.push_back(
        Input(static_cast<uint8_t>(byte(rng)), static_cast<uint16_t>(byte(rng) % 6), "yyyn", file));
  }
  return corpus;
}
