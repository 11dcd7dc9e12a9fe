/*
 * Holds the call's two records and looks up the computer type's name.
 */
#include "core/host_records.h"

DoorInfoRecord DoorInfo;
HostConfigRecord HostConfig;

Str15 ComputerTypeName() {
  uint16_t k = DoorInfo.U16(OffsetComputerType);
  if (k >= ComputerTypeNameCount) return Str15();
  return HostConfig.Text<15>(OffsetComputerTypeNames + ComputerTypeNameSize * k);
}
