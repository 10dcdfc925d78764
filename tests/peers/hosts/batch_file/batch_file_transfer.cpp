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

// The control record. A terminal that sends the settlement file has "0"
// at 6 and "2" at 34 and 87; one that receives the host's reply file has
// "3" and "0" there. Character 12 says the terminal receives ("1"), 14 is
// "8" in an opening record, "5" in the sender's first closing one, and the
// last record has "0" at both.
std::vector<ControlRule> ControlTable(bool receive, char twelve, char fourteen) {
    const std::string kind = receive ? "3" : "0", kind2 = receive ? "0" : "2";
    return {
        {1, 5, "CTL13", "record name"},
        {6, 6, kind, "file kind"},
        {7, 11, "0", "zeros"},
        {12, 12, std::string(1, twelve), "direction"},
        {13, 13, "0", "zero"},
        {14, 14, std::string(1, fourteen), "record kind"},
        {15, 20, "0", "zeros"},
        {21, 30, kAlnumChars, "merchant identifier"},
        {31, 33, "0", "zeros"},
        {34, 34, kind2, "file kind"},
        {35, 38, "0", "zeros"},
        {39, 54, "", "transfer entry's setup text"},
        {55, 86, " ", "blanks"},
        {87, 87, kind2, "file kind"},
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

std::string BatchFileTransfer::Control(const std::string& record, const std::string& name, bool receive,
                                       char twelve, char fourteen) {
    for (const ControlRule& r : ControlTable(receive, twelve, fourteen)) {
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

// The next block of the reply file: 1024 bytes while that many are left,
// else 128, padded with Ctrl-Z; EOT when the file is sent.
std::string BatchFileTransfer::NextOut() {
    if (sentAt_ >= reply_.size()) return std::string(1, kEot);
    const size_t size = reply_.size() - sentAt_ > 128 ? 1024 : 128;
    std::string data = reply_.substr(sentAt_, size);
    data.append(size - data.size(), kSub);
    sentAt_ += size;
    return Framed(outNumber_++ % 256, data);
}

std::string BatchFileTransfer::Framed(int number, const std::string& data) {
    std::string b(1, data.size() == 128 ? kSoh : kStx);
    b += static_cast<char>(number);
    b += static_cast<char>(255 - number);
    b += data;
    const unsigned crc = YmodemCrc(data);
    b += static_cast<char>(crc >> 8);
    b += static_cast<char>(crc & 0xFF);
    return b;
}

// The host's side of a transfer to the terminal, one character of the
// terminal's at a time: "C" asks for block 0 and then for the first data
// block (after its ACK), ACK for the next block, NAK refuses the first EOT
// (which goes again), ACK of the empty block 0 asks for the host's closing
// control record, which the terminal sends back before its own last one.
std::string BatchFileTransfer::FeedSending(char c) {
    switch (state_) {
        case State::OutHeader:
            if (c != 'C') break;
            state_ = State::OutFirst;
            return Framed(0, announcedOut_ + std::string(128 - announcedOut_.size(), '\0'));
        case State::OutFirst:
            if (c == kAck) return std::string();
            if (c != 'C') break;
            state_ = State::OutData;
            last_ = NextOut();
            return last_;
        case State::OutData:
            if (c == kNak) return last_;
            if (c != kAck) break;
            if (last_ == std::string(1, kEot)) break;
            last_ = NextOut();
            if (last_ == std::string(1, kEot)) state_ = State::OutEot;
            return last_;
        case State::OutEot:
            if (c == kNak) return std::string(1, kEot);
            if (c == kAck) return std::string();
            if (c != 'C') break;
            state_ = State::OutEnd;
            return Framed(0, std::string(128, '\0'));
        case State::OutEnd:
            if (c != kAck) break;
            // The host closes the batch with its control record, which the
            // terminal hands back with a carriage return.
            state_ = State::OutEcho;
            report_ = std::string("CTL13") + std::string(97, '0');
            return report_;
        default: break;
    }
    log_.Add({"transfer to the terminal", "answer", "C, ACK or NAK in turn", Hex(std::string(1, c))});
    return std::string();
}

std::string BatchFileTransfer::Feed(char c) {
    if (silent_) return std::string();
    if (state_ >= State::OutHeader && state_ <= State::OutEnd) return FeedSending(c);
    piece_ += c;
    switch (state_) {
        case State::Idle: {
            if (piece_.size() < kControlLength) return std::string();
            const std::string record = piece_;
            piece_.clear();
            complete_ = false;
            // Character 12 says which way the file goes.
            if (record.size() > 11 && record[11] == '1') {
                const std::string answer = Control(record, "control record 1", true, '1', '8');
                state_ = State::OutHeader;
                sentAt_ = 0;
                outNumber_ = 1;
                return answer;
            }
            const std::string answer = Control(record, "control record 1", false, '0', '8');
            state_ = State::Header;
            // The receiver asks for block 0 once it has answered.
            return answer + "C";
        }
        case State::Closing:
        case State::Closing2: {
            if (piece_.size() < kControlLength) return std::string();
            const std::string record = piece_;
            piece_.clear();
            if (state_ == State::Closing) {
                state_ = State::Closing2;
                return Control(record, "control record 2", false, '0', '5');
            }
            // The last record is the confirmed one; it draws no answer.
            Control(record, "control record 3", false, '0', '0');
            state_ = State::Idle;
            complete_ = true;
            return std::string();
        }
        case State::OutEcho:
        case State::OutClosing: {
            if (piece_.size() < kControlLength) return std::string();
            const std::string record = piece_;
            piece_.clear();
            if (state_ == State::OutEcho) {
                // The terminal hands the host's record back and sends its
                // last record at once after it.
                if (record != report_ + "\r")
                    log_.Add({"control record 2", "the host's record and CR", report_, record});
                state_ = State::OutClosing;
                return std::string();
            }
            state_ = State::Idle;
            complete_ = true;
            return Control(record, "control record 3", true, '0', '0');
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
        default: break;
    }
    return std::string();
}

}  // namespace peers
