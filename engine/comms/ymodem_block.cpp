// One XMODEM or YMODEM block for the file transfer: start character, block
// number and its complement, the padded payload. The block check is kept
// apart in slot 72; the caller sends it after the block. And the check of a
// data block received from the far end.
#include "comms/comms.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

void BuildYmodemBlock(std::string& data, int32_t& blockNumber, int32_t checkMode) {
    if (data.size() <= 1) return;
    // Kept in 0..255 whatever came in, so that the complement is a byte too.
    int32_t number = static_cast<int32_t>((static_cast<int64_t>(blockNumber) % 256 + 256 + 1) % 256);
    blockNumber = number;
    char start;
    std::string payload = data;
    std::string check;
    if (checkMode != 0) {
        size_t size = (number == 1 || data.size() > 128) ? 1024 : 128;
        start = size == 1024 ? '\x02' : '\x01';
        if (payload.size() < size) payload.append(size - payload.size(), '\x1A');
        check = Crc16Text(payload);
    } else {
        start = '\x01';
        if (payload.size() < 128) payload.append(128 - payload.size(), ' ');
        unsigned sum = 0;
        for (unsigned char c : payload) sum += c;
        check = std::string(1, static_cast<char>(sum & 0xFF));
    }
    ProcStore(check, MessageBody);
    std::string block;
    block.reserve(payload.size() + 3);
    block.push_back(start);
    block.push_back(static_cast<char>(number));
    block.push_back(static_cast<char>(255 - number));
    block += payload;
    data = std::move(block);
}

bool ReceivedBlockGood(const std::string& block, int32_t blockNumber) {
    // Start, number, complement, at least one data character, two check
    // characters; anything shorter cannot be a block.
    if (block.size() < 6) return false;
    if (blockNumber < 0 || blockNumber > 255) return false;
    if (static_cast<unsigned char>(block[1]) != static_cast<unsigned>(blockNumber)) return false;
    // The third character is the number's complement: a block whose number
    // and complement disagree was damaged in its header.
    if (static_cast<unsigned char>(block[2]) != static_cast<unsigned>(255 - blockNumber)) return false;
    std::string data = block.substr(3, block.size() - 5);
    return block.compare(block.size() - 2, 2, Crc16Text(data)) == 0;
}

int32_t TextLrc(const std::string& text) {
    unsigned char x = 0;
    for (unsigned char c : text) x ^= c;
    return x;
}

}  // namespace nvx
