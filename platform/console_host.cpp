#include "platform/console_host.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/bios/keyboard.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_exec.h"
#include "platform/hardware/sound.h"
#include "platform/hardware/video.h"
#include "platform/host/host_note.h"
#include "platform/host/key_translator.h"
#include "platform/host/signals.h"
#include "platform/host/terminal.h"
#include "platform/host/terminal_screen.h"
#include "platform/machine/clock.h"
#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"
#include "platform/text/control_chars.h"
#include "platform/text/cp437.h"

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(20);
constexpr auto InputInterval = std::chrono::milliseconds(1);
// How often a running program's screen is looked at for a change to show.
constexpr auto LookInterval = std::chrono::microseconds(250);
constexpr size_t MaxWaitingKeys = 64;
constexpr size_t MaxLineInput = 127;
constexpr int TabWidth = 8;
// How long a terminal asked to grow for a tall text mode has before the sysop is told it did
// not, and how long the note stays.
constexpr auto ResizeGrace = std::chrono::milliseconds(300);
constexpr auto NoteTime = std::chrono::seconds(5);
// How often a terminal too small for the screen is looked at again: it may be made taller.
constexpr auto SizeCheckInterval = std::chrono::milliseconds(250);
// A note for the sysop stays on the screen's bottom rows this long once the screen shows it.
constexpr auto HostNoteTime = std::chrono::seconds(10);
constexpr int HostNoteRows = 4;

using SteadyClock = std::chrono::steady_clock;

int64_t MsOf(SteadyClock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

int64_t RealNowMs() { return MsOf(SteadyClock::now()); }

std::vector<uint16_t> VideoCells() { return CaptureScreen().cells; }

void WriteError(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += size_t(n);
  }
}

class ConsoleHost final : public ServicedDevice {
 public:
  explicit ConsoleHost(std::unique_ptr<HostTerminal> terminal) : terminal_(std::move(terminal)) {
    if (terminal_) {
      terminal_->EnterRawMode();
      snapshot_ = VideoCells();
      SetEmergencyLeave(painter_.Leave());
      errorIsTerminal_ = terminal_->SameTerminalAs(STDERR_FILENO);
      // What was said before the screen started stays readable once it takes the terminal.
      for (const std::string& note : RecentHostNotes())
        notes_.push_back(ShownNote{note, {}, false});
    }
  }

  bool HasTerminal() const { return terminal_ != nullptr; }
  bool Streaming() const { return streaming_; }

  void CatchUp() override {
    if (lent_) return;
    // The service point's one clock reading.
    auto now = SteadyClock::time_point(std::chrono::microseconds(HostSteadyUs()));
    ReadTerminal(false, now);
    if (translator_.DeadlineMs() != INT64_MAX) {
      std::vector<BiosKey> expired;
      translator_.Expire(MsOf(now), expired);
      waitingKeys_.insert(waitingKeys_.end(), expired.begin(), expired.end());
    }
    while (!waitingKeys_.empty() && PushBiosKey(waitingKeys_.front())) waitingKeys_.pop_front();
    KeyboardCatchUp();
    Refresh(false, now);
  }

  int64_t NextDeadlineMs() override {
    int64_t deadline = translator_.DeadlineMs();
    // The tall screen's check and its note need a look at their times even when all is quiet.
    if (resizePending_) deadline = std::min(deadline, PaintableAt(askedAt_ + ResizeGrace));
    if (noteUntil_ != SteadyClock::time_point{})
      deadline = std::min(deadline, PaintableAt(noteUntil_));
    for (const ShownNote& note : notes_)
      if (note.until != SteadyClock::time_point{})
        deadline = std::min(deadline, PaintableAt(note.until));
    if (cut_) deadline = std::min(deadline, PaintableAt(lastLook_ + SizeCheckInterval));
    if (deadline == INT64_MAX) return INT64_MAX;
    return LocalNowMs() + std::max<int64_t>(deadline - RealNowMs(), 0);
  }

