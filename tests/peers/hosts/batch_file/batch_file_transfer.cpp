#include "peers/hosts/batch_file/batch_file_transfer.h"

namespace peers {
namespace {

constexpr char kSub = '\x1a';
constexpr size_t kControlLength = 103;
constexpr size_t kSmallBlock = 128 + 5;
constexpr size_t kLargeBlock = 1024 + 5;

// One position range of the control record: its allowed characters, or
// its one repeated character.
struct ControlRule {
    size_t from, to;
    std::string chars;
    const char* name;
};

// The control record of a terminal that sends the settlement file (the
// record's sending form): character 14 is "8" in the opening record, "5"
// in the first closing one, "0" in the last, which has "0" at 12 too.
std::vector<ControlRule> ControlTable(char fourteen) {
    return {
        {1, 5, "CTL13", "record name"},
        {6, 6, "0", "file kind"},
        {7, 11, "0", "zeros"},
        {12, 12, "0", "direction (sending)"},
        {13, 13, "0", "zero"},
        {14, 14, std::string(1, fourteen), "record kind"},
        {15, 20, "0", "zeros"},
        {21, 30, kAlnumChars, "merchant identifier"},
        {31, 33, "0", "zeros"},
        {34, 34, "2", "file kind"},
        {35, 38, "0", "zeros"},
        {39, 54, "", "transfer entry's setup text"},
        {55, 86, " ", "blanks"},
        {87, 87, "2", "file kind"},
        {88, 102, "0", "zeros"},
        {103, 103, "\r", "carriage return"},
    };
}

std::string Hex(const std::string& t) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : t.substr(0, 8)) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace

unsigned YmodemCrc(const std::string& data) {
    unsigned crc = 0;
    for (unsigned char c : data) {
        crc ^= static_cast<unsigned>(c) << 8;
        for (int i = 0; i < 8; ++i) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
    }
    return crc;
}

std::string BatchFileTransfer::Control(const std::string& record, int which) {
    const char fourteen = which == 0 ? '8' : which == 1 ? '5' : '0';
    const std::string name = "control record " + std::to_string(which + 1);
    for (const ControlRule& r : ControlTable(fourteen)) {
        const std::string got = record.substr(r.from - 1, r.to - r.from + 1);
        bool ok = true;
        if (r.from == 1)
            ok = got == r.chars;
        else if (r.chars.size() == 1)
            ok = got == std::string(got.size(), r.chars[0]);
        else
            for (char c : got)
                if (r.chars.empty() ? (c < ' ' || c > '~') : r.chars.find(c) == std::string::npos) ok = false;
        if (!ok) log_.Add({name, r.name, r.chars.empty() ? "printable" : r.chars, got});
    }
    // The host confirms a control record with the record itself, without
    // its carriage return, characters 12 and 14 set to "0": the form of the
    // terminal's last record, which the terminal then sends unanswered.
    std::string answer = record.substr(0, kControlLength - 1);
    answer[11] = '0';
    answer[13] = '0';
    return answer;
}

bool BatchFileTransfer::BlockDone() const {
    if (piece_.empty()) return false;
    if (piece_[0] == kSoh) return piece_.size() == kSmallBlock;
    if (piece_[0] == kStx) return piece_.size() == kLargeBlock;
    return true;
}

// A whole block: its number and complement, its CRC; the answer to it.
std::string BatchFileTransfer::Block(const std::string& block) {
    const std::string data = block.substr(3, block.size() - 5);
    const unsigned n = static_cast<unsigned char>(block[1]);
    const unsigned complement = static_cast<unsigned char>(block[2]);
    const unsigned crc = (static_cast<unsigned>(static_cast<unsigned char>(block[block.size() - 2])) << 8) |
                         static_cast<unsigned char>(block[block.size() - 1]);
    const std::string name = "block " + std::to_string(blocks_ + 1);
    ++blocks_;
    if (n + complement != 255 || crc != YmodemCrc(data)) {
        log_.Add({name, "frame", "number, complement, CRC", Hex(block)});
        return std::string(1, kNak);
    }
    if (state_ == State::Header || state_ == State::BatchEnd) {
        if (n != 0) log_.Add({name, "block number", "0", std::to_string(n)});
        if (state_ == State::Header) {
            announced_ = data.substr(0, data.find('\0'));
            if (announced_.empty()) log_.Add({name, "file name", "a name", "none"});
            state_ = State::Data;
            expected_ = 1;
            data_.clear();
            return std::string(1, kAck) + "C";
        }
        if (data != std::string(128, '\0')) log_.Add({name, "end of batch", "128 NUL", Hex(data)});
        state_ = State::Closing;
        return std::string(1, kAck);
    }
    if (n == static_cast<unsigned>((expected_ + 255) % 256)) return std::string(1, kAck);  // a repeat
    if (n != static_cast<unsigned>(expected_ % 256)) {
        log_.Add({name, "block number", std::to_string(expected_ % 256), std::to_string(n)});
        return std::string(1, kNak);
    }
    ++expected_;
    data_ += data;
    return std::string(1, kAck);
}

std::string BatchFileTransfer::Feed(char c) {
    if (silent_) return std::string();
    piece_ += c;
    switch (state_) {
        case State::Idle:
        case State::Closing:
        case State::Closing2: {
            if (piece_.size() < kControlLength) return std::string();
            const int which = state_ == State::Idle ? 0 : state_ == State::Closing ? 1 : 2;
            const std::string answer = Control(piece_, which);
            piece_.clear();
            if (state_ == State::Idle) {
                complete_ = false;
                state_ = State::Header;
                // The receiver asks for block 0 once it has answered.
                return answer + "C";
            }
            if (state_ == State::Closing) {
                state_ = State::Closing2;
                return answer;
            }
            // The last record is the confirmed one; it draws no answer.
            state_ = State::Idle;
            complete_ = true;
            return std::string();
        }
        case State::Header:
        case State::BatchEnd:
        case State::Data: {
            if (state_ == State::Data && piece_.size() == 1 && c == kEot) {
                piece_.clear();
                // The last block was padded to its length.
                file_ = data_;
                while (!file_.empty() && file_.back() == kSub) file_.pop_back();
                state_ = State::BatchEnd;
                return std::string(1, kAck) + "C";
            }
            if (piece_[0] != kSoh && piece_[0] != kStx) {
                log_.Add({"transfer", "block start", "SOH or STX", Hex(piece_)});
                piece_.clear();
                return std::string(1, kNak);
            }
            if (!BlockDone()) return std::string();
            const std::string block = piece_;
            piece_.clear();
            return Block(block);
        }
    }
    return std::string();
}

}  // namespace peers
