/*
 * Boots the emulated DOS machine and checks what the boot leaves in memory: the PSP, the chain of
 * memory blocks, the environment block and the heap bounds. These tests start from CurrentPsp()
 * and follow the segments stored there. Others call the functions that build the strings and byte
 * blocks directly. Those about host paths create scratch directories and reboot before asking for
 * the DOS form, because the TELVIK_DRIVE_ entries decide which drive reaches a directory.
 */
#include "platform/dos/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "platform/dos/psp.h"
#include "platform/machine/interrupts.h"
#include "platform/machine/memory.h"
#include "platform/runtime/heap.h"
#include "platform/testing/machine_fixture.h"

using namespace std::string_literals;

namespace {

class ProcessTest : public MachineTest {};

// Copies into a string, where NULs count as ordinary characters; expected values with NULs
// therefore carry an explicit length or the s suffix.
std::string BytesAt(FarPtr p, size_t n) {
  std::string s(n, '\0');
  CopyFromMemory(s.data(), p, n);
  return s;
}

TEST_F(ProcessTest, PspAfterBoot) {
  Reboot({"-N1", "/L"}, {});
  uint16_t psp = CurrentPsp();
  ASSERT_NE(psp, 0);
  EXPECT_EQ(PeekB(Linear(psp, PspInt20)), 0xCD);
  EXPECT_EQ(PeekB(Linear(psp, PspInt20 + 1)), 0x20);
  EXPECT_EQ(PeekW(Linear(psp, PspMemoryTop)), SegTopOfConventional);
  EXPECT_EQ(PeekD(Linear(psp, PspCriticalVector)), GetIntVec(0x24).Packed());

  uint16_t parent = PeekW(Linear(psp, PspParent));
  EXPECT_EQ(PeekW(Linear(parent, PspParent)), parent) << "the primary shell is its own parent";

  std::string table = BytesAt(FarPtr(psp, PspHandleTable), kDefaultHandles);
  // Handles 0 to 2 map to system files 0 to 2; the other 17 of the 20 entries are FFh, unused.
  EXPECT_EQ(table, std::string("\x00\x01\x02", 3) + std::string(17, '\xFF'));
  EXPECT_EQ(PeekW(Linear(psp, PspHandleCount)), kDefaultHandles);
  EXPECT_EQ(FarPtr::FromPacked(PeekD(Linear(psp, PspHandleTablePtr))), FarPtr(psp, PspHandleTable));
  // The length byte counts the blanks: " -N1" is 4 and " /L" is 3, so 7. With that byte and the
  // CR, 9 bytes are compared.
  EXPECT_EQ(BytesAt(FarPtr(psp, PspCommandTail), 9), std::string("\x07 -N1 /L\r", 9));
}

TEST_F(ProcessTest, ChainAfterBoot) {
  uint16_t psp = CurrentPsp();
  uint16_t env = PeekW(Linear(psp, PspEnvironment));
  std::vector<McbInfo> chain;
  ASSERT_EQ(WalkArena(chain), 0);
  ASSERT_EQ(chain.size(), 3u);
  // A block's header sits one paragraph below it, so mcb + 1 is the block's segment. The first
  // block owns itself; the environment and program blocks both belong to the door's PSP.
  EXPECT_EQ(chain[0].mcb, FirstMcb());
  EXPECT_EQ(chain[0].owner, chain[0].mcb + 1);
  EXPECT_EQ(chain[1].mcb + 1, env);
  EXPECT_EQ(chain[1].owner, psp);
  EXPECT_EQ(chain[2].mcb + 1, psp);
  EXPECT_EQ(chain[2].owner, psp);
  EXPECT_EQ(chain[2].type, McbLast);
  EXPECT_EQ(chain[2].mcb + 1 + chain[2].sizeParas, SegTopOfConventional);
  EXPECT_EQ(BytesAt(FarPtr(psp - 1, McbName), 8), std::string("TEST\0\0\0\0", 8));

  EXPECT_EQ(HeapOrg(), FarPtr(psp + PspSize / 16 + kImageParas, 0));
  EXPECT_EQ(HeapEnd(), FarPtr(SegTopOfConventional, 0));
  EXPECT_EQ(HeapMemAvail(), uint32_t(SegTopOfConventional - HeapOrg().segment) * 16);

  // All conventional memory is the door's, as with a default-sized program.
  Registers r;
  // INT 21h AH=48h asks for BX paragraphs; on failure it sets carry and gives the largest free
  // block in BX. With even one paragraph refused, that is 0.
  r.ax = 0x4800;
  r.bx = 1;
  MsDos(r);
  EXPECT_TRUE(r.Carry());
  EXPECT_EQ(r.bx, 0);
}

TEST_F(ProcessTest, EnvironmentBlockBytes) {
  Reboot({}, {"ZAVRIX=C:\\BBS", "PATH=/usr/bin:/bin::/opt/Tools", "home=/root"});
  uint16_t env = PeekW(Linear(CurrentPsp(), PspEnvironment));
  // The empty PATH element between the two colons disappears, and the name home keeps its case.
  // After the last string come the NUL that ends the list and the word 1, low byte first.
  std::string expected =
      "ZAVRIX=C:\\BBS\0"
      "PATH=C:\\USR\\BIN;C:\\BIN;C:\\OPT\\TOOLS\0"
      "home=/root\0"
      "COMSPEC=C:\\COMMAND.COM\0"
      "\0\x01\0"
      "C:\\USR\\LOCAL\\BIN\\TEST.EXE\0"s;
  EXPECT_EQ(BytesAt(FarPtr(env, 0), expected.size()), expected);
  EXPECT_EQ(ProgramDosPath(), "C:\\USR\\LOCAL\\BIN\\TEST.EXE");
}

TEST_F(ProcessTest, HostComspecIsKept) {
  auto strings = DosEnvironmentStrings({"COMSPEC=D:\\4DOS.COM", "X=1"});
  EXPECT_EQ(strings, (std::vector<std::string>{"COMSPEC=D:\\4DOS.COM", "X=1"}));
}

TEST_F(ProcessTest, EnvironmentBlockStaysWithin32K) {
  // Each string takes 1003 bytes with its NUL and the block's ending takes 15, so at most 32 of
  // the 40 fit: 32 * 1003 + 15 = 32111, while 33 would need 33114.
  std::vector<std::string> strings(40, "V=" + std::string(1000, 'x'));
  auto block = EnvironmentBlock(strings, "C:\\DOOR.EXE");
  EXPECT_LE(block.size(), kEnvironmentMaxBytes);
  EXPECT_EQ(std::string(block.end() - 15, block.end()), std::string("\0\x01\0C:\\DOOR.EXE\0", 15));
  EXPECT_EQ(block[block.size() - 16], 0) << "the last string is whole";
}

TEST_F(ProcessTest, CommandTailIsCutTo126) {
  auto tail = CommandTail({std::string(200, 'a')});
  ASSERT_EQ(tail.size(), 128u);
  // The 126 include the leading blank, so 125 of the 200 letters remain. With the length byte and
  // CR the tail fills the 128 bytes from PSP:80h to the PSP's end.
  EXPECT_EQ(tail[0], 126);
  EXPECT_EQ(tail[1], ' ');
  EXPECT_EQ(tail[127], '\r');
  EXPECT_EQ(CommandTail({}), (std::vector<uint8_t>{0, '\r'}));
}

struct PathCase {
  std::vector<std::string> drives;  // TELVIK_DRIVE_<L>=<dir under the scratch directory>
  std::string path;                 // host PATH, "@" standing for the scratch directory
  const char* dos;
};

std::string Expand(std::string text, const std::string& root) {
  // Each search starts again at the beginning of the text, so root must not contain "@" itself.
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, root);
  return text;
}

