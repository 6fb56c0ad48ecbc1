#pragma once
// Framing of the parameter memory requests: output report ID 0x01, a command, an offset and a
// count or marker, then data; read answers come as input reports with ID 0x02.

#include <cstdint>

constexpr uint8_t EEPROM_REQUEST_REPORT_ID = 0x01;
constexpr uint8_t EEPROM_RESPONSE_REPORT_ID = 0x02;
constexpr uint8_t EEPROM_COMMAND_WRITE = 0x03;
constexpr uint8_t EEPROM_COMMAND_READ = 0x04;
constexpr uint8_t EEPROM_READ_MARKER = 0x80;
constexpr int EEPROM_FRAME_HEADER = 4; // report ID, command, offset, count or marker
