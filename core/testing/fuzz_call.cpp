/*
 * Boots a machine for one door call, records what the call shows and sends, and checks the screen
 * by replaying the sent bytes from the same starting screen. The constructor remembers that
 * starting screen and fills the video memory behind it with a pattern; KeepScreen stores the
 * door's result, and CheckKeptScreen draws over the live screen to compare. The machine, call
 * state and records are globals, so each FuzzCall resets them and only one can be in use at a
 * time. The home functions put a host directory into a known state before a call and find what
 * changed after it.
 */
#include "core/testing/fuzz_call.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "comm/com_port.h"
#include "comm/fossil_layer.h"
#include "comm/port_api.h"
#include "comm/port_device_table.h"
#include "comm/port_registry.h"
#include "comm/testing/scripted_port_fixture.h"
#include "comm/uart_layer.h"
#include "core/call_state.h"
#include "core/conference.h"
#include "core/host_records.h"
#include "core/sysop_key_hook.h"
#include "platform/boot.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/drives.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"
#include "support/port_error.h"

namespace {

constexpr int ScreenCells = 80 * 25;
constexpr uint32_t VideoStart = Linear(SegColorVideo, 0);
constexpr uint32_t ScreenBytes = ScreenCells * 2;
// The colour adapter's 32 KiB: everything behind the first page must stay as the pattern.
constexpr uint32_t VideoBytes = 0x8000;

// Neighbouring bytes differ, so filling two or more of them with one value changes at least one.
// Offset 4000 gives 28003, which is 99 in a byte, and the next offset gives 106.
uint8_t Poison(uint32_t i) { return static_cast<uint8_t>(i * 7 + 3); }

// Built once for all inputs. Index 0 stands for offset ScreenBytes, so it holds 32768 - 4000 =
// 28768 bytes.
const std::vector<uint8_t>& PoisonPattern() {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> p;
    for (uint32_t i = ScreenBytes; i < VideoBytes; ++i) p.push_back(Poison(i));
    return p;
  }();
  return pattern;
}

// Writes into a string it does not own; the FuzzCall destructor takes the device away before that
// string goes.
class Capture final : public CharDevice {
 public:
  explicit Capture(std::string* out) : out_(out) {}
  size_t Write(const uint8_t* bytes, size_t count) override {
    out_->append(reinterpret_cast<const char*>(bytes), count);
    return count;
  }
  size_t Read(uint8_t*, size_t) override { return 0; }

 private:
  std::string* out_;
};

std::string At(const char* what, int x, int y) {
  return std::string(what) + " at " + std::to_string(x) + "," + std::to_string(y);
}

}  // namespace

// Watches the line whenever the machine services its devices. It registers itself for that and
// holds a plain pointer to the line, so it must be destroyed before the line.
class FuzzCall::CarrierDrop final : public ServicedDevice {
 public:
  CarrierDrop(ScriptedLine* line, size_t after) : line_(line), after_(after) {
    AddServicedDevice(this);
  }
  ~CarrierDrop() override { RemoveServicedDevice(this); }
  void CatchUp() override {
    // Tested only at a service, so more than after_ bytes may be out when the carrier falls. Once
    // dropped it does nothing more, even if the carrier is raised again.
    if (dropped_ || line_->Sent().size() < after_) return;
    line_->SetCarrier(false);
    dropped_ = true;
  }
  bool dropped() const { return dropped_; }

 private:
  ScriptedLine* line_;
  size_t after_;
  bool dropped_ = false;
};

// The order matters: the machine is booted before anything uses its drives, clock or memory, and
// the starting screen is taken last, once it is cleared.
FuzzCall::FuzzCall(const std::string& home, std::vector<std::string> args,
                   std::vector<std::string> env) {
  MachineConfig config;
  config.programPath = home + "/DROX.EXE";
  config.args = std::move(args);
  config.environment = std::move(env);
  config.environment.push_back("TELVIK_DRIVE_C=" + home);
  config.manualClock = true;
  config.manualStart = DateTime{2026, 12, 21, 10, 15, 0, 0, 0};
  config.console = "none";
  BootMachine(config);
  ChangeDirectory("C:\\");
  SetManualClockAdvancesWhenIdle(true);
  SetConsoleDevice(std::make_unique<Capture>(&console_));
  InitPortRegistry();
  InstallFossilLayer();
  UartLayerStartup();
  // These globals outlive a call; left alone, the state, records or key handler of the previous
  // input would leak into this one.
  ResetCallState();
  DoorInfo = DoorInfoRecord{};
  HostConfig = HostConfigRecord{};
  ConferenceBuffer = ConferenceRecord{};
  SysopKeyHook = NoSysopKey;
  LocalAnsiStart();
  ClrScr();
  // Only the memory behind the first page is filled, so the cleared screen stays as it is.
  std::memcpy(MemoryBase() + VideoStart + ScreenBytes, PoisonPattern().data(),
              VideoBytes - ScreenBytes);
  start_ = TakeScreen();
  startMode_ = LastMode;
  startWindMin_ = WindMin;
  startWindMax_ = WindMax;
}

