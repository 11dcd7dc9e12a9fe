/*
 * Settles whether a call is local or remote from the command line and two host records.
 * DoorStartup hooks the exit handler, then ProcessCommandLine runs a first switch pass that fixes
 * the node, loads the records whose file names carry that node, and runs a second pass over what
 * loading stored. The results stay in the shared Call state, which DoorStartup reads to force a
 * local call or open the port. Help and bad arguments print and halt, while missing records are
 * told on standard error and the door goes on.
 */
#include "core/startup.h"

#include <string>

#include "console/ansi_color.h"
#include "console/text_format.h"
#include "core/call_state.h"
#include "core/command_line.h"
#include "core/error_report.h"
#include "core/exit_handler.h"
#include "core/host_files.h"
#include "core/host_records.h"
#include "core/port_setup.h"
#include "core/version.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/drives.h"
#include "platform/hardware/video.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "support/env.h"

namespace {

constexpr uint8_t BoxHorizontal = 196;
constexpr int BannerRuleLength = 25;
constexpr uint8_t MonoBarBackColor = 15;
constexpr uint8_t MonoBarTextColor = 0;
constexpr uint8_t MonoBarHighlightColor = 0;

void Write(const Str255& s) {
  std::string text = s.ToStdString();
  DosConsoleWrite(text.c_str());
}
void WriteLn(const Str255& s = Str255()) {
  Write(s);
  DosConsoleWrite("\r\n");
}

// Str255 counts characters from 1, so arg[1] is the dash or slash and arg[2] the letter. The
// length test turns away a lone "-", so both passes can read arg[2].
bool IsSwitch(const Str255& arg) { return arg.Length() >= 2 && (arg[1] == '/' || arg[1] == '-'); }

// Each pass acts on its own letters and passes over the others.
void FirstPassSwitch(const Str255& arg) {
  // The word every other program takes for its help: the second character alone (a dash) is
  // no switch letter.
  if (arg == "--help") ShowSwitchHelp();
  switch (UpCase(arg[2])) {
    case '?':
      ShowSwitchHelp();
    case 'D':
      DirectVideo = false;
      break;
    case 'N':
      SetNodeFromSwitch(arg);
      break;
    case 'Q':
      Call.quietMode = true;
      break;
  }
}

// Runs once the records are loaded, so these switches have the last word over the values loading
// put into Call.
void SecondPassSwitch(const Str255& arg) {
  switch (UpCase(arg[2])) {
    case 'A':
      Call.ansiEnabled = false;
      break;
    case 'C':
      Call.carrierCheck = false;
      break;
    case 'L':
      Call.localMode = true;
      break;
    case 'T':
      Call.timeLimitEnforced = false;
      break;
  }
}

void SwitchPass(void (*act)(const Str255&)) {
  for (int i = Call.firstSwitchArgument; i <= ParamCount(); ++i) {
    Str255 arg = ParamStr(i);
    // The first pass meets a bad argument before a record is read. The arguments ahead of it have
    // already taken effect, so an earlier help switch wins.
    if (!IsSwitch(arg)) CommandLineError(Str255(), ErrorBadArgument);
    act(arg);
  }
}

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A home directory that cannot be reached leaves the door running blank, so the host is told on
// standard error; true when it was.
bool ReportUnreachableHome(const Str255& home) {
  if (home.Empty()) return false;
  // Stands when the path is too long to ask DOS about, so such a home is reported as error 3.
  uint16_t e = DosPathNotFound;
  uint16_t attributes = 0;
  Str255 path = home;
  path += "ZVXDOOR.DA";
  path += IntToStr(Call.node, 0);
  // A path cut to fit would name another file.
  if (path.Length() <= Str79::kCapacity) {
    e = DosGetAttributes(path.ToStdString(), &attributes);
    // Any other answer, a missing file included, shows that the directory was reached, and the
    // caller reports each record instead.
    if (e != DosPathNotFound && e != DosInvalidDrive) return false;
  }
  Str255 text(KitName);
  text += ": the home directory in ZAVRIX (";
  text += EnvGet("ZAVRIX");
  text += ") cannot be reached: error ";
  text += IntToStr(e, 0);
  text += " (";
  text += ErrorText(static_cast<uint8_t>(e));
  text += ")";
  DosErrorWrite(text.ToStdString() + "\r\n");
  return true;
}

// A record the door runs without leaves an empty screen and an exit code of 0: the host must
// learn which file it was and why.
void ReportRecordNotLoaded(const Str79& path, const RecordLoad& load, uint16_t recordSize,
                           const char* what) {
  std::string file = path.ToStdString();
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  std::string name = file.substr(file.find_last_of("\\:/") + 1);
  std::string dir = Call.homeDirectory.ToStdString();
  std::string hostDir = DosToHostPath(dir.empty() ? "." : dir);
  // The host knows its directories by their host names.
  std::string where = hostDir.empty() ? dir : hostDir;
  if (dir.empty()) where = "the current directory (" + hostDir + ")";
  std::string text = KitName + std::string(": ") + name;
  switch (load.outcome) {
    case RecordLoadOutcome::NotFound:
      text += " not found in " + where;
      break;
    case RecordLoadOutcome::Refused:
      text += " in " + where + " cannot be opened: error " + std::to_string(load.error) + " (" +
              DosErrorText(load.error).ToStdString() + ")";
      break;
    case RecordLoadOutcome::Short:
      text += " in " + where + " is " + std::to_string(load.size) + " bytes, short of its " +
              std::to_string(recordSize) + "-byte record";
      break;
    // A loaded record says nothing, so the caller can pass both records when just one failed.
    default:
      return;
  }
  text += ": a local call without ";
  text += what;
  if (load.outcome == RecordLoadOutcome::Short)
    text += "; make it anew (telvik-hostfile make)";
  else if (load.outcome == RecordLoadOutcome::NotFound)
    text += dir.empty() ? "; ZAVRIX is not set: set it to the BBS's home"
                        : "; check ZAVRIX (the home) and -N (the node)";
  DosErrorWrite(text + "\r\n");
}

}  // namespace

