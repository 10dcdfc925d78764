// The host's own CRC-16 (polynomial 0x8005, most significant bit first, not
// reflected, starting at 0, no final exclusive-or: CRC-16/BUYPASS), written
// here from the parameters, bit by bit.
#pragma once
#include <cstdint>
#include <string>

namespace peers {

uint16_t Crc16Buypass(const std::string& bytes, uint16_t crc = 0);

// The catalogued check value of "123456789" is 0xFEE8.
constexpr uint16_t kCrc16BuypassCheck = 0xFEE8;

}  // namespace peers
