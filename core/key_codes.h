// One-byte key codes: plain characters keep their code, extended keys of the local keyboard
// and the caller's cursor keys are folded into 128..255.
#pragma once

#include <cstdint>

constexpr uint8_t KeyEsc = 27;
constexpr uint8_t KeyShiftTab = 143;
constexpr uint8_t KeyAltQ = 144;
constexpr uint8_t KeyAltT = 148;
constexpr uint8_t KeyAltA = 158;
constexpr uint8_t KeyAltS = 159;
constexpr uint8_t KeyAltG = 162;
constexpr uint8_t KeyAltH = 163;
constexpr uint8_t KeyAltJ = 164;
constexpr uint8_t KeyAltL = 166;
constexpr uint8_t KeyAltZ = 172;
constexpr uint8_t KeyAltC = 174;
constexpr uint8_t KeyF1 = 187;
constexpr uint8_t KeyF10 = 196;
constexpr uint8_t KeyHome = 199;
constexpr uint8_t KeyUp = 200;
constexpr uint8_t KeyPgUp = 201;
constexpr uint8_t KeyLeft = 203;
constexpr uint8_t KeyRight = 205;
constexpr uint8_t KeyEnd = 207;
constexpr uint8_t KeyDown = 208;
constexpr uint8_t KeyPgDn = 209;
constexpr uint8_t KeyIns = 210;
constexpr uint8_t KeyDel = 211;

// The key code of an extended key from the scan code the keyboard gives after its 0 byte.
uint8_t FoldScanCode(uint8_t scan);
// The key code of the caller's ESC [ letter, or 0 when the letter names no cursor key.
uint8_t CursorKeyCode(uint8_t letter);
