// The records telvik-host writes for a caller: the node's door information and configuration,
// made from the home directory's templates, and the figures the door writes back.
#pragma once

#include <string>
#include <vector>

// One node's templates: the whole files' bytes (the first record is the one a door reads).
struct NodeTemplates {
  std::string doorInfo;
  std::string config;
  std::string doorInfoFrom;  // the files they came from, for the log
  std::string configFrom;
};

// Reads the templates of nodes 1..nodes once, at start. For each node and each file the text
// templates (ZVXDOOR.DA<n>.txt, as telvik-hostfile dump writes them) of the node, of node 1 and
// of node 0 are tried first, then the binary files in the same order. False with a message when
// a file is missing, unreadable, or too short for its record.
bool LoadTemplates(const std::string& home, int nodes, std::vector<NodeTemplates>* templates,
                   std::string* error);
// The templates of one node, tried in the same order.
bool LoadNodeTemplates(const std::string& home, int node, NodeTemplates* t, std::string* error);

// The caller's door information: the template with the node number, the caller's name (when
// one was given), a COM port of 1 where the template has none, and no local login.
std::string MakeDoorInfo(const NodeTemplates& t, int node, const std::string& callerName);

// Writes ZVXDOOR.DA<node> and ZAVRIX.CF<node> into home, each through a temporary file.
bool WriteNodeRecords(const std::string& home, int node, const std::string& doorInfo,
                      const std::string& config, std::string* error);

// Fields of a door information or configuration image.
std::string UserNameOf(const std::string& doorInfo);
int ComPortOf(const std::string& doorInfo);
std::string BoardNameOf(const std::string& config);

// What a door wrote back into ZVXDOOR.DA<node>.
struct WrittenBack {
  int minutesLeft = 0;
  int securityLevel = 0;
  bool vip = false;
  bool kill = false;
};
bool ReadWrittenBack(const std::string& home, int node, WrittenBack* back, std::string* error);
