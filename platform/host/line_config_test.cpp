/*
 * Checks COM line settings first as text, then through a boot. The text cases call
 * ParseLineSetting directly, while the boot cases pass settings to Reboot as TELVIK_COMn variables
 * and look at stderr, the UART's ports and the COM wiring. Capturing has to start before Reboot,
 * since the messages appear while it runs.
 */
#include <gtest/gtest.h>

#include "platform/hardware/board.h"
#include "platform/host/serial_line.h"
#include "platform/machine/io_ports.h"
#include "platform/testing/machine_fixture.h"

namespace {

TEST(LineSpecTest, ParsesKindsAndOptions) {
  struct Case {
    const char* text;
    bool ok;
    const char* kind;
    const char* target;
    bool telnet, paced;
    int base, irq;
  };
  // A base or irq of -1 means that the setting did not give one. irq=16 is the first number past
  // the limit.
  for (Case c : {
           Case{"pty", true, "pty", "", false, false, -1, -1},
           Case{"fd:3,telnet", true, "fd", "3", true, false, -1, -1},
           Case{"tcp:127.0.0.1:23,baud,telnet", true, "tcp", "127.0.0.1:23", true, true, -1, -1},
           Case{"listen:[::1]:2323", true, "listen", "[::1]:2323", false, false, -1, -1},
           Case{"tty:/dev/ttyS0,base=3e8,irq=5", true, "tty", "/dev/ttyS0", false, false, 0x3E8, 5},
           Case{"stdio,uart=16450", true, "stdio", "", false, false, -1, -1},
           Case{"fd:x", false, "", "", false, false, -1, -1},
           Case{"fd", false, "", "", false, false, -1, -1},
           Case{"pty:5", false, "", "", false, false, -1, -1},
           Case{"modem", false, "", "", false, false, -1, -1},
           Case{"pty,fast", false, "", "", false, false, -1, -1},
           Case{"pty,irq=16", false, "", "", false, false, -1, -1},
       }) {
    SCOPED_TRACE(c.text);
    LineSetting setting;
    std::string error;
    ASSERT_EQ(ParseLineSetting(c.text, setting, &error), c.ok) << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
      // A refused setting's fields are not compared; the blanks in those rows are only fillers.
      continue;
    }
    EXPECT_EQ(setting.kind, c.kind);
    EXPECT_EQ(setting.target, c.target);
    EXPECT_EQ(setting.telnet, c.telnet);
    EXPECT_EQ(setting.paced, c.paced);
    EXPECT_EQ(setting.base, c.base);
    EXPECT_EQ(setting.irq, c.irq);
  }
}

class LineBootTest : public MachineTest {};

TEST_F(LineBootTest, BadSettingIsReportedAndThePortHasNoCarrier) {
  testing::internal::CaptureStderr();
  // The two settings fail at different stages: fd:987 parses but cannot be opened, while the
  // unknown option already stops the parser.
  Reboot({}, {"TELVIK_COM1=fd:987", "TELVIK_COM2=pty,bogus"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("TELVIK_COM1=fd:987: fd:987 is not open"), std::string::npos) << err;
  EXPECT_NE(err.find("TELVIK_COM2=pty,bogus: unknown option \"bogus\""), std::string::npos) << err;
  for (uint16_t base : {0x3F8, 0x2F8}) {
    // The transmitter still reports empty, so a program polling it before sending is not held up
    // by the missing line.
    EXPECT_EQ(PortIn(base + UartLsr), LsrThrEmpty | LsrTxEmpty);
    EXPECT_EQ(PortIn(base + UartMsr) & MsrDcd, 0);
  }
}

TEST_F(LineBootTest, SettingPlacesTheUartAndNamesThePty) {
  testing::internal::CaptureStderr();
  Reboot({}, {"TELVIK_COM5=pty,base=2a0,irq=10,uart=8250b"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("TELVIK_COM5: pty /dev/"), std::string::npos) << err;
  // The index counts from 0, so 4 is COM5.
  EXPECT_EQ(ComWiringOf(4).base, 0x2A0);
  EXPECT_EQ(ComWiringOf(4).irq, 10);
  // Stops here if there is no UART, as the next line dereferences it.
  ASSERT_TRUE(ComUart(4));
  EXPECT_EQ(ComUart(4)->variant(), UartVariant::Uart8250B);
  EXPECT_EQ(PortIn(0x2A0 + UartLsr), LsrThrEmpty | LsrTxEmpty);
  EXPECT_EQ(ComLineNote(4).rfind("pty /dev/", 0), 0u);
}

}  // namespace
