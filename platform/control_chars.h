// The ASCII control characters that texts, screens and lines are made of.
#pragma once

#include <cstdint>

constexpr uint8_t Nul = 0x00;
constexpr uint8_t Bel = 0x07;
constexpr uint8_t Bs = 0x08;
constexpr uint8_t Tab = 0x09;
constexpr uint8_t Lf = 0x0A;
constexpr uint8_t Ff = 0x0C;
constexpr uint8_t Cr = 0x0D;
constexpr uint8_t Esc = 0x1B;
constexpr uint8_t Del = 0x7F;
