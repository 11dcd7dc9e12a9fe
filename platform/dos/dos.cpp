#include "platform/dos/dos.h"

#include "platform/dos/dos_exec.h"
#include "platform/machine/clock.h"

namespace {

NativeRoutine functions[256];
uint16_t currentPsp = 0;

void Int21(Registers& r) {
  if (NativeRoutine f = functions[r.ah()]) {
    f(r);
    return;
  }
  r.Fail(DosInvalidFunction);
}

void GetVersion(Registers& r) {
  r.ax = DosMajorVersion | (DosMinorVersion << 8);
  r.bx = 0;
  r.cx = 0;
}

void GetDate(Registers& r) {
  DateTime t = LocalNow();
  r.cx = t.year;
  r.SetDh(t.month);
  r.SetDl(t.day);
  r.SetAl(t.dayOfWeek);
}

void SetDate(Registers& r) {
  DateTime t = LocalNow();
  int year = r.cx, month = r.dh(), day = r.dl();
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap)) {
    r.SetAl(0xFF);
    return;
  }
  t.year = year;
  t.month = month;
  t.day = day;
  SetLocalDateTime(t);
  r.SetAl(0);
}

void GetTime(Registers& r) {
  DateTime t = LocalNow();
  r.SetCh(t.hour);
  r.SetCl(t.minute);
  r.SetDh(t.second);
  r.SetDl(t.hundredths);
}

void SetTime(Registers& r) {
  if (r.ch() > 23 || r.cl() > 59 || r.dh() > 59 || r.dl() > 99) {
    r.SetAl(0xFF);
    return;
  }
  DateTime t = LocalNow();
  t.hour = r.ch();
  t.minute = r.cl();
  t.second = r.dh();
  t.hundredths = r.dl();
  SetLocalDateTime(t);
  r.SetAl(0);
}

void SetVector(Registers& r) { SetIntVec(r.al(), FarPtr(r.ds, r.dx)); }

void GetVector(Registers& r) {
  FarPtr v = GetIntVec(r.al());
  r.es = v.segment;
  r.bx = v.offset;
}

void GetPsp(Registers& r) { r.bx = currentPsp; }
void SetPsp(Registers& r) { currentPsp = r.bx; }

}  // namespace

void SetDosFunction(uint8_t ah, NativeRoutine routine) { functions[ah] = routine; }

uint16_t CurrentPsp() { return currentPsp; }
void SetCurrentPsp(uint16_t psp) { currentPsp = psp; }

void BootDos(const MachineConfig&) {
  for (auto& f : functions) f = nullptr;
  currentPsp = 0;
  SetIntVec(0x21, Int21);
  SetDosFunction(0x25, SetVector);
  SetDosFunction(0x2A, GetDate);
  SetDosFunction(0x2B, SetDate);
  SetDosFunction(0x2C, GetTime);
  SetDosFunction(0x2D, SetTime);
  SetDosFunction(0x30, GetVersion);
  SetDosFunction(0x35, GetVector);
  SetDosFunction(0x50, SetPsp);
  SetDosFunction(0x51, GetPsp);
  SetDosFunction(0x62, GetPsp);
  InstallDosExecFunctions();
}
