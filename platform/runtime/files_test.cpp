#include "platform/runtime/files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos/dos_files.h"
#include "platform/runtime/runtime.h"
#include "platform/testing/machine_fixture.h"

namespace {

class FilesTest : public MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    Reboot({}, {"TELVIK_DRIVE_C=" + dir.path()});
    SetIoChecking(false);
  }
  ScratchDir dir;
};

struct Record {
  uint8_t bytes[4];
};

TEST_F(FilesTest, TypedRecordsRoundTrip) {
  File f;
  Assign(f, "C:\\REC.DAT");
  Rewrite(f, sizeof(Record));
  Record out[3] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}, {{9, 10, 11, 12}}};
  BlockWrite(f, out, 3);
  EXPECT_EQ(FileSize(f), 3);
  Seek(f, 1);
  Record in{};
  BlockRead(f, &in, 1);
  EXPECT_EQ(in.bytes[0], 5);
  EXPECT_EQ(FilePos(f), 2);
  EXPECT_FALSE(Eof(f));
  BlockRead(f, &in, 1);
  EXPECT_TRUE(Eof(f));
  Seek(f, 2);
  Truncate(f);
  EXPECT_EQ(FileSize(f), 2);
  Close(f);
  EXPECT_EQ(IOResult(), 0);
  EXPECT_EQ(dir.Read("REC.DAT"), std::string("\1\2\3\4\5\6\7\x8", 8));
}

TEST_F(FilesTest, RunTimeErrorCodes) {
  dir.Write("ONE.DAT", "abcd");
  File f;
  Record r{};
  struct Case {
    const char* what;
    void (*op)(File&, Record&);
    int code;
  } cases[] = {
      {"read past end",
       [](File& f, Record& r) {
         Reset(f, 4);
         BlockRead(f, &r, 1);
         BlockRead(f, &r, 1);
       },
       IoReadPastEnd},
      {"closed", [](File& f, Record& r) { BlockRead(f, &r, 1); }, IoNotOpen},
      {"missing",
       [](File& f, Record&) {
         Assign(f, "C:\\NONE.DAT");
         Reset(f, 4);
       },
       2},
      {"closed twice",
       [](File& f, Record&) {
         Reset(f, 4);
         Close(f);
         Close(f);
       },
       IoNotOpen},
  };
  for (const auto& c : cases) {
    Assign(f, "C:\\ONE.DAT");
    c.op(f, r);
    EXPECT_EQ(IOResult(), c.code) << c.what;
    if (f.mode != FileModeClosed) Close(f);
    IOResult();
  }
  // A read with a count takes what there is and is no error.
  Assign(f, "C:\\ONE.DAT");
  Reset(f, 3);
  uint8_t buf[6];
  uint16_t done = 9;
  BlockRead(f, buf, 2, &done);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(IOResult(), 0);
}

TEST_F(FilesTest, ResetUsesFileModeAndIsRefusedBySharing) {
  dir.Write("NODE.DAT", "x");
  uint16_t h = 0;
  ASSERT_EQ(DosOpen("C:\\NODE.DAT", 0x12, &h), 0);
  File f;
  Assign(f, "C:\\NODE.DAT");
  FileMode = 0x40;
  Reset(f, 1);
  EXPECT_EQ(IOResult(), 32);
  DosClose(h);
  Reset(f, 1);
  EXPECT_EQ(IOResult(), 0);
  Close(f);
}

TEST_F(FilesTest, CheckedFailureIsARunTimeError) {
  SetIoChecking(true);
  std::string out;
  int code = RunCaptured(
      [] {
        File f;
        Assign(f, "C:\\NOPE\\X.DAT");
        Reset(f, 1);
      },
      &out);
  EXPECT_EQ(code, 3);
  EXPECT_NE(out.find("Runtime error 3"), std::string::npos);
}

std::string fileSeenAtExit;
ExitProcedure exitBefore = nullptr;
void (*failingBody)() = nullptr;

void NoteRunErrorFile() {
  ExitProc = exitBefore;
  fileSeenAtExit = RunErrorFile();
}

void FailWithAnExitHandler() {
  exitBefore = ExitProc;
  ExitProc = NoteRunErrorFile;
  failingBody();
}

// The exit handlers learn which file a run-time error of a file operation was on.
TEST_F(FilesTest, ARunTimeErrorOfAFileOperationNamesTheFile) {
  const struct {
    void (*body)();
    int code;
    const char* file;
  } cases[] = {
      {[] {
         File f;
         Assign(f, "C:\\NOPE\\X.DAT");
         Reset(f, 1);
       },
       3, "C:\\NOPE\\X.DAT"},
      {[] {
         Text t;
         Assign(t, "MISSING.TXT");
         Reset(t);
       },
       2, "MISSING.TXT"},
      {[] { RunError(2); }, 2, ""},
  };
  for (const auto& c : cases) {
    SetIoChecking(true);
    failingBody = c.body;
    fileSeenAtExit = "(no exit handler ran)";
    EXPECT_EQ(RunCaptured(FailWithAnExitHandler, nullptr), c.code);
    EXPECT_EQ(fileSeenAtExit, c.file);
  }
}

