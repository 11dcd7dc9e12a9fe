/*
 * Runs small program bodies through RunCaptured and checks the exit code, the DOS output and which
 * exit handlers ran. Bodies and handlers are plain functions, so they share trace strings and kept
 * ExitProc values through globals. Each handler first puts its kept value back, which lets the
 * chain go on.
 */
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/machine/interrupts.h"
#include "platform/runtime/crt.h"
#include "platform/testing/machine_fixture.h"

namespace {

std::string trace;
ExitProcedure savedFirst, savedSecond;

void SecondHandler() {
  ExitProc = savedSecond;
  trace += "second ";
}

void FirstHandlerHalts() {
  ExitProc = savedFirst;
  trace += "first ";
  // Unwinds out of this handler, so the next line does not run; 7 replaces the 3 of the body's
  // Halt.
  Halt(7);
  trace += "never ";
}

// The last one installed runs first: ExitProc ends up at FirstHandlerHalts, whose kept value is
// SecondHandler.
void InstallBoth() {
  savedSecond = ExitProc;
  ExitProc = SecondHandler;
  savedFirst = ExitProc;
  ExitProc = FirstHandlerHalts;
}

class RuntimeTest : public MachineTest {};

TEST_F(RuntimeTest, HaltInAnExitHandlerEndsOnlyThatHandler) {
  trace.clear();
  std::string out;
  int code = RunCaptured(
      [] {
        InstallBoth();
        Halt(3);
      },
      &out);
  EXPECT_EQ(trace, "first second ");
  EXPECT_EQ(code, 7);
  EXPECT_EQ(out, "");
}

ExitProcedure savedClearing;
void ClearingHandler() {
  ExitProc = savedClearing;
  ErrorAddr = FarPtr();
  ExitCode = 0;
}

TEST_F(RuntimeTest, HandlerThatClearsTheErrorEndsWithZero) {
  std::string out;
  int code = RunCaptured(
      [] {
        savedClearing = ExitProc;
        ExitProc = ClearingHandler;
        RunError(2);
      },
      &out);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out, "");
}

TEST_F(RuntimeTest, PendingErrorIsReportedWithItsCode) {
  std::string out;
  int code = RunCaptured([] { RunError(2); }, &out);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(out, "Runtime error 2 at 0000:0010.\r\n");
}

TEST_F(RuntimeTest, TheReportStartsALineOfItsOwn) {
  std::string out;
  int code = RunCaptured(
      [] {
        const uint8_t text[] = {'b', 'y', 'e'};
        // Does not pass through the captured DOS output, yet moves the cursor off column 0, so the
        // report begins with a line break.
        CrtWrite(text, 3);
        RunError(101);
      },
      &out);
  EXPECT_EQ(code, 101);
  EXPECT_EQ(out, "\r\nRuntime error 101 at 0000:0010.\r\n");
}

TEST_F(RuntimeTest, NormalEndIsCodeZero) {
  EXPECT_EQ(RunCaptured([] {}, nullptr), 0);
}

TEST_F(RuntimeTest, IoResultKeepsTheFirstFailureWhenCheckingIsOff) {
  SetIoChecking(false);
  IoFail(2);
  // The earlier code 2 is kept and 5 is dropped; IOResult then gives 2 once, then 0, and file
  // operations are no longer blocked.
  IoFail(5);
  EXPECT_TRUE(IoBlocked());
  EXPECT_EQ(IOResult(), 2);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_FALSE(IoBlocked());
  SetIoChecking(true);
  std::string out;
  EXPECT_EQ(RunCaptured([] { IoFail(103); }, &out), 103);
  EXPECT_EQ(out, "Runtime error 103 at 0000:0010.\r\n");
}

}  // namespace

namespace {

std::string endTrace;
ExitProcedure savedByEnd;

void TracingHandler() {
  ExitProc = savedByEnd;
  endTrace += "chain ";
}

// A door that cannot come back from the DOS shell ends with INT 21h AH=4Ch: its exit
// procedures (the host records' write-back among them) must not run on memory that is gone.
TEST_F(RuntimeTest, ProcessEndSkipsTheExitChain) {
  struct Case {
    void (*body)();
    const char* trace;
    int code;
  };
  const Case cases[] = {
      {[] {
         savedByEnd = ExitProc;
         ExitProc = TracingHandler;
         EndProcess(255);
       },
       "", 255},
      {[] {
         savedByEnd = ExitProc;
         ExitProc = TracingHandler;
         Registers r;
         // AH=4Ch ends the process and AL=09h is its exit code, so the line after MsDos is not
         // reached.
         r.ax = 0x4C09;
         MsDos(r);
         endTrace += "after ";
       },
       "", 9},
      {[] {
         savedByEnd = ExitProc;
         ExitProc = TracingHandler;
         Halt(3);
       },
       "chain ", 3},
  };
  for (const Case& c : cases) {
    endTrace.clear();
    std::string out;
    EXPECT_EQ(RunCaptured(c.body, &out), c.code);
    EXPECT_EQ(endTrace, c.trace);
    EXPECT_EQ(out, "") << "no run-time error report";
    // Cases that skip the chain leave TracingHandler in ExitProc; a next body that kept it as the
    // old value would make the handler reinstall itself without end.
    Reboot();
  }
}

}  // namespace