// Takes "-N3" and "-N:3" as node 3. "-N12" has the length of the second form but no colon, and
// "-N" is too short, so both end in the error.
void SetNodeFromSwitch(const Str255& argument) {
  switch (argument.Length()) {
    case 3:
      // A letter in place of the digit means node 0.
      Call.node = IsDigit(argument[3]) ? argument[3] - '0' : 0;
      return;
    case 4:
      if (argument[3] == ':' && IsDigit(argument[4])) {
        Call.node = argument[4] - '0';
        return;
      }
      break;
  }
  CommandLineError(Str255(), ErrorNodeValue);
}

void ShowSwitchHelp() {
  Str255 title(" Valid command line switches for all doors written with ");
  title += KitName;
  title += " Version ";
  title += KitVersion;
  WriteLn();
  WriteLn(title);
  WriteLn();
  WriteLn(" -A  Force no ANSI color switch");
  WriteLn(" -C  Force no carrier checking switch");
  WriteLn(" -D  Force no direct screen writes switch");
  WriteLn(" -L  Force local mode switch");
  WriteLn(" -N  Node number switch");
  WriteLn(" -T  Time limit override switch");
  WriteLn(" -Q  Local quiet mode switch");
  WriteLn(" -?  This help screen switch");
  WriteLn();
  Str255 rule;
  // Two rules of 25 and the text between them fill 80 columns only while the kit's name and
  // version together keep ten characters.
  for (int i = 0; i < BannerRuleLength; ++i) rule += BoxHorizontal;
  Str255 banner(" ");
  banner += rule;
  banner += "[ ";
  banner += KitName;
  banner += " v";
  banner += KitVersion;
  banner += " BBS Door Kit ]";
  banner += rule;
  WriteLn(banner);
  Halt(0);
}

