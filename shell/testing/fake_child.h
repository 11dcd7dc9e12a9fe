// Stands in for the child of an EXEC while a test runs one: it sees what the child was given,
// poisons every free paragraph of conventional memory (so nothing of the swapped-out door can
// be read while it "runs"), and ends as the test says. Other DOS functions go through.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FakeChild {
  // What the child does.
  uint8_t exitCode = 0;
  uint16_t refuseWith = 0;       // EXEC fails with this DOS error instead
  bool stayResident = false;     // keeps a block of memory when it ends
  std::function<void()> while_;  // runs while the child does
  // What it was given.
  int runs = 0;
  std::string program;
  std::string tail;  // the command tail's text
  uint16_t environmentSegment = 0;
  std::vector<std::string> environment;
  uint16_t doorParas = 0;  // the door's own block while the child runs
  uint32_t poisonedParas = 0;
  uint32_t largestFree = 0;
};

constexpr uint8_t PoisonByte = 0xDB;
constexpr uint16_t FakeChildPsp = 0x7777;

// Installs itself on INT 21h for its lifetime.
class FakeExec {
 public:
  explicit FakeExec(FakeChild& child);
  ~FakeExec();
  FakeExec(const FakeExec&) = delete;
  FakeExec& operator=(const FakeExec&) = delete;
};

// Fills every free block of the arena with PoisonByte; returns the paragraphs poisoned.
uint32_t PoisonFreeMemory();