TEST_F(ProcessTest, PathIsShownInDosForm) {
  ScratchDir scratch;
  for (const char* dir : {"bbs/e", "bbs/d/x", "bbs/door-files", "bbs/bin"})
    std::filesystem::create_directories(scratch / dir);
  // A directory under two drives is shown through the deeper one: d/x becomes D:\X, not C:\D\X.
  // Elements outside the drives drop out, and when none remains PATH stays with an empty value.
  const PathCase cases[] = {
      {{}, "/usr/bin:/bin::/opt/Tools", "C:\\USR\\BIN;C:\\BIN;C:\\OPT\\TOOLS"},
      {{"C=@/bbs"}, "@/bbs/e:/usr/bin:@/bbs/bin", "C:\\E;C:\\BIN"},
      {{"C=@/bbs", "D=@/bbs/d"}, "@/bbs/d/x:@/bbs/e", "D:\\X;C:\\E"},
      {{"C=@/bbs"}, "@/bbs/door-files", "C:\\DOOR-F~1"},
      {{"C=@/bbs"}, "/usr/bin", ""},
  };
  for (const PathCase& c : cases) {
    std::vector<std::string> env;
    for (const auto& d : c.drives) env.push_back("TELVIK_DRIVE_" + Expand(d, scratch.path()));
    env.push_back("PATH=" + Expand(c.path, scratch.path()));
    Reboot({}, env);
    auto strings = DosEnvironmentStrings(env);
    EXPECT_NE(std::find(strings.begin(), strings.end(), std::string("PATH=") + c.dos),
              strings.end())
        << c.path;
  }
}

