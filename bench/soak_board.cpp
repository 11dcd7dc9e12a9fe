#include "bench/soak_board.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "bench/pty_child.h"
#include "core/host_records.h"
#include "core/record_layout.h"

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int WrongRecordsShown = 10;
constexpr size_t RecentLines = 8;

bool ReadWhole(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return true;
}

int16_t MinutesLeftIn(const std::string& record) {
  return static_cast<int16_t>(uint8_t(record[OffsetMinutesLeft]) |
                              uint8_t(record[OffsetMinutesLeft + 1]) << 8);
}

// "node N: rest" into N and rest; false for the host's other lines (and a door's).
bool NodeLine(const std::string& line, int* node, std::string* rest) {
  if (line.rfind("node ", 0) != 0) return false;
  size_t colon = line.find(": ");
  if (colon == std::string::npos) return false;
  *node = std::atoi(line.c_str() + 5);
  *rest = line.substr(colon + 2);
  return *node > 0;
}

std::mutex signalsMutex;
std::multimap<pid_t, std::pair<int, int64_t>> signalsSent;  // pid: signal, when

}  // namespace

void NoteSignalSent(pid_t pid, int sig) {
  std::lock_guard<std::mutex> lock(signalsMutex);
  signalsSent.insert({pid, {sig, SoakNowMs()}});
}

bool SignalWasSent(pid_t pid, int sig, int64_t fromMs) {
  std::lock_guard<std::mutex> lock(signalsMutex);
  auto range = signalsSent.equal_range(pid);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.first == sig && it->second.second >= fromMs) return true;
  return false;
}

int64_t SoakNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

long RssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

SoakHost::SoakHost(int index, int nodes) : index_(index), nodes_(nodes), node_(nodes) {
  board_ = ScratchCopy(BENCH_SAMPLE, "soak");
  std::string home = board_ + "/bbs", error;
  templates_.resize(nodes);
  for (int n = 1; n <= nodes; ++n)
    if (!LoadNodeTemplates(home, n, &templates_[n - 1], &error))
      std::fprintf(stderr, "soak: host %d: %s\n", index, error.c_str());
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    dup2(pipeFds[1], STDERR_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    if (chdir((board_ + "/door").c_str()) != 0) _exit(126);
    unsetenv("TELVIK_CONSOLE");
    // The doors' own words go to a file of the board's, not into the host's log.
    std::string door =
        "'" + std::string(BENCH_DROX) + "' >/dev/null 2>>'" + board_ + "/door-errors.txt'";
    execl(BENCH_HOST, BENCH_HOST, "--listen", "127.0.0.1:0", "--nodes",
          std::to_string(nodes).c_str(), "--home", home.c_str(), "--door", door.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  out_ = pipeFds[0];
  if (pid_ < 0) return;
  reader_ = std::thread([this] { ReadLog(); });
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(StartTimeoutMs), [this] { return port_ > 0; });
  if (port_ <= 0) std::fprintf(stderr, "soak: host %d did not start listening\n", index);
}

SoakHost::~SoakHost() {
  End(1000);
  RemoveScratch(board_);
}

void SoakHost::ReadLog() {
  std::string pending;
  char buf[4096];
  while (!stop_) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, size_t(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      Line(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  logEnded_ = true;
  changed_.notify_all();
}

void SoakHost::Line(const std::string& text) {
  int64_t now = SoakNowMs();
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string listening = "telvik-host: listening on 127.0.0.1:";
  int n = 0;
  std::string rest;
  if (text.rfind(listening, 0) == 0) {
    port_ = std::atoi(text.c_str() + listening.size());
  } else if (NodeLine(text, &n, &rest) && n <= nodes_) {
    Node& node = node_[n - 1];
    node.recent.push_back(std::to_string(now % 100000) + " " + rest);
    if (node.recent.size() > RecentLines) node.recent.erase(node.recent.begin());
    const std::string from = "caller from 127.0.0.1:", started = "door started (pid ";
    const std::string code = "door ended with exit code ", signalled = "door ended by signal ";
    if (rest.rfind(from, 0) == 0) {
      node.free = false;
      callers_[std::atoi(rest.c_str() + from.size())] = {n, ++node.session, node.runs.size()};
      node.name.clear();
    } else if (rest == "free") {
      node.free = true;
    } else if (rest.size() > 10 && rest.compare(rest.size() - 10, 10, " logged in") == 0) {
      node.name = rest.substr(0, rest.size() - 10);
    } else if (rest.rfind(started, 0) == 0) {
      DoorRun run;
      run.pid = std::atoi(rest.c_str() + started.size());
      run.startMs = now;
      run.name = node.name;
      run.session = node.session;
      node.runs.push_back(run);
    } else if ((rest.rfind(code, 0) == 0 || rest.rfind(signalled, 0) == 0) && !node.runs.empty()) {
      DoorRun& run = node.runs.back();
      run.ended = true;
      run.endMs = now;
      if (rest.rfind(code, 0) == 0)
        run.code = std::atoi(rest.c_str() + code.size());
      else
        run.signal = std::atoi(rest.c_str() + signalled.size());
      // The session has just read them back; the node's next call writes them only after this
      // caller's next Enter, or after it has left and another has logged in.
      CheckRecords(n, run);
      for (int sig : {SIGHUP, SIGTERM})
        if (run.code == 128 + sig && !SignalWasSent(run.pid, sig, run.startMs - 1000) && !ending_) {
          ++records_.foreignSignals;
          std::fprintf(stderr,
                       "soak: host %d node %d: door %d ended by signal %d at %05lld, "
                       "which the soak did not send\n",
                       index_, n, int(run.pid), sig, (long long)(now % 100000));
        }
    }
  } else if (text.rfind("telvik-host: ", 0) != 0 && text.rfind("caller from ", 0) != 0) {
    // Not a line of the host's log: a complaint of the host's or of a sanitizer, said as it is.
    std::fprintf(stderr, "soak: host %d says: %s\n", index_, text.c_str());
  }
  changed_.notify_all();
}

void SoakHost::CheckRecords(int n, const DoorRun& run) {
  std::string home = board_ + "/bbs/", info, config;
  bool read = ReadWhole(home + "ZVXDOOR.DA" + std::to_string(n), &info) &&
              ReadWhole(home + "ZAVRIX.CF" + std::to_string(n), &config);
  const NodeTemplates& t = templates_[n - 1];
  std::string want = MakeDoorInfo(t, n, run.name);
  std::string why;
  if (!read) {
    why = "cannot be read";
  } else if (info.size() != want.size()) {
    why = "door information of " + std::to_string(info.size()) + " bytes";
  } else if (info.compare(0, 31, want, 0, 31) != 0) {
    // Another call has its records there already (an RST lets the host see the drop first).
    ++records_.superseded;
    return;
  } else {
    int16_t before = MinutesLeftIn(want), written = MinutesLeftIn(info);
    int64_t minutesRun = (run.endMs - run.startMs) / 60000 + 1;
    info[OffsetMinutesLeft] = want[OffsetMinutesLeft];
    info[OffsetMinutesLeft + 1] = want[OffsetMinutesLeft + 1];
    if (info != want)
      why = "door information changed outside minutesLeft";
    else if (before - written < 0 || before - written > minutesRun)
      why = "minutesLeft " + std::to_string(written) + " after " + std::to_string(before) +
            " and a run of at most " + std::to_string(minutesRun) + " minutes";
    else if (config != t.config)
      why = "node configuration changed";
  }
  ++records_.checked;
  if (why.empty()) return;
  if (++records_.wrong <= WrongRecordsShown)
    std::fprintf(stderr, "soak: host %d node %d: record of %s wrong: %s\n", index_, n,
                 run.name.c_str(), why.c_str());
}

bool SoakHost::SeatOf(int localPort, int timeoutMs, Seat* seat) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool known = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return callers_.count(localPort) != 0; });
  if (!known) return false;
  *seat = callers_[localPort];
  callers_.erase(localPort);
  return true;
}