  void AddHostWaits(std::vector<HostWait>& waits) override {
    // The program is about to block: the sysop sees everything up to here.
    if (lent_) return;
    Refresh(true);
    inputMayWait_ = true;
    if (terminal_ && waitingKeys_.size() < MaxWaitingKeys)
      waits.push_back(HostWait{terminal_->Fd(), true, false});
  }

  void Feed(const uint8_t* bytes, size_t count) {
    std::vector<BiosKey> keys;
    int64_t now = RealNowMs();
    for (size_t i = 0; i < count; ++i) translator_.Feed(bytes[i], now, keys);
    waitingKeys_.insert(waitingKeys_.end(), keys.begin(), keys.end());
  }

  // DOS output while the screen is still used line by line: onto the terminal as it comes.
  void Stream(const uint8_t* bytes, size_t count) {
    if (!terminal_ || !streaming_) return;
    for (size_t i = 0; i < count; ++i) {
      uint8_t c = bytes[i];
      if (c == Lf)
        out_ += "\r\n";
      else if (c == Cr || c == Bs)
        out_ += char(c);
      else if (c != Bel)  // the bell reaches the terminal as a beep
        AppendCp437AsUtf8(out_, c);
    }
    snapshot_ = VideoCells();
  }

  void OnFullScreen() { streaming_ = false; }

  // A note for the sysop: shown on the screen a while, and kept for standard error until the
  // terminal is given back when standard error is the terminal the screen is drawn on.
  bool OnNote(const std::string& line) {
    if (!terminal_) return false;
    notes_.push_back(ShownNote{line, {}, false});
    if (notes_.size() > size_t(HostNoteRows)) notes_.pop_front();
    if (!errorIsTerminal_ || lent_) return false;
    if (streaming_) {
      // In its place among the lines streamed, as the raw terminal needs them.
      out_ += line + "\r\n";
      Refresh(true);
    } else {
      deferred_ += line + "\n";
      notes_.back().deferred = true;
    }
    return true;
  }
  void OnBell() {
    if (terminal_) out_ += '\a';
  }

  int Lend() {
    if (!terminal_ || lent_) return -1;
    Refresh(true);
    terminal_->Lend(out_ + painter_.Leave());
    out_.clear();
    lent_ = true;
    return terminal_->Fd();
  }

  void TakeBack() {
    if (!terminal_ || !lent_) return;
    lent_ = false;
    terminal_->EnterRawMode();
    // What the program left on the terminal is not the PC's screen: all of it is drawn anew. A
    // screen still used line by line goes on below the program's output instead.
    if (!streaming_) {
      painter_.Invalidate();
      out_ += "\x1b[?7l\x1b[H\x1b[2J";
    }
    Refresh(true);
  }

  void Stop() {
    if (!terminal_) return;
    if (lent_) TakeBack();
    // The last picture goes without the notes: those it covered before they had their time
    // follow it as lines of their own, with those said while it was up.
    std::deque<ShownNote> notes = std::move(notes_);
    notes_.clear();
    Refresh(true);
    auto now = SteadyClock::now();
    if (painter_.HasDrawn() && errorIsTerminal_) {
      std::string covered;
      for (const ShownNote& note : notes)
        if (!note.deferred && (note.until == SteadyClock::time_point{} || now < note.until))
          covered += note.text + "\n";
      deferred_ = covered + deferred_;
    }
    if (askedRows_ != 0) out_ += ResizeRequest(originalRows_, askedColumns_);
    terminal_->Restore(out_ + painter_.Leave());
    out_.clear();
    terminal_.reset();
    WriteError(deferred_);
    deferred_.clear();
  }