// The number doubles as the exit code. With a detail the fixed message moves to its own line;
// without one it ends the ERROR line.
void CommandLineError(const Str255& detail, int number) {
  Str255 heading(KitName);
  heading += " ";
  heading += KitVersion;
  heading += ": Abnormal termination.";
  WriteLn();
  WriteLn(heading);
  Write(Str255("ERROR #") + IntToStr(number, 0) + " ");
  if (!detail.Empty()) WriteLn(detail);
  switch (number) {
    case ErrorBadArgument:
      WriteLn("Unknown or incorrect argument on command line.");
      break;
    case ErrorNodeValue:
      WriteLn("Invalid or missing value in -N:x. \"x\" should be 0..9");
      break;
    case ErrorNodeValueFromOne:
      WriteLn("Invalid or missing value in -N:x. \"x\" should be 1..9");
      break;
  }
  WriteLn();
  WriteLn("Use /? or -? for help with command line switches...");
  WriteLn();
  Halt(number);
}

void ProcessCommandLine() {
  SwitchPass(FirstPassSwitch);
  Str255 home = EnvGet("ZAVRIX");
  // The emptiness test comes first because the last character is read by length. An empty home
  // stays empty, which leaves bare file names and so the current directory.
  if (!home.Empty() && home[home.Length()] != '\\') home += '\\';
  Call.homeDirectory = home;
  LoadDoorInfo();
  LoadHostConfig();
  // An unreachable home explains both failures in one line, so the reports per record are left out
  // then.
  if ((!Call.doorInfoLoaded || !Call.configLoaded) && !ReportUnreachableHome(home)) {
    ReportRecordNotLoaded(DoorInfoPath(), DoorInfoLoad(), DoorInfoSize, "the caller's record");
    ReportRecordNotLoaded(HostConfigPath(), HostConfigLoad(), HostConfigSize,
                          "the board's configuration");
  }
  // Without the caller's record there is no time limit to keep.
  if (!Call.doorInfoLoaded) Call.timeLimitEnforced = false;
  SwitchPass(SecondPassSwitch);
}

// Writes into the HostConfig image itself, at the offsets a loaded record would fill. The longest
// text, such as ESC[0;1;34m, takes 9 of the 10 characters.
void FillDefaultColorTexts() {
  struct DefaultColor {
    uint16_t offset;
    uint8_t color;
  };
  static constexpr DefaultColor kDefaults[] = {
      {OffsetPipeColor51, 7}, {OffsetPipeColor52, 9},     {OffsetPipeColor53, 15},
      {OffsetPipeColor54, 1}, {OffsetSysopChatColor, 14}, {OffsetUserChatColor, 11},
  };
  for (const DefaultColor& d : kDefaults)
    HostConfig.SetText<ColorTextCapacity>(d.offset, AnsiColorString(d.color) + "m");
}

void DoorStartup() {
  Call.previousExitHandler = ExitProc;
  // Installed before the command line is read, since help and argument errors halt from there. The
  // old handler is saved first, or it would be lost.
  ExitProc = DoorExitHandler;
  Call.savedTextAttribute = TextAttr;
  Call.savedVideoMode = PeekB(Linear(SegBiosData, BdaVideoMode));
  if (Call.savedVideoMode == VideoModeMono) Call.monochrome = true;
  ProcessCommandLine();
  if (Call.monochrome) {
    Call.barBackColor = MonoBarBackColor;
    Call.barTextColor = MonoBarTextColor;
    Call.barHighlightColor = MonoBarHighlightColor;
  }
  // Either record missing makes the call local, whatever the other one says, so SetUpPort is not
  // reached on half the facts.
  if (!Call.doorInfoLoaded || !Call.configLoaded) {
    Call.localMode = true;
    Call.carrierCheck = false;
  }
  if (Call.localMode)
    Call.carrierCheck = false;
  else
    SetUpPort();
  if (!Call.configLoaded) FillDefaultColorTexts();
}
