/*
 * Turns run-time error codes into words and reports them in two ways. A code gets its heading from
 * the range it falls in and its description from an exact match, and ReportErrorCode joins the two
 * into one line. ShowRunTimeErrorScreen sets that line between two rules, writes through the door
 * output and returns to its caller. ErrorExit writes to the DOS console output instead and ends
 * the program.
 */
#include "core/error_report.h"

#include "console/text_format.h"
#include "core/program_path.h"
#include "core/version.h"
#include "output/door_output.h"
#include "platform/dos/dos_console.h"
#include "platform/runtime/runtime.h"
#include "platform/text/control_chars.h"

namespace {

struct CodeText {
  uint8_t code;
  const char* text;
};

// Searched from the top for an exact match, so the order does not matter but a repeated code would
// never reach its second text. A code may have a category and no entry here: 99 is a DOS ERROR
// with the fallback text.
constexpr CodeText ErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error, read past eof on Typed File"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow (Not enough memory to run)"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

struct CodeRange {
  uint8_t first;
  uint8_t last;
  const char* category;
};

// Both ends are inclusive and the ranges do not overlap. 0 and 250 to 255 lie outside them all and
// get the fallback.
constexpr CodeRange Categories[] = {
    {1, 99, "DOS ERROR"},
    {100, 149, "I/O ERROR"},
    {150, 199, "CRITICAL ERROR"},
    {200, 249, "FATAL ERROR"},
};

constexpr uint8_t BoxHorizontal = 196;
// The title between the two upper pieces is 21 characters long, and 7 + 21 + 37 = 65, the length
// of the lower rule. Changing the title or one length means adjusting the others to keep the edges
// level.
constexpr int RuleBeforeTitle = 7;
constexpr int RuleAfterTitle = 37;
constexpr int RuleBelow = 65;

// The length must stay within the 255 characters a Str255 holds; the longest rule used is 65.
Str255 Rule(int length) {
  Str255 s;
  for (int i = 0; i < length; ++i) s += BoxHorizontal;
  return s;
}

// The text is passed as a C string, so a zero byte in it would end the output early.
void Write(const Str255& s) { DosConsoleWrite(s.ToStdString().c_str()); }

}  // namespace

Str255 ErrorCategory(uint8_t code) {
  for (const CodeRange& r : Categories)
    if (code >= r.first && code <= r.last) return r.category;
  return "UNKNOWN ERROR";
}

Str255 ErrorText(uint8_t code) {
  for (const CodeText& t : ErrorTexts)
    if (t.code == code) return t.text;
  return "Unkown.";
}

// Code 3 gives "  DOS ERROR: Path not found".
void ReportErrorCode(uint8_t code) {
  DoorWriteLn(Str255("  ") + ErrorCategory(code) + ": " + ErrorText(code));
}

// Only reports: it neither clears the screen nor ends the program. DoorExitHandler sets the
// colours and clears the screen before the call, and resets the pending error after it.
void ShowRunTimeErrorScreen(uint8_t code) {
  Str255 path = ProgramPath();
  DoorNewLine();
  DoorWriteLn(Str255("  ") + KitName + " has intercepted a run-time error!");
  DoorNewLine();
  DoorWriteLn("  Exception: Your computer has attempted to execute an invalid");
  DoorWriteLn("  instruction due to an error in one of your programs,");
  DoorWriteLn(Str255("  namely: ") + path);
  DoorNewLine();
  DoorWriteLn(Str255("  This is NOT a ") + KitName + " error, but " + KitName +
              " is reporting the error so");
  DoorWriteLn("  you will know what program caused the error and so you can take");
  DoorWriteLn("  appropriate steps to prevent this same error from occuring again.");
  DoorNewLine();
  DoorWriteLn("  Please write down the information below and contact the publisher");
  DoorWriteLn(Str255("  of ") + path + " so they may correct the problem. ");
  DoorWriteLn("  It might also be a good idea to write down WHEN this error occures,");
  DoorWriteLn("  it may be valuable information for the programmer.");
  DoorNewLine();
  DoorWriteLn(Str255("  ") + Rule(RuleBeforeTitle) + "[ ERROR INFORMATION ]" +
              Rule(RuleAfterTitle));
  ReportErrorCode(code);
  DoorWriteLn(Str255("  ") + Rule(RuleBelow));
  DoorNewLine();
}

void ErrorExit(uint8_t code, const Str255& message) {
  // The line break and the beep take 3 of the 255 characters, which leaves 252 for the message.
  Str255 line("\r\n");
  line += message;
  line += Bel;
  Write(line);
  Write("\r\n");
  Write(Str255("Error code: ") + IntToStr(code, 0) + "\r\n");
  // Does not return, as the [[noreturn]] declaration requires; the code just printed is also the
  // program's exit code.
  Halt(code);
}
