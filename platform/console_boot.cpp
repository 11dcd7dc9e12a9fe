// Start-up and shut-down of the local console: display adapter, video BIOS, keyboard, speaker,
// and the sysop's terminal when one is attached.
#include <string>

#include "platform/bios/keyboard.h"
#include "platform/bios/video_bios.h"
#include "platform/boot.h"
#include "platform/console_host.h"
#include "platform/hardware/sound.h"
#include "platform/hardware/video.h"
#include "platform/host/host_note.h"
#include "platform/machine/memory.h"
#include "platform/runtime/crt.h"

namespace {

// Bits 4 and 5 of the equipment word hold the video mode; mono sets both, so it equals the mask.
constexpr uint16_t EquipmentVideoMask = 0x0030;
constexpr uint16_t EquipmentVideoColor80 = 0x0020;
constexpr uint16_t EquipmentVideoMono = 0x0030;

std::string EnvValue(const MachineConfig& config, const std::string& name) {
  // The length test keeps entry[name.size()] in range, and the '=' test keeps a longer name with
  // the same start from matching. The first match wins; a missing name and an empty value both
  // give an empty string.
  for (const std::string& entry : config.environment)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return {};
}

void SetEquipmentVideo(VideoAdapter adapter) {
  uint32_t equipment = Linear(SegBiosData, BdaEquipment);
  uint16_t bits = adapter == VideoAdapter::Mda ? EquipmentVideoMono : EquipmentVideoColor80;
  PokeW(equipment, uint16_t((PeekW(equipment) & ~EquipmentVideoMask) | bits));
}

}  // namespace

void BootConsole(const MachineConfig& config) {
  std::string name = EnvValue(config, "TELVIK_VIDEO");
  VideoAdapter adapter;
  if (!VideoAdapterFromName(name, &adapter))
    HostNote("TELVIK_VIDEO=" + name + ": not vga, ega, cga or mda; using vga");
  ResetVideo(adapter);
  SetEquipmentVideo(adapter);
  InstallVideoBios();
  ResetKeyboard();
  ResetCrt();
  ClearSoundLog();
  // Comes last because the console host takes a snapshot of the screen as it is built, so the
  // adapter and its memory must be set up by then.
  StartConsoleHost(config);
}

void ShutdownConsole() { StopConsoleHost(); }
