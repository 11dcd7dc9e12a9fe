// The ASCII control characters that texts, screens and lines are made of.
#pragma once

#include <cstdint>

constexpr uint8_t Nul = 0x00;
// ETX, what Ctrl-C types.
constexpr uint8_t CtrlC = 0x03;
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Bs = 0x08;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Ff = 0x0C;
constexpr uint8_t Cr = 0x0D;
// DC1 and DC3, the XON and XOFF of software flow control.
constexpr uint8_t Xon = 0x11;
constexpr uint8_t Xoff = 0x13;
constexpr uint8_t Can = 0x18;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Del = 0x7F;
