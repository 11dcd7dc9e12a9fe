// telvik-sz: sends files by ZMODEM with the kit's sender, over a host line or over standard
// input and output (so a receiver can sit on two pipes). The transfer window shows on the
// terminal of standard error when that is not the line itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/fossil_layer.h"
#include "comm/port_api.h"
#include "comm/port_errors.h"
#include "comm/port_registry.h"
#include "comm/uart_hardware.h"
#include "comm/uart_layer.h"
#include "core/call_state.h"
#include "platform/boot.h"
#include "platform/hardware/board.h"
#include "platform/host/serial_line.h"
#include "platform/machine/machine.h"
#include "platform/runtime/crt.h"
#include "platform/runtime/runtime.h"
#include "support/port_error.h"
#include "transfer/proto_errors.h"
#include "transfer/protocol_data.h"
#include "transfer/send_file.h"
#include "transfer/transfer_window.h"
#include "transfer/zmodem.h"

extern char** environ;

namespace {

constexpr int ExitUsage = 2;
constexpr uint16_t ReceiveRing = 8192;
constexpr uint16_t TransmitRing = 32768;
constexpr uint8_t FifoTrigger = 8;
// What is still queued at the end (the last "OO") gets this long to leave.
constexpr uint16_t FinalDrainTicks = 91;

constexpr int32_t DefaultBitRate = 115200;
// A pty or listening line has nobody on it until the receiver opens or connects.
constexpr int CallerWaitMs = 60000;
constexpr int CallerPollMs = 10;

struct Options {
  std::string line = "stdio";
  bool fossil = false;
  int32_t bitRate = DefaultBitRate;
  std::vector<std::string> masks;
};

Options options;
size_t nextMask = 0;
bool maskMissed = false;

constexpr const char* UsageLine =
    "usage: telvik-sz [--line LINE] [--fossil] [--baud N] FILE|MASK...\n";
constexpr const char* HelpText =
    "Sends the files named (DOS wildcards allowed) by ZMODEM with the kit's own sender.\n"
    "  --line    the line as TELVIK_COMn gives it: fd:N, tcp:HOST:PORT, listen:HOST:PORT,\n"
    "            pty, tty:DEVICE, stdio, with ,telnet and ,baud (default: standard input\n"
    "            and output)\n"
    "  --fossil  through the FOSSIL driver instead of the UART\n"
    "  --baud    the port's bit rate, 8N1 (default 115200); a line with ,baud is paced\n"
    "            at it\n"
    "  -h, --help  this text\n"
    "Esc on the terminal aborts. Exit code 0 when every file was sent or skipped by the\n"
    "receiver, 2 for a usage error or a line that does not open, else the low byte of the\n"
    "transfer's error code (178: nothing matched).\n";

int Usage(const std::string& error) {
  std::fprintf(stderr, "telvik-sz: %s\n%s", error.c_str(), UsageLine);
  return ExitUsage;
}

// Host paths to DOS form: the kit's path helpers split at '\'.
std::string DosForm(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Every mask in turn through the protocol's own search; a mask that matches nothing is noted
// and the batch goes on.
bool NextFileOfAllMasks(FarPtr protocol, Str79& name) {
  ProtocolData& d = ProtoData(protocol);
  for (;;) {
    if (ProtoNextFile(protocol, name)) return true;
    uint16_t e = GetLastPortError();
    // CheckMasks said which ones before the transfer.
    if (e == ProtoErrNoFiles || e == ProtoErrNoDirectory) maskMissed = true;
    if (nextMask >= options.masks.size()) {
      SetLastPortError(PortErrNone);
      return false;
    }
    ProtoSetFileMask(protocol, Str255(DosForm(options.masks[nextMask++])));
    d.firstSearch = true;
  }
}

bool EscapeOrHangUp() { return EscapePressed() || !PortCarrierDetect(Call.port); }

FarPtr OpenLine() {
  InitPortRegistry();
  if (options.fossil) {
    InstallFossilLayer();
  } else {
    UartLayerStartup();
    uint16_t base = ComBaseTable[0];
    DetectUartType(base, false);
    if (!UartFifoEnabled(base)) SetUartFifo(base, true, FifoTrigger);
  }
  FarPtr port;
  PortOpen(port, 0, ReceiveRing, TransmitRing);
  if (GetLastPortError() != 0) return FarPtr();
  // A FOSSIL driver knows rates up to 38400 only; it keeps its own then.
  PortSetLine(port, options.bitRate, 0, 8, 1);
  if (GetLastPortError() != 0 && !options.fossil) return FarPtr();
  if (GetLastPortError() != 0 && ComUart(0) && ComUart(0)->paced())
    std::fprintf(stderr,
                 "telvik-sz: --baud %d: the FOSSIL driver has no such rate (300 to 38400); the "
                 "line is paced at the driver's own\n",
                 int(options.bitRate));
  PortSetDTR(port, true);
  PortSetRTS(port, true);
  if (PortHasOptions(port, OptDropOnClose)) PortClearOptions(port, OptDropOnClose);
  return port;
}

// Masks that match nothing are said before anybody is waited for; none matching ends it here.
void CheckMasks() {
  bool any = false;
  for (const std::string& mask : options.masks) {
    if (ProtoMaskMatches(Str255(DosForm(mask)))) {
      any = true;
    } else {
      std::fprintf(stderr, "telvik-sz: no file matches %s\n", mask.c_str());
    }
  }
  if (!any) Halt(ProtoErrNoFiles & 0xFF);
}

// The line behind COM1, named as the user gave it.
void ConnectLine() {
  std::string error, note;
  if (!ConnectComLine(0, options.line, BoardModel().ps2, &error, &note)) {
    std::fprintf(stderr, "telvik-sz: --line %s: %s\n", options.line.c_str(), error.c_str());
    Halt(ExitUsage);
  }
  if (!note.empty())
    std::fprintf(stderr, "telvik-sz: --line %s: %s\n", options.line.c_str(), note.c_str());
}

void SendMain() {
  CheckMasks();
  ConnectLine();
  FarPtr port = OpenLine();
  if (port.IsNil()) {
    std::fprintf(stderr, "telvik-sz: --line %s: the port does not open (%u)\n",
                 options.line.c_str(), GetLastPortError());
    Halt(GetLastPortError() & 0xFF);
  }
  Call.port = port;
  Call.localMode = false;
  for (int waited = 0; !PortCarrierDetect(port); waited += CallerPollMs) {
    if (waited >= CallerWaitMs || EscapePressed()) {
      std::fprintf(stderr, "telvik-sz: --line %s: no receiver came in a minute\n",
                   options.line.c_str());
      Halt(ZmErrNoReceiver & 0xFF);
    }
    Delay(CallerPollMs);
  }
  FarPtr transfer;
  ZmodemInit(transfer, port);
  if (GetLastPortError() != 0) Halt(GetLastPortError() & 0xFF);
  TransferWindowTitle = "DownLoading";
  PortSetAbortFunc(port, EscapeOrHangUp);
  ProtoSetStatusProc(transfer, TransferStatus);
  ProtoSetFileMask(transfer, Str255(DosForm(options.masks[0])));
  nextMask = 1;
  ProtoData(transfer).nextFile = NextFileOfAllMasks;
  ZmodemTransmit(transfer);
  uint16_t outcome = GetLastPortError();
  ZmodemDone(transfer);
  PortSetAbortFunc(port, nullptr);
  if (outcome == 0 && maskMissed) outcome = ProtoErrNoFiles;
  PortDrainOutput(port, FinalDrainTicks);
  PortClose(port);
  Call.port = FarPtr();
  Halt(outcome & 0xFF);
}

bool SameDevice(int a, int b) {
  struct stat sa, sb;
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_rdev == sb.st_rdev;
}

// The window's terminal: standard error's, unless standard error is the line.
std::string ConsoleFor(const Options& o) {
  if (!isatty(STDERR_FILENO)) return "none";
  bool lineIsStdio = o.line.rfind("stdio", 0) == 0;
  if (lineIsStdio &&
      (SameDevice(STDERR_FILENO, STDOUT_FILENO) || SameDevice(STDERR_FILENO, STDIN_FILENO)))
    return "none";
  const char* name = ttyname(STDERR_FILENO);
  return name ? name : "none";
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(UsageLine, stdout);
      std::fputs(HelpText, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else if (a == "--line" || a == "--baud") {
      if (i + 1 >= argc) return Usage(a + " needs a value");
      std::string v = argv[++i];
      if (a == "--line") {
        options.line = v;
        continue;
      }
      char* end = nullptr;
      long rate = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || rate <= 0 || rate > INT32_MAX)
        return Usage("--baud takes a bit rate, not " + v);
      options.bitRate = static_cast<int32_t>(rate);
    } else if (a == "--fossil") {
      options.fossil = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else {
      options.masks.push_back(a);
    }
  }
  if (options.masks.empty()) return Usage("no FILE or MASK given");
  LineSetting setting;
  std::string error;
  if (!ParseLineSetting(options.line, setting, &error))
    return Usage("--line " + options.line + ": " + error);
  // The line is connected as --line names it, whatever the environment says.
  for (int n = 1; n <= 8; ++n) unsetenv(("TELVIK_COM" + std::to_string(n)).c_str());
  if (!std::getenv("TELVIK_CONSOLE")) setenv("TELVIK_CONSOLE", ConsoleFor(options).c_str(), 1);
  char* args[] = {argv[0], nullptr};
  return RunDosProgram(1, args, environ, SendMain);
}
