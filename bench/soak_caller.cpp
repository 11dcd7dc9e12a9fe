#include "bench/soak_caller.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "bench/soak_conn.h"
#include "platform/text/control_chars.h"

namespace {

constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Nop = 241, Will = 251, Do = 253;
constexpr int PromptTimeoutMs = 10000;
constexpr int ScreenTimeoutMs = 10000;
constexpr int SettleMs = 600;
constexpr int StallMs = 30000;
// Enough stalls to matter, few enough that callers mostly call.
constexpr uint64_t StallsPerThousandLists = 3;
constexpr int HangMs = 2000;
constexpr int EndTimeoutMs = 10000;
constexpr int DifferencesShown = 5;
const std::string HostPrompt = "Press Enter to run the door again, or Q to hang up.\r\n";
const std::string NamePrompt = "): ";
const std::string AllBusy = "All nodes are busy";
// Keys DROX takes and ignores on its account screen (no ESC, no C). No Q either: keys a signal
// keeps from the door reach the host's prompt, where Q hangs up.
const std::string IgnoredKeys =
    "abdefghijklmnoprstuvwxyzABDEFGHIJKLMNOPRSTUVWXYZ0123456789 !#%&*+-=.,/[]\xff";

std::string Escaped(const std::string& bytes) {
  std::string out;
  char hex[8];
  for (unsigned char b : bytes) {
    if (b >= ' ' && b < 0x7f && b != '\\') {
      out += char(b);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

class Call {
 public:
  Call(int index, SoakHost& host, const Screens& screens, std::mt19937_64& rng, int64_t endMs,
       Tally& tally)
      : index_(index),
        host_(host),
        s_(screens),
        rng_(rng),
        endMs_(endMs),
        tally_(tally),
        conn_(rng() % 2 == 0) {}

  void Run() {
    if (!conn_.Open(host_.port())) {
      std::fprintf(stderr, "soak: caller %d cannot connect to host %d\n", index_, host_.index());
      usleep(100000);
      return;
    }
    if (!conn_.ReadUntil(NamePrompt, PromptTimeoutMs)) {
      std::lock_guard<std::mutex> lock(tally_.mutex);
      if (conn_.data.find(AllBusy) != std::string::npos) {
        ++tally_.busy;
      } else {
        ++tally_.different;
        std::fprintf(stderr, "soak: caller %d: no name prompt from host %d\n", index_,
                     host_.index());
      }
      return;
    }
    Count(tally_.calls);
    if (!host_.SeatOf(conn_.LocalPort(), PromptTimeoutMs, &seat_)) {
      std::fprintf(stderr, "soak: caller %d: host %d never logged the call\n", index_,
                   host_.index());
      return;
    }
    run_ = seat_.runsBefore;
    conn_.data.clear();
    if (Chance(2)) return conn_.Drop(Chance(50));  // gone at the name prompt
    std::string enter = Chance(50) ? std::string("\r\0", 2) : Chance(50) ? "\r\n" : "\r";
    conn_.Send(CallerName(index_) + enter);
    if (Chance(2)) return Drop();  // gone while the door starts
    if (!Expect(s_.account, "account")) return Drop();
    int steps = 1 + int(rng_() % 8);
    for (int i = 0; i < steps && SoakNowMs() < endMs_; ++i)
      if (!Step()) return;
    if (!Leave()) return;
    if (Chance(30)) return conn_.Drop(Chance(50));  // gone at the host's prompt
    conn_.Send("q");
    conn_.ReadUntil("Goodbye.\r\n", PromptTimeoutMs);
  }

 private:
  bool Chance(int percent) { return int(rng_() % 100) < percent; }
  void Count(int& figure) {
    std::lock_guard<std::mutex> lock(tally_.mutex);
    ++figure;
  }
  std::string Mine(const std::string& screen) {
    return Replaced(screen, CalibrationName, CallerName(index_));
  }

  // The next bytes are this screen, in time; the timeout counts from now.
  bool Expect(const std::string& calibrated, const char* what, int timeoutMs = ScreenTimeoutMs) {
    std::string want = Mine(calibrated);
    bool came = conn_.ReadAtLeast(want.size(), timeoutMs);
    std::string got = conn_.Take(want.size());
    std::lock_guard<std::mutex> lock(tally_.mutex);
    ++tally_.screens;
    if (came && got == want) return true;
    ++tally_.different;
    if (++tally_.differencesShown <= DifferencesShown) {
      size_t at = 0;
      while (at < got.size() && got[at] == want[at]) ++at;
      std::fprintf(stderr,
                   "soak: caller %d, host %d node %d: at %05lld, the %s screen %s at byte %zu of "
                   "%zu:\n  expected %s\n  got      %s\n",
                   index_, host_.index(), seat_.node, (long long)(SoakNowMs() % 100000), what,
                   came ? "differs" : "stops", at, want.size(),
                   Escaped(want.substr(at, 60)).c_str(), Escaped(got.substr(at, 60)).c_str());
    }
    return false;
  }

  // One thing a caller does on the account screen; false when the call is over.
  bool Step() {
    int pick = int(rng_() % 100);
    if (pick < 30) return List("");
    if (pick < 45) {
      std::string keys;
      for (int n = 1 + int(rng_() % 20); n > 0; --n)
        keys += IgnoredKeys[rng_() % IgnoredKeys.size()];
      conn_.SendKeys(keys);
      return true;
    }
    if (pick < 55) {
      Count(tally_.nulRuns);
      std::string nuls(1 + rng_() % 5000, '\0');
      if (Chance(50)) return List(nuls);
      conn_.Send(nuls);
      return true;
    }
    if (pick < 65) return Noise();
    if (pick < 70) return Burst();
    if (pick < 73) return Signal();
    if (pick < 80) return Leave() && Again();
    if (pick < 85) {
      // Gone at once, or while the conference list is on its way.
      if (Chance(50)) {
        conn_.SendKeys("C");
        usleep(useconds_t(rng_() % 20000));
      }
      Drop();
      return false;
    }
    return List("");
  }

  // C (after the bytes given) shows the list; a key goes back.
  bool List(const std::string& before) {
    conn_.Send(before + (Chance(50) ? "C" : "c"));
    bool stall = rng_() % 1000 < StallsPerThousandLists && SoakNowMs() + StallMs < endMs_;
    if (stall) {
      Count(tally_.stalls);
      usleep(StallMs * 1000);
    }
    if (!Expect(s_.list, "conference list")) return Drop(), false;
    static const std::string backKeys = " xq1\r\x1b";
    conn_.SendKeys(std::string(1, backKeys[rng_() % backKeys.size()]));
    if (!Expect(s_.back, "account (back)")) return Drop(), false;
    return true;
  }

  // Commands the door must take without a word, now and then a subnegotiation of 100 KB.
  bool Noise() {
    Count(tally_.noise);
    std::string noise;
    for (int n = 1 + int(rng_() % 20); n > 0; --n) {
      int kind = int(rng_() % 10);
      if (kind < 6) {
        noise += {char(Iac), char(Will + rng_() % 4), char(rng_() % Iac)};
      } else if (kind < 9) {
        noise += {char(Iac), char(Sb), char(rng_() % Iac)};
        size_t length = Chance(5) ? 100000 : rng_() % 64;
        for (size_t i = 0; i < length; ++i) {
          char b = char(rng_() % 256);
          noise += b;
          if (uint8_t(b) == Iac) noise += b;
        }
        noise += {char(Iac), char(Se)};
      } else {
        noise += {char(Iac), char(Nop)};
      }
    }
    conn_.Send(noise);
    return Chance(50) ? List("") : true;
  }

  // Requests the door must answer, hundreds at once, and a key right behind them.
  bool Burst() {
    Count(tally_.bursts);
    std::string burst;
    for (int n = 200 + int(rng_() % 1300); n > 0; --n) {
      uint8_t opt = uint8_t(5 + rng_() % 240);
      burst += {char(Iac), char(Chance(50) ? Do : Will), char(opt)};
    }
    return List(burst);
  }

  // The host (or the sysop) ends the door with a signal: the caller is back at the host. The
  // list first shows that the door has read all the caller sent: what it has not read when it
  // ends goes to the host's prompt (a CR there starts the door again, a Q hangs up).
  bool Signal() {
    if (!List("")) return false;
    DoorRun run;
    if (!host_.WaitStarted(seat_, run_, EndTimeoutMs, &run)) return Drop(), false;
    int sig = Chance(50) ? SIGTERM : SIGHUP;
    if (Chance(50)) {
      conn_.SendKeys("C");
      usleep(useconds_t(rng_() % 5000));
    }
    // A door the log says has ended has a process id that may be another's by now.
    if (run.ended) {
      std::fprintf(stderr, "soak: caller %d, host %d node %d: its door %d has ended already\n",
                   index_, host_.index(), seat_.node, int(run.pid));
      Count(tally_.unexpectedEnds);
      return Drop(), false;
    }
    NoteSignalSent(run.pid, sig);
    kill(run.pid, sig);
    Count(tally_.signals);
    if (!conn_.ReadUntil(HostPrompt, EndTimeoutMs)) {
      Count(tally_.different);
      std::fprintf(
          stderr,
          "soak: caller %d, host %d node %d: at %05lld, no host prompt after signal %d to "
          "door %d; the node's log:\n%s  got %s\n",
          index_, host_.index(), seat_.node, (long long)(SoakNowMs() % 100000), sig, int(run.pid),
          host_.Recent(seat_.node).c_str(),
          Escaped(conn_.data.substr(conn_.data.size() - std::min<size_t>(conn_.data.size(), 200)))
              .c_str());
      return Drop(), false;
    }
    conn_.data.clear();
    if (!Ended(sig == SIGTERM ? 143 : 129)) return false;
    return Chance(70) ? Again() : (Leaving(), false);
  }

  // ESC: the door's farewell and the host's prompt.
  bool Leave() {
    conn_.SendKeys("\x1b");
    if (!Expect(s_.leave, "farewell")) return Drop(), false;
    return Ended(0);
  }
  // Enter at the host's prompt: the door again, from its account screen.
  bool Again() {
    conn_.Send(Chance(50) ? std::string("\r\0", 2) : "\r\n");
    if (!Expect(s_.account, "account (again)")) return Drop(), false;
    return true;
  }
  void Leaving() {
    conn_.Send("q");
    conn_.ReadUntil("Goodbye.\r\n", PromptTimeoutMs);
  }

  // The door run this caller is in has ended with code; the next run is the caller's next.
  bool Ended(int code) {
    DoorRun run;
    bool ended = host_.WaitEnded(seat_, run_, EndTimeoutMs, &run);
    ++run_;
    std::lock_guard<std::mutex> lock(tally_.mutex);
    if (ended && run.code == code) return true;
    ++tally_.unexpectedEnds;
    std::fprintf(stderr, "soak: caller %d, host %d node %d: the door %s, not with exit code %d\n",
                 index_, host_.index(), seat_.node,
                 !ended            ? "did not end"
                 : run.signal != 0 ? ("ended by signal " + std::to_string(run.signal)).c_str()
                                   : ("ended with exit code " + std::to_string(run.code)).c_str(),
                 code);
    return false;
  }

  // The caller hangs up; a door that runs must end with exit code 99 at once.
  void Drop() {
    int64_t dropMs = SoakNowMs();
    conn_.Drop(Chance(50));
    DoorRun run;
    // A caller gone before the name's Enter reached the host has no door.
    if (!host_.WaitStarted(seat_, run_, HangMs, &run)) return;
    bool ended = host_.WaitEnded(seat_, run_, EndTimeoutMs, &run);
    // A door that had ended already (a mistake said where it was seen) is no drop's to time.
    if (ended && run.endMs < dropMs) return;
    std::lock_guard<std::mutex> lock(tally_.mutex);
    ++tally_.drops;
    double delayMs = ended ? double(run.endMs - dropMs) : double(EndTimeoutMs);
    tally_.exit99Ms.push_back(delayMs);
    if (!ended || delayMs > HangMs) {
      ++tally_.hangs;
      std::fprintf(stderr,
                   "soak: caller %d, host %d node %d: door %d still there %.0f ms after "
                   "its caller left\n",
                   index_, host_.index(), seat_.node, int(run.pid), delayMs);
    } else if (run.code != 99) {
      ++tally_.unexpectedEnds;
      std::fprintf(stderr, "soak: caller %d, host %d node %d: door ended with %d after a drop\n",
                   index_, host_.index(), seat_.node, run.signal ? -run.signal : run.code);
    }
  }

  int index_;
  SoakHost& host_;
  const Screens& s_;
  std::mt19937_64& rng_;
  int64_t endMs_;
  Tally& tally_;
  SoakConn conn_;
  SoakHost::Seat seat_;
  size_t run_ = 0;  // the node's run this caller's door is or will be
};

}  // namespace

const char* const CalibrationName = "SOAK CALLER XX";

std::string CallerName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "SOAK CALLER %02d", index % 100);
  return name;
}

bool Calibrate(SoakHost& host, Screens* screens, std::string* error) {
  SoakConn c(true);
  if (!c.Open(host.port()) || !c.ReadUntil(NamePrompt, PromptTimeoutMs)) {
    *error = "no name prompt";
    return false;
  }
  c.data.clear();
  c.Send(std::string(CalibrationName) + "\r\n");
  c.Settle(SettleMs, ScreenTimeoutMs);
  screens->account = c.Take(c.data.size());
  c.SendKeys("C");
  c.Settle(SettleMs, ScreenTimeoutMs);
  screens->list = c.Take(c.data.size());
  c.SendKeys(" ");
  c.Settle(SettleMs, ScreenTimeoutMs);
  screens->back = c.Take(c.data.size());
  c.SendKeys(std::string(1, char(Esc)));
  c.Settle(SettleMs, ScreenTimeoutMs);
  screens->leave = c.Take(c.data.size());
  c.Send("q");
  c.ReadUntil("Goodbye.\r\n", PromptTimeoutMs);
  if (screens->account.find(CalibrationName) == std::string::npos)
    *error = "the account screen does not show the caller's name";
  else if (screens->list.find("CONFS:") == std::string::npos)
    *error = "no conference list after C";
  else if (screens->back.empty())
    *error = "no account screen after the list";
  else if (screens->leave.size() < HostPrompt.size() ||
           screens->leave.compare(screens->leave.size() - HostPrompt.size(), HostPrompt.size(),
                                  HostPrompt) != 0)
    *error = "no host prompt after ESC";
  else
    return true;
  return false;
}

void RunCaller(int index, SoakHost& host, const Screens& screens, uint64_t seed, int64_t endMs,
               Tally& tally) {
  std::mt19937_64 rng(seed * 1000003 + uint64_t(index));
  while (SoakNowMs() < endMs) Call(index, host, screens, rng, endMs, tally).Run();
}