FuzzCall::~FuzzCall() {
  // The carrier watch points at the line, so it goes first; the port is made nil before the line
  // it was opened on is destroyed.
  drop_.reset();
  Call.port = FarPtr();
  line_.reset();
  SetConsoleDevice(nullptr);
  SetManualClockAdvancesWhenIdle(false);
}

bool FuzzCall::OpenCallerLine(uint16_t ringSize) {
  line_ = std::make_unique<ScriptedLine>(0);
  line_->SetCarrier(true);
  if (!OpenPortAsSetUp(Call.port, 0, ringSize, ringSize)) return false;
  PortClearOptions(Call.port, OptDropOnClose);
  // Set only after the port has opened, so a failed open leaves the call state as the constructor
  // made it.
  Call.localMode = false;
  Call.carrierCheck = true;
  return true;
}

void FuzzCall::DropCarrierAfter(size_t bytes) {
  // The count covers all that the line has sent, not just what follows this call. A second call
  // replaces the first watch, and without a line nothing is set.
  if (line_) drop_ = std::make_unique<CarrierDrop>(line_.get(), bytes);
}

bool FuzzCall::CarrierDropped() const { return drop_ && drop_->dropped(); }

std::string FuzzCall::Sent() {
  if (!line_) return "";
  // Bounded, so a transmit ring that never drains gives back what was sent so far instead of
  // hanging.
  for (int i = 0; i < 1000 && !line_->port().IsNil() && PortOutCount(line_->port()) > 0; ++i)
    ServiceMachine();
  return line_->Sent();
}

FuzzCall::Screen FuzzCall::TakeScreen() {
  Screen s;
  s.cells.assign(MemoryBase() + VideoStart, MemoryBase() + VideoStart + ScreenBytes);
  s.x = WhereX();
  s.y = WhereY();
  s.attr = TextAttr;
  s.modes = LocalAnsiFlags;
  s.parserState = LocalAnsi.state;
  return s;
}

std::string FuzzCall::CheckScreenBounds() const {
  if (LastMode != startMode_) return "the video mode changed";
  if (WindMin != startWindMin_ || WindMax != startWindMax_) return "the window changed";
  // The window corners hold the column in the low byte and the row in the high byte, both from 0:
  // 0x0000 and 0x184F give 80 by 25. The cursor counts from 1 inside the window.
  int width = (WindMax & 0xFF) - (WindMin & 0xFF) + 1;
  int height = (WindMax >> 8) - (WindMin >> 8) + 1;
  if (WhereX() < 1 || WhereX() > width || WhereY() < 1 || WhereY() > height)
    return At("cursor outside the window", WhereX(), WhereY());
  // Compared in one piece first: the fuzzer traces every comparison of a byte loop.
  if (std::memcmp(MemoryBase() + VideoStart + ScreenBytes, PoisonPattern().data(),
                  VideoBytes - ScreenBytes) == 0)
    return "";
  // Runs only after the comparison above has failed, to find the first offset that changed.
  for (uint32_t i = ScreenBytes; i < VideoBytes; ++i)
    if (PeekB(VideoStart + i) != Poison(i))
      return "video memory written behind the screen at offset " + std::to_string(i);
  return "";
}

std::string FuzzCall::Difference(const Screen& door, const Screen& replay) {
  for (uint32_t i = 0; door.cells != replay.cells && i < ScreenBytes; ++i) {
    if (door.cells[i] == replay.cells[i]) continue;
    // Two bytes a cell, character then attribute: offset 163 is the attribute of cell 81, reported
    // at 2,2.
    int cell = static_cast<int>(i / 2);
    return At(i % 2 ? "attribute differs" : "character differs", cell % 80 + 1, cell / 80 + 1);
  }
  if (door.x != replay.x || door.y != replay.y)
    return At("the cursor differs: door", door.x, door.y) + At(", replay", replay.x, replay.y);
  if (door.attr != replay.attr) return "the text attribute differs";
  const LocalAnsiModes &a = door.modes, &b = replay.modes;
  if (a.reverseOn != b.reverseOn || a.boldOn != b.boldOn || a.blinkOn != b.blinkOn ||
      a.savedX != b.savedX || a.savedY != b.savedY)
    return "the emulator's modes differ";
  if (door.parserState != replay.parserState) return "the emulator's parser state differs";
  return "";
}

