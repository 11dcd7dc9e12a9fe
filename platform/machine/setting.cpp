/*
 * Looks up settings by name in the configured environment and turns a memory-size text into a
 * capped number of KiB.
 */
#include "platform/machine/setting.h"

#include <algorithm>

std::string SettingValue(const MachineConfig& config, const std::string& name) {
  // The first match wins; requiring '=' right after the name keeps NAME from matching NAME2=x.
  for (const std::string& entry : config.environment)
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
        entry[name.size()] == '=')
      return entry.substr(name.size() + 1);
  return {};
}

bool ParseKilobytes(const std::string& text, uint32_t defaultKb, uint32_t maxKb, uint32_t* kb) {
  *kb = defaultKb;
  if (text.empty()) return true;
  if (text == "off" || text == "OFF") {
    *kb = 0;
    return true;
  }
  // Nine digits give at most 999999999, which fits uint32_t, so stoul cannot throw.
  if (text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  *kb = std::min<uint32_t>(uint32_t(std::stoul(text)), maxKb);
  return true;
}
