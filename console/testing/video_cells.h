// Reading the colour text screen's video memory in tests: 1-based columns and rows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/machine/memory.h"

constexpr int kVideoColumns = 80;
constexpr int kVideoRows = 25;

inline uint32_t CellAddress(int col, int row) {
  return Linear(SegColorVideo, static_cast<uint16_t>(((row - 1) * kVideoColumns + col - 1) * 2));
}
inline uint8_t CellChar(int col, int row) { return PeekB(CellAddress(col, row)); }
inline uint8_t CellAttr(int col, int row) { return PeekB(CellAddress(col, row) + 1); }

// The characters of a row without its trailing blanks.
inline std::string RowText(int row) {
  std::string text;
  for (int col = 1; col <= kVideoColumns; ++col) text += static_cast<char>(CellChar(col, row));
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The whole screen, its rows as RowText gives them, each ended by a newline.
inline std::string ScreenText() {
  std::string text;
  for (int row = 1; row <= kVideoRows; ++row) text += RowText(row) + "\n";
  return text;
}