 private:
  void ReadTerminal(bool force, SteadyClock::time_point now = SteadyClock::now()) {
    if (!terminal_ || waitingKeys_.size() >= MaxWaitingKeys) return;
    if (!force && !inputMayWait_ && now - lastInput_ < InputInterval) return;
    inputMayWait_ = false;
    lastInput_ = now;
    uint8_t buffer[256];
    while (size_t n = terminal_->ReadAvailable(buffer, sizeof buffer)) {
      int held = terminal_->HeldModifiers();  // asked as the key comes: Shift is still down
      translator_.SetHeldModifiers(uint8_t(held < 0 ? 0 : held));
      Feed(buffer, n);
      if (n < sizeof buffer) break;
    }
    if (terminal_->Gone()) {
      terminal_.reset();
      WriteError(deferred_);
      deferred_.clear();
      // Not our controlling terminal, so no hang-up signal ends us: the caller is still served.
      HostNote("telvik: the sysop's terminal has gone; the door goes on without it");
    }
  }

  void Refresh(bool force, SteadyClock::time_point now = SteadyClock::now()) {
    if (!terminal_) return;
    // Paints are at least a redraw interval apart, but the first change after a quiet spell
    // (the answer to a key) shows within a look interval.
    if (!force && (now - lastPaint_ < RedrawInterval || now - lastLook_ < LookInterval)) return;
    lastLook_ = now;
    // A program that writes the video memory itself has taken the screen over.
    if (streaming_ && VideoCells() != snapshot_) NoteFullScreenUse();
    if (!streaming_) {
      if (!painter_.HasDrawn()) {
        // Keep what was streamed in the scrollback: scroll it off, then draw from the top.
        for (int i = 0; i < terminal_->Rows(); ++i) out_ += "\r\n";
        out_ += "\x1b[?7l\x1b[H";
      }
      ScreenImage image = FitToTerminal(CaptureScreen(), now);
      OverlayHostNotes(image, now);
      out_ += painter_.Paint(image);
      SetEmergencyLeave(painter_.Leave());
    }
    if (!out_.empty()) {
      terminal_->Write(out_);
      out_.clear();
      lastPaint_ = now;
    }
  }

  // The first time at or after t that a refresh paints.
  int64_t PaintableAt(SteadyClock::time_point t) const {
    return MsOf(std::max({t, lastPaint_ + RedrawInterval, lastLook_ + LookInterval}));
  }

  // A text mode taller than the terminal (43 or 50 lines): the terminal is asked to grow; one
  // that does not is drawn as far as it reaches, and the sysop is told so once.
  ScreenImage FitToTerminal(ScreenImage image, SteadyClock::time_point now) {
    int rows = terminal_->Rows();
    cut_ = image.rows > rows;
    if (!cut_) {
      if (askedRows_ != 0 && image.rows <= originalRows_) {
        // Back in a mode the terminal had room for: it gets its own size back.
        out_ += ResizeRequest(originalRows_, askedColumns_);
        askedRows_ = 0;
      }
      resizePending_ = false;
      if (now >= noteUntil_) noteUntil_ = {};
      return image;
    }
    if (askedRows_ != image.rows) {
      if (askedRows_ == 0) originalRows_ = rows;
      askedRows_ = image.rows;
      askedColumns_ = image.columns;
      askedAt_ = now;
      resizePending_ = true;
      out_ += ResizeRequest(image.rows, image.columns);
    }
    if (resizePending_ && now - askedAt_ >= ResizeGrace) {
      resizePending_ = false;
      if (!noteGiven_) noteUntil_ = now + NoteTime;
      noteGiven_ = true;
    }
    ScreenImage cut = CutToRows(image, rows);
    if (now < noteUntil_) {
      OverlayNote(cut, rows - 1,
                  "A screen of " + std::to_string(image.rows) +
                      " rows: this terminal shows the top " + std::to_string(rows) +
                      ". Make it taller to see all.");
    } else {
      noteUntil_ = {};
    }
    return cut;
  }

  // The notes still to show, below the tall screen's own note when that is up; each stays a
  // while from its first showing.
  void OverlayHostNotes(ScreenImage& image, SteadyClock::time_point now) {
    std::erase_if(notes_, [now](const ShownNote& n) {
      return n.until != SteadyClock::time_point{} && now >= n.until;
    });
    if (notes_.empty()) return;
    std::vector<std::string> lines;
    for (ShownNote& note : notes_) {
      if (note.until == SteadyClock::time_point{}) note.until = now + HostNoteTime;
      lines.push_back(note.text);
    }
    int bottom = image.rows - 1 - (now < noteUntil_ ? 1 : 0);
    OverlayNotes(image, bottom, lines, HostNoteRows);
  }

