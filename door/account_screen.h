// The account screen: the caller's statistics written into fixed places of DROX!SP1.
#pragma once

#include "platform/text/str.h"

constexpr int ProLineCount = 12;

// The door's state, kept from one drawing of the screen to the next.
extern Str19 proLines[ProLineCount + 1];  // 1-based
extern Str19 proText;
extern Str19 ratioTypeText;
// The value texts BuildAccountTexts makes.
extern Str19 callsText, uploadBytesText, uploadsText, downloadBytesText, downloadsText;
extern Str19 postedText, receivedText, securityText, allowanceText, topDownloadText;
extern Str19 topUploadText, ratioText, baudText, nodeSpeedText;

// Reads the twelve lines of .\DROX!PRO.DAT and picks the one proLineIndex names (1..9);
// another index keeps the line chosen before. A missing file is a run-time error.
void LoadProLines();
// The value texts of the door information and configuration records.
void BuildAccountTexts();
// Clears the screen and shows .\DROX!SP1 (.ANS or .ASC).
void ShowAccountScreen();
// Writes the values at their places on the screen.
void ShowAccountValues();
