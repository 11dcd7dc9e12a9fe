// The outcome of the last port, modem or transfer operation (codes in comm/port_errors.h).
#pragma once

#include <cstdint>

extern uint16_t LastPortError;
uint16_t GetLastPortError();
void SetLastPortError(uint16_t code);
