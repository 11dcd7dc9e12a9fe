/*
 * Clears the whole configuration record before storing the four colour texts, so other
 * configuration fields have to be set after this call.
 */
#include "output/testing/host_colors.h"

#include "core/host_records.h"
#include "core/record_layout.h"

void SetTestHostColors() {
  HostConfig = HostConfigRecord{};
  HostConfig.SetText<ColorTextCapacity>(OffsetPipeColor51, Str10("HOST51"));
  HostConfig.SetText<ColorTextCapacity>(OffsetPipeColor52, Str10("HOST52"));
  HostConfig.SetText<ColorTextCapacity>(OffsetPipeColor53, Str10("HOST53"));
  HostConfig.SetText<ColorTextCapacity>(OffsetPipeColor54, Str10("H|54"));
}
