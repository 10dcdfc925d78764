/*
 * Computes the checksum bit by bit; passing an earlier result as crc continues it over the next
 * piece.
 */
#include "peers/hosts/fixed_check/crc16_buypass.h"

namespace peers {

uint16_t Crc16Buypass(const std::string& bytes, uint16_t crc) {
    for (unsigned char b : bytes) {
        crc ^= static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x8005) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

}  // namespace peers