  struct ShownNote {
    std::string text;
    SteadyClock::time_point until;  // unset until the screen first shows it
    bool deferred = false;          // for standard error once the terminal is given back
  };

  std::unique_ptr<HostTerminal> terminal_;
  std::deque<ShownNote> notes_;
  std::string deferred_;  // notes for standard error once the terminal is given back
  bool errorIsTerminal_ = false;
  KeyTranslator translator_;
  int askedRows_ = 0;  // the rows last asked for, 0 when the terminal has its own size
  int askedColumns_ = 80;
  int originalRows_ = 0;
  bool resizePending_ = false;  // asked, and the terminal has not grown yet
  bool cut_ = false;            // the terminal shows only the top of the screen
  bool noteGiven_ = false;
  SteadyClock::time_point askedAt_{};
  SteadyClock::time_point noteUntil_{};
  TerminalPainter painter_;
  std::deque<BiosKey> waitingKeys_;
  std::string out_;
  bool streaming_ = true;
  bool lent_ = false;
  bool inputMayWait_ = true;
  std::vector<uint16_t> snapshot_;
  SteadyClock::time_point lastPaint_{};
  SteadyClock::time_point lastLook_{};
  SteadyClock::time_point lastInput_{};
};

std::unique_ptr<ConsoleHost> host;
bool callerOnStandardStreams = false;

void FullScreenListener() {
  if (host) host->OnFullScreen();
}

bool NoteListener(const std::string& line) { return host && host->OnNote(line); }

void BellListener() {
  if (host) host->OnBell();
}

// CON with the sysop's terminal: text onto the screen (and streamed while the screen is used
// line by line), lines typed on the local keyboard.
class TerminalCon final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    size_t from = 0;
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] != Tab) continue;
      Put(bytes + from, i - from);
      // DOS's CON expands tabs to the next multiple of eight columns.
      std::string spaces(size_t(TabWidth - CursorColumn() % TabWidth), ' ');
      Put(reinterpret_cast<const uint8_t*>(spaces.data()), spaces.size());
      from = i + 1;
    }
    Put(bytes + from, count - from);
    return count;
  }

  size_t Read(uint8_t* bytes, size_t count) override {
    if (line_.empty()) ReadLine();
    size_t n = std::min(count, line_.size());
    std::copy(line_.begin(), line_.begin() + long(n), bytes);
    line_.erase(0, n);
    return n;
  }

 private:
  void Echo(const char* text) { Write(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

  void ReadLine() {
    std::string line;
    for (;;) {
      Registers r;
      r.SetAh(0x00);
      Intr(0x16, r);
      uint8_t c = r.al();
      if (c == Cr) {
        Echo("\r\n");
        line_ = line + "\r\n";
        return;
      }
      if (c == Bs) {
        if (!line.empty()) {
          line.pop_back();
          Echo("\b \b");
        }
      } else if (c != 0 && line.size() < MaxLineInput) {
        line += char(c);
        Write(&c, 1);
      }
    }
  }

  void Put(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    CrtWrite(bytes, int(count));
    host->Stream(bytes, count);
  }

  std::string line_;
};

// CON while headless: the screen gets the text, and so does the host's standard output, with
// the PC's own characters (box drawing, accents) in UTF-8 so a log or a pipe reads right.
class HeadlessCon final : public CharDevice {
 public:
  size_t Write(const uint8_t* bytes, size_t count) override {
    CrtWrite(bytes, int(count));
    if (outputGone_) return count;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      if (bytes[i] < 0x80)
        text += char(bytes[i]);
      else
        AppendCp437AsUtf8(text, bytes[i]);
    }
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n > 0) {
        done += size_t(n);
        continue;
      }
      // Interrupted while the reader takes nothing: once the door is asked to end, a full pipe
      // must not hold it.
      if (n < 0 && errno == EINTR && !EndRequested()) continue;
      // A descriptor the host made non-blocking loses this text only; a closed one (EPIPE) or
      // one given up loses all that follows.
      if (!(n < 0 && errno == EAGAIN)) outputGone_ = true;
      break;
    }
    return count;
  }
  size_t Read(uint8_t* bytes, size_t count) override {
    for (;;) {
      if (!WaitReadableOrEnd(STDIN_FILENO)) {
        // Ends the program here unless it is ending already; then the input is at its end.
        ServiceMachine();
        return 0;
      }
      ssize_t n = ::read(STDIN_FILENO, bytes, count);
      if (n < 0 && errno == EINTR) continue;
      return n < 0 ? 0 : size_t(n);
    }
  }

 private:
  bool outputGone_ = false;
};