bool SoakHost::WaitStarted(const Seat& seat, size_t run, int timeoutMs, DoorRun* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  const Node& node = node_[seat.node - 1];
  auto over = [&] { return node.session != seat.session || node.free; };
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return node.runs.size() > run || over(); });
  if (node.runs.size() <= run || node.runs[run].session != seat.session) return false;
  *out = node.runs[run];
  return true;
}

bool SoakHost::WaitEnded(const Seat& seat, size_t run, int timeoutMs, DoorRun* out) {
  if (!WaitStarted(seat, run, timeoutMs, out)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  const auto& runs = node_[seat.node - 1].runs;
  if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [&] { return runs[run].ended; }))
    return false;
  *out = runs[run];
  return true;
}

std::string SoakHost::Recent(int node) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& line : node_[node - 1].recent) text += "    " + line + "\n";
  return text;
}

std::vector<pid_t> SoakHost::RunningDoors() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<pid_t> pids;
  for (const Node& node : node_)
    if (!node.runs.empty() && !node.runs.back().ended) pids.push_back(node.runs.back().pid);
  return pids;
}

int SoakHost::Unended() {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Node& node : node_)
    for (const DoorRun& run : node.runs) count += run.ended ? 0 : 1;
  return count;
}

int SoakHost::Runs() {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Node& node : node_) count += int(node.runs.size());
  return count;
}

RecordFigures SoakHost::records() {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void SoakHost::End(int graceMs) {
  ending_ = true;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int64_t killAt = SoakNowMs() + graceMs;
    for (;;) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (SoakNowMs() >= killAt) {
        std::fprintf(stderr, "soak: host %d still there %d ms after SIGTERM: killed\n", index_,
                     graceMs);
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      usleep(20000);
    }
    pid_ = -1;
  }
  // The log ends when the last of its writers (the host, its sessions, their doors) has gone;
  // a writer left behind does not hold the soak.
  if (reader_.joinable()) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::milliseconds(2000), [this] { return logEnded_; }))
        std::fprintf(stderr, "soak: host %d: its log stays open after it ended\n", index_);
    }
    stop_ = true;
    reader_.join();
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}