TEST_F(FilesTest, TextLinesAndEnds) {
  dir.Write("T.TXT", "first\r\nsecond\nthird" + std::string(300, 'x') +
                         "\r\n\x1A"
                         "after");
  Text t;
  Assign(t, "C:\\T.TXT");
  Reset(t);
  EXPECT_EQ(ReadLn(t).ToStdString(), "first");
  EXPECT_FALSE(Eoln(t));
  EXPECT_EQ(ReadChar(t), 's');
  EXPECT_EQ(ReadLn(t).ToStdString(), "econd");
  Str255 long_line = ReadLn(t);
  EXPECT_EQ(long_line.Length(), 255);  // cut; the rest of the line is skipped
  EXPECT_TRUE(Eof(t));                 // Ctrl-Z ends the text
  EXPECT_EQ(ReadLn(t).Length(), 0);
  EXPECT_EQ(ReadChar(t), 0x1A);
  Write(t, "no");
  EXPECT_EQ(IOResult(), IoNotOpenForOutput);
  Close(t);
  ReadLn(t);
  EXPECT_EQ(IOResult(), IoNotOpen);
}

TEST_F(FilesTest, RewriteAndAppendBeforeTheEofMark) {
  Text t;
  Assign(t, "C:\\LOG.TXT");
  Rewrite(t);
  WriteLn(t, "one");
  EXPECT_TRUE(dir.Read("LOG.TXT").empty());  // buffered until the buffer fills or closes
  ReadLn(t);
  EXPECT_EQ(IOResult(), IoNotOpenForInput);
  Close(t);
  EXPECT_EQ(dir.Read("LOG.TXT"), "one\r\n");
  dir.Write("LOG.TXT", "one\r\n\x1A");
  Append(t);
  Write(t, "two");
  Close(t);
  EXPECT_EQ(dir.Read("LOG.TXT"), "one\r\ntwo");
  Text missing;
  Assign(missing, "C:\\NEW.TXT");
  Append(missing);
  EXPECT_EQ(IOResult(), 2);
  Text unassigned;
  Reset(unassigned);
  EXPECT_EQ(IOResult(), IoNotAssigned);
}

TEST_F(FilesTest, StandardOutputGoesToTheConsoleAtOnce) {
  std::string out;
  RunCaptured(
      [] {
        Write(Output(), "a");
        WriteLn(Output(), "b");
      },
      &out);
  EXPECT_EQ(out, "ab\r\n");
}

// A device of the program's own: output into a host string, input from one.
std::string deviceOut;
int CollectOutput(Text& t) {
  deviceOut.append(reinterpret_cast<char*>(t.bufPtr), t.bufPos);
  t.bufPos = 0;
  return 0;
}
int FeedInput(Text& t) {
  static const char kText[] = "from device\r\n";
  bool first = t.userData[0] == 0;
  t.userData[0] = 1;
  t.bufEnd = first ? sizeof kText - 1 : 0;
  std::memcpy(t.bufPtr, kText, t.bufEnd);
  t.bufPos = 0;
  return 0;
}
int CloseDevice(Text& t) {
  t.userData[1] = 1;
  return 0;
}
int OpenDevice(Text& t) {
  t.inOutFunc = t.mode == FileModeInput ? FeedInput : CollectOutput;
  t.flushFunc = t.mode == FileModeInput ? nullptr : CollectOutput;
  t.closeFunc = CloseDevice;
  if (t.mode == FileModeInOut) t.mode = FileModeOutput;
  return t.name[0] == 'X' ? 5 : 0;
}

TEST_F(FilesTest, TextDeviceFunctionsReplaceDos) {
  Text t;
  Assign(t, "");
  t.openFunc = OpenDevice;
  deviceOut.clear();
  Rewrite(t);
  WriteLn(t, "hello");
  EXPECT_EQ(deviceOut, "hello\r\n");
  Close(t);
  EXPECT_EQ(t.userData[1], 1);
  Reset(t);
  EXPECT_EQ(ReadLn(t).ToStdString(), "from device");
  EXPECT_TRUE(Eof(t));
  Close(t);
  Assign(t, "X");
  t.openFunc = OpenDevice;
  Reset(t);
  EXPECT_EQ(IOResult(), 5);
  EXPECT_EQ(t.mode, FileModeClosed);
}

}  // namespace