bool CallerLineIsStdio(const MachineConfig& config) {
  bool consoleNamed = false, stdioLine = false;
  for (const std::string& entry : config.environment) {
    if (entry.rfind("TELVIK_CONSOLE=", 0) == 0) consoleNamed = true;
    if (entry.rfind("TELVIK_COM", 0) == 0 && entry.find("=stdio") != std::string::npos)
      stdioLine = true;
  }
  return stdioLine && !consoleNamed;
}

}  // namespace

ScreenImage CaptureScreen() {
  ScreenImage image;
  image.columns = VideoColumns();
  image.rows = VideoRows();
  image.cells.resize(size_t(image.columns * image.rows));
  for (int row = 0; row < image.rows; ++row)
    for (int col = 0; col < image.columns; ++col)
      image.cells[size_t(row * image.columns + col)] = ReadCell(col, row);
  image.cursorColumn = CursorColumn();
  image.cursorRow = CursorRow();
  image.cursorShape = CursorShape();
  image.mono = VideoIsMono();
  return image;
}

void StartConsoleHost(const MachineConfig& config) {
  StopConsoleHost();
  std::unique_ptr<HostTerminal> terminal;
  callerOnStandardStreams = CallerLineIsStdio(config);
  std::string error;
  if (config.console != "none" && !callerOnStandardStreams)
    terminal = HostTerminal::Open(config.console, &error);
  // No controlling terminal is the usual start under a BBS; a device named and missing is a
  // mistake the sysop must hear of, or the door runs where nobody sees it.
  bool named = !config.console.empty() && config.console != "tty" && config.console != "none";
  if (!terminal && named)
    HostNote("telvik: TELVIK_CONSOLE=" + config.console + ": " + error +
             "; the door runs without a local screen (name a terminal device, tty or none)");
  host = std::make_unique<ConsoleHost>(std::move(terminal));
  AddServicedDevice(host.get());
  SetFullScreenListener(FullScreenListener);
  SetBellListener(BellListener);
  SetHostNoteListener(NoteListener);
  SetConsoleLending(
      {LendConsoleTerminal, TakeConsoleTerminalBack, HeadlessConsoleOnStandardStreams});
  if (host->HasTerminal())
    SetConsoleDevice(std::make_unique<TerminalCon>());
  else
    SetConsoleDevice(std::make_unique<HeadlessCon>());
}

void StopConsoleHost() {
  if (!host) return;
  host->Stop();
  RemoveServicedDevice(host.get());
  SetFullScreenListener(nullptr);
  SetBellListener(nullptr);
  SetHostNoteListener(nullptr);
  ForgetHostNotes();
  SetConsoleLending({});
  SetConsoleDevice(nullptr);
  host.reset();
}

bool ConsoleTerminalAttached() { return host && host->HasTerminal(); }

void FeedTerminalInput(const uint8_t* bytes, size_t count) {
  if (host) host->Feed(bytes, count);
}

int LendConsoleTerminal() { return host ? host->Lend() : -1; }

void TakeConsoleTerminalBack() {
  if (host) host->TakeBack();
}

bool HeadlessConsoleOnStandardStreams() {
  return host && !host->HasTerminal() && !callerOnStandardStreams;
}