// The bounds are checked at once, so that writes made after this point do not count against the
// kept screen.
void FuzzCall::KeepScreen(const std::string& stream) {
  keptBounds_ = CheckScreenBounds();
  kept_ = TakeScreen();
  keptStream_ = stream;
}

// Puts the starting cells, cursor and attribute back, restarts the emulator and feeds it the
// stream. Afterwards the live screen holds the replay and no longer the door's own picture; a
// bounds fault returns before anything is touched.
std::string FuzzCall::CheckKeptScreen() {
  if (!keptBounds_.empty()) return keptBounds_;
  std::memcpy(MemoryBase() + VideoStart, start_.cells.data(), ScreenBytes);
  GotoXY(start_.x, start_.y);
  TextAttr = start_.attr;
  LocalAnsiStart();
  LocalWrite(reinterpret_cast<const uint8_t*>(keptStream_.data()),
             static_cast<int>(keptStream_.size()));
  std::string fault = Difference(kept_, TakeScreen());
  return fault.empty() ? "" : "the caller's stream draws another screen: " + fault;
}

std::string FuzzCall::CheckScreenShows(const std::string& stream) {
  KeepScreen(stream);
  return CheckKeptScreen();
}

namespace {

// Used as the read limit only when the size of a file cannot be found out.
constexpr size_t MaxHomeFileBytes = 16 << 20;

// The entry's path inside home, which the iterator's paths start with. Not fs::relative: that
// resolves links, a readlink a component.
std::string NameInHome(const std::filesystem::path& path, const std::string& home) {
  const std::string& full = path.native();
  // The extra 1 skips the separator, so home must come without a final slash: "/h" and "/h/HOME/F"
  // give "HOME/F".
  return full.size() > home.size() ? full.substr(home.size() + 1) : "";
}

// At most limit bytes of the file (one more than asked shows that it is longer); false when it
// cannot be read. Read whole into the string: the streams, and a string grown chunk by chunk,
// cost more than the read.
bool ReadFileBytes(const std::filesystem::path& path, size_t limit, std::string* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  // The reads go straight into the string, so a stdio buffer would only add a copy.
  std::setvbuf(f, nullptr, _IONBF, 0);
  bytes->resize(limit);
  size_t got = 0, n;
  while (got < limit && (n = std::fread(bytes->data() + got, 1, limit - got, f)) > 0) got += n;
  bytes->resize(got);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

void WriteHome(const std::string& home, const HomeFiles& files) {
  // Most inputs leave the home as it was: a file already holding its bytes is kept, one holding
  // others is written over in place, as removing and writing every file again cost most of each
  // input.
  namespace fs = std::filesystem;
  // Collected first and removed after the walk, so the iterator never steps through a tree that is
  // being deleted.
  std::vector<fs::path> stale;
  // True for a file that already holds its bytes, false for one to be overwritten; a name not in
  // the map has to be created.
  std::map<std::string, bool> present;
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = NameInHome(it->path(), home);
    if (it->is_directory() && !it->is_symlink()) {
      bool holdsWanted = false;
      // The names are sorted, so if anything wanted lies under this directory, the first name not
      // below "HOME/" begins with it.
      auto next = files.lower_bound(name + "/");
      if (next != files.end() && next->first.compare(0, name.size() + 1, name + "/") == 0)
        holdsWanted = true;
      if (!holdsWanted) {
        stale.push_back(it->path());
        // The directory is removed whole, so its contents need no entries of their own.
        it.disable_recursion_pending();
      }
      continue;
    }
    auto wanted = files.find(name);
    // A link is removed even under a wanted name; writing through it would change its target
    // instead of the home.
    if (wanted == files.end() || !it->is_regular_file() || it->is_symlink()) {
      stale.push_back(it->path());
      continue;
    }
    std::string bytes;
    // Asking for one byte more than wanted makes a longer file compare unequal even when it begins
    // with the right bytes.
    present[name] =
        ReadFileBytes(it->path(), wanted->second.size() + 1, &bytes) && bytes == wanted->second;
  }
  // Tells whether entries were added or removed. Overwriting a file in place leaves its
  // directory's time alone, so the dating below can then be skipped.
  bool reshaped = !stale.empty();
  // Comes before the writing, as a stale directory may stand where a file is wanted, or a stale
  // file where a directory is.
  for (const fs::path& path : stale) fs::remove_all(path);
  for (const auto& [name, bytes] : files) {
    auto was = present.find(name);
    if (was != present.end() && was->second) continue;
    reshaped = reshaped || was == present.end();
    fs::path path = fs::path(home) / name;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // The door's file lookups cache a directory only once it has stood unchanged for a moment,
  // and one written just now was read again for every failed open (a screen's or a counter's
  // hundred). Dated a second back, as a board's directories are, the home is cached until the
  // door itself changes it.
  if (!reshaped) return;
  // Set after the last write, since creating or removing an entry would bring the directory's time
  // back to now.
  auto settled = fs::file_time_type::clock::now() - std::chrono::seconds(1);
  fs::last_write_time(home, settled);
  for (const auto& entry : fs::recursive_directory_iterator(home))
    if (entry.is_directory() && !entry.is_symlink()) fs::last_write_time(entry.path(), settled);
}

HomeFiles ReadHome(const std::string& home) {
  HomeFiles files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    // Directories are not recorded, so one that was added and left empty does not show as a
    // change.
    if (!entry.is_regular_file()) continue;
    // The entry is made before the read, so a file that cannot be opened is still listed, with no
    // bytes.
    std::string& bytes = files[NameInHome(entry.path(), home)];
    std::error_code unknown;
    uintmax_t length = entry.file_size(unknown);
    // A byte over the listed size shows a file that grew after the listing as changed.
    ReadFileBytes(entry.path(), unknown ? MaxHomeFileBytes : length + 1, &bytes);
  }
  return files;
}

// Additions are looked for first, so a renamed file is reported under its new name as having
// appeared.
std::string CompareHome(const HomeFiles& expected, const HomeFiles& actual) {
  for (const auto& [name, bytes] : actual)
    if (!expected.count(name)) return name + " appeared";
  for (const auto& [name, bytes] : expected) {
    auto found = actual.find(name);
    if (found == actual.end()) return name + " is gone";
    const std::string& now = found->second;
    if (now == bytes) continue;
    if (now.size() != bytes.size())
      return name + " is " + std::to_string(now.size()) + " bytes, not " +
             std::to_string(bytes.size());
    // The sizes are equal here, so one index serves both strings.
    for (size_t i = 0; i < bytes.size(); ++i)
      if (now[i] != bytes[i]) return name + " differs at offset " + std::to_string(i);
  }
  return "";
}

std::string FuzzBytes::Take(size_t n) {
  // Keeps pos_ from passing size_, so the subtraction cannot wrap: with 5 bytes left, Take(8)
  // returns 5 and later calls return none.
  size_t count = std::min(n, size_ - pos_);
  std::string s(reinterpret_cast<const char*>(data_ + pos_), count);
  pos_ += count;
  return s;
}

// Does not move the position, so a second call returns the same bytes.
std::string FuzzBytes::Rest() const {
  return std::string(reinterpret_cast<const char*>(data_ + pos_), size_ - pos_);
}

void WriteFuzzSeeds(const FuzzCorpus& corpus) {
  const char* dir = std::getenv("TELVIK_FUZZ_SEED_DIR");
  // An empty value counts as unset. The directory must exist already, as opening a file does not
  // create it.
  if (!dir || !*dir) return;
  for (size_t i = 0; i < corpus.size(); ++i) {
    std::ofstream out(std::filesystem::path(dir) / ("seed-" + std::to_string(i)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(corpus[i].data()),
              static_cast<std::streamsize>(corpus[i].size()));
  }
}

int RunHomeFuzzTarget(const char* name, HomeFuzzBody body, const uint8_t* data, size_t size) {
  // Shared by every input of the process, so a body finds the files the last one left and has to
  // set up the home itself; WriteHome gains its speed from this.
  static ScratchDir home(ScratchDir::MemoryParent());  // removed when the fuzzer exits
  std::string fault = body(data, size, home.path());
  if (!fault.empty()) {
    std::fprintf(stderr, "%s: %s\n", name, fault.c_str());
    // The abort is what makes libFuzzer treat the input as a crash and save it; returning normally
    // would count as a pass.
    std::abort();
  }
  return 0;
}
