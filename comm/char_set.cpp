/*
 * Widens a set in place by walking the upper range and then the lower, testing and adding members
 * 32 apart.
 */
#include "comm/char_set.h"

namespace {

constexpr int CaseDistance = 32;
constexpr int UpperFirst = 64;
constexpr int UpperLast = 96;
constexpr int LowerFirst = 96;
constexpr int LowerLast = 128;

}  // namespace

void CharSetFoldCase(CharSet& set) {
  for (int c = UpperFirst; c <= UpperLast; ++c)
    if (set.Contains(c)) set.Add(c + CaseDistance);
  for (int c = LowerFirst; c <= LowerLast; ++c)
    if (set.Contains(c)) set.Add(c - CaseDistance);
}
