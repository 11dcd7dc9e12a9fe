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
};

// The figures of the records written back.
struct RecordFigures {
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

  // The node a caller from localPort got and the number of runs the node had before it, once the
  // log has said; false when it did not within timeoutMs.
  bool NodeOf(int localPort, int timeoutMs, int* node, size_t* runsBefore);
  // Run number run of node (0-based over the whole soak), once it has started; false when it did
  // not within timeoutMs.
  bool WaitStarted(int node, size_t run, int timeoutMs, DoorRun* out);
  // The same run, once it has ended.
  bool WaitEnded(int node, size_t run, int timeoutMs, DoorRun* out);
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
  bool logEnded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Node> node_;                         // by node - 1
  std::map<int, std::pair<int, size_t>> callers_;  // caller's port: node, runs before
  RecordFigures records_;
};

// Resident memory of a process in KiB, or -1.
long RssKib(pid_t pid);
