// The board of the soak run: telvik-host instances on copies of the sample board, each log read
// as it comes, the doors they start and end, and the records the doors write back checked
// against the templates.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/node_records.h"

int64_t SoakNowMs();

// One door run on a node, as the host's log tells it.
struct DoorRun {
  pid_t pid = 0;
  int64_t startMs = 0;
  int64_t endMs = 0;
  bool ended = false;
  int code = -1;     // the exit code, or -1
  int signal = 0;    // the signal that ended it otherwise
  std::string name;  // the caller logged in on the node
  int session = 0;   // the node's call it belongs to
};

// The figures of the records written back.
struct RecordFigures {
  int foreignSignals = 0;  // doors ended by a signal the soak did not send
  int checked = 0;
  int superseded = 0;  // the node had a new call before the record was read
  int wrong = 0;       // torn, or a byte changed outside its rule
};

class SoakHost {
 public:
  // Starts telvik-host with nodes nodes on a fresh copy of the sample board.
  SoakHost(int index, int nodes);
  ~SoakHost();
  SoakHost(const SoakHost&) = delete;
  SoakHost& operator=(const SoakHost&) = delete;

  // The port it listens on, once its log said so; -1 when it did not start.
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  int index() const { return index_; }

  // Where a caller is: its node, the node's call that is the caller's, and the runs the node
  // had before it.
  struct Seat {
    int node = 0;
    int session = 0;
    size_t runsBefore = 0;
  };
  // The seat of the caller from localPort, once the log has said; false when it did not within
  // timeoutMs.
  bool SeatOf(int localPort, int timeoutMs, Seat* seat);
  // Run number run of the node (0-based over the whole soak), once it has started in the
  // caller's call; false when it did not within timeoutMs, or the call has ended without it.
  bool WaitStarted(const Seat& seat, size_t run, int timeoutMs, DoorRun* out);
  // The same run, once it has ended.
  bool WaitEnded(const Seat& seat, size_t run, int timeoutMs, DoorRun* out);
  // The node's latest lines in the log, each after the time it came (milliseconds of the steady
  // clock, the last five digits), for a word on what went wrong.
  std::string Recent(int node);
  // Doors running now.
  std::vector<pid_t> RunningDoors();
  // Runs that started and never ended.
  int Unended();
  int Runs();

  // Asks the host to end (SIGTERM) and waits for it; SIGKILL after graceMs.
  void End(int graceMs);
  RecordFigures records();
  const std::string& board() const { return board_; }

 private:
  struct Node {
    std::vector<DoorRun> runs;
    std::string name;
    std::vector<std::string> recent;
    int session = 0;   // counts the node's calls
    bool free = true;  // the latest call has ended
  };
  void ReadLog();
  void Line(const std::string& text);
  void CheckRecords(int node, const DoorRun& run);

  int index_;
  int nodes_;
  std::string board_;
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = -1;
  std::vector<NodeTemplates> templates_;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::atomic<bool> ending_ = false;  // the host's own end sends its doors SIGHUP
  bool logEnded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Node> node_;       // by node - 1
  std::map<int, Seat> callers_;  // by the caller's port
  RecordFigures records_;
};

// The signals the soak sends to doors, so that a door ended by one nobody here sent (another
// program on the machine signalling a process id that a door now has) is told apart.
void NoteSignalSent(pid_t pid, int sig);
bool SignalWasSent(pid_t pid, int sig, int64_t fromMs);

// Resident memory of a process in KiB, or -1.
long RssKib(pid_t pid);