std::string ValueOf(const std::vector<std::string>& strings, const std::string& name) {
  for (const auto& s : strings)
    if (s.compare(0, name.size() + 1, name + "=") == 0) return s.substr(name.size() + 1);
  return "<none>";
}

TEST_F(ProcessTest, HomeDirectoryIsShownInDosForm) {
  ScratchDir scratch;
  std::string deep = scratch.path() + "/bbs";
  while (deep.size() < 120) deep += "/nodes";
  std::filesystem::create_directories(deep);
  std::filesystem::create_directories(scratch / "bbs/drive-y");
  // A drive made for the home directory takes Z, or Y when Z is already mapped.
  const struct {
    std::vector<std::string> env;
    std::string zavrix;
  } cases[] = {
      {{"TELVIK_DRIVE_C=@", "ZAVRIX=@/bbs"}, "C:\\BBS"},
      {{"TELVIK_DRIVE_C=@", "ZAVRIX=@/bbs/"}, "C:\\BBS"},
      {{"TELVIK_DRIVE_C=@", "ZAVRIX=@/bbs\\"}, "C:\\BBS"},
      // Too long for a DOS path with a file name in it: a drive of its own.
      {{"TELVIK_DRIVE_C=@", "ZAVRIX=" + deep}, "Z:\\"},
      {{"TELVIK_DRIVE_C=@", "ZAVRIX=" + deep + "\\"}, "Z:\\"},
      {{"TELVIK_DRIVE_C=@", "TELVIK_DRIVE_Z=@/bbs/drive-y", "ZAVRIX=" + deep}, "Y:\\"},
      // Out of reach of every drive.
      {{"TELVIK_DRIVE_C=@/bbs/drive-y", "ZAVRIX=@/bbs"}, "Z:\\"},
      // Already DOS's, or naming nothing: as given.
      {{"ZAVRIX=C:\\BBS"}, "C:\\BBS"},
      {{"ZAVRIX=@/missing"}, "@/missing"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env;
    for (const auto& e : c.env) env.push_back(Expand(e, scratch.path()));
    Reboot({}, env);
    std::string shown = ValueOf(DosEnvironmentStrings(env), "ZAVRIX");
    EXPECT_EQ(shown, Expand(c.zavrix, scratch.path())) << env.back();
    EXPECT_EQ(ValueOf(DosEnvironmentStrings(env), "ZAVRIX"), shown) << "the same drive again";
  }
}

TEST_F(ProcessTest, ADriveOfItsOwnReachesTheHomesFiles) {
  ScratchDir scratch;
  std::string deep = scratch.path();
  while (deep.size() < 120) deep += "/abcdefgh";
  std::filesystem::create_directories(deep);
  // Write takes a path relative to the scratch directory, so its root and the slash are cut off.
  // This needs a scratch path under 120 characters, so that the loop has appended something.
  scratch.Write(deep.substr(scratch.path().size() + 1) + "/ZVXDOOR.DA1", "record");
  Reboot({}, {"ZAVRIX=" + deep});
  uint16_t env = PeekW(Linear(CurrentPsp(), PspEnvironment));
  EXPECT_EQ(BytesAt(FarPtr(env, 0), 11), "ZAVRIX=Z:\\"s + '\0');
  uint16_t handle = 0;
  ASSERT_EQ(DosOpen("Z:\\ZVXDOOR.DA1", 0x20, &handle), 0);
  char bytes[6] = {};
  uint16_t done = 0;
  EXPECT_EQ(DosRead(handle, bytes, 6, &done), 0);
  DosClose(handle);
  EXPECT_EQ(std::string(bytes, done), "record");
}

}  // namespace
