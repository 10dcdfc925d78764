// The customer's signature: captured from the auxiliary device as a
// compact stroke text, kept until it is printed, and printed as a dot
// bitmap with the receipt printer's bit-image commands.
//
// A kept signature belongs to one customer: it is cleared when a
// transaction starts and once it has been printed. The engine has nobody to
// confirm the signature on the device, so the capture asks the device for
// it at once and gives up after a few empty downloads.
#include <algorithm>
#include <cstdlib>

#include "comms/comms.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/printer_output.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/aux_device_state.h"
#include "devices/devices.h"
#include "platform/clock.h"

namespace nvx {

namespace {

// Upper limit on capture attempts in SerDevPrompt; an attempt that brings fewer than 9 characters
// is followed by another.
constexpr int32_t kDownloadRounds = 3;
constexpr int32_t kPacketWaitTicks = 72;
constexpr int32_t kMsgSignaturePrompt = 129;
constexpr char kEsc = 27;

std::string Byte(int v) { return std::string(1, static_cast<char>(v)); }
// Reads a byte as 0 to 255 and gives 0 past the end, so a text cut short in mid-command can be
// decoded without reading outside it.
int Code(const std::string& s, size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; }

void SendCommand(const std::string& command) {
    int32_t mode = 3, number = 0;
    std::string t = command;
    SerDevIO(mode, number, t);
}

int SignedByte(int v) { return v >= 128 ? v - 256 : v; }

// Packs a step into one byte: sign and size of dx in the high half, those of dy in the low half.
// For dx -3 and dy 2 it is 128 + 48 + 2 = 178. Both sizes must be below 8. A step other than 0,0
// never gives 0 or 128, which leaves those two values free to mark the longer commands that
// DrawSignature reads.
std::string SmallStep(int dx, int dy) {
    return Byte((dx < 0 ? 128 : 0) + 16 * std::abs(dx) + (dy < 0 ? 8 : 0) + std::abs(dy));
}

// Reads download packets until the last one, a failure code, ESC (the
// caller's cancel) or silence. Returns false on ESC.
bool ReadDownload(std::string& collected) {
    std::string packet;
    int32_t expected = -1;
    std::string started;
    ElapsedTicks(started);
    for (;;) {
        if (CancelRequested()) {
            int32_t e = 0;
            SerDevSend(Byte(10), e);
            collected.clear();
            return false;
        }
        if (ComInputEmpty() != 0) {
            // Silence ends the download with true and whatever was collected so far; the caller
            // judges it by its length.
            if (ElapsedTicks(started) > kPacketWaitTicks) return true;
            platform::GetClock().SleepMs(5);
            continue;
        }
        int32_t one = 1;
        const std::string got = LeftText(ComInput(one), 1);
        if (got.empty()) continue;
        // Emptying the start text begins the wait anew, so the limit applies to the gap between
        // bytes and not to the whole download.
        ElapsedTicks(started = "");
        if (expected < 0 || static_cast<int32_t>(packet.size()) < expected) {
            packet += got;
            // The second byte counts the whole packet with its check byte. A count of 10 means 9
            // bytes are gathered here and the tenth is compared below.
            if (packet.size() == 2) expected = Code(packet, 1) - 1;
            // A count of 0 leaves expected at -1, and this limit is what ends such a packet.
            if (packet.size() > 512) {
                packet.clear();
                expected = -1;
            }
            continue;
        }
        int32_t x = 0;
        for (char c : packet) x ^= static_cast<unsigned char>(c);
        int32_t e = 0;
        // The check byte must equal the exclusive-or of all bytes before it. On a mismatch the
        // packet is dropped, code 6 is sent and reading starts over, with earlier packets kept.
        if (x == Code(got, 0)) {
            // Five leading bytes are framing, the fourth of them the status; only what follows is
            // signature data.
            collected += packet.size() > 5 ? packet.substr(5) : std::string();
            const int status = Code(packet, 3);
            packet.clear();
            expected = -1;
            // Status 128 means more packets follow, and code 5 asks for the next one.
            if (status == 128) {
                SerDevSend(Byte(5), e);
                continue;
            }
            // A failure code replaces the data with a single byte, too short for SerDevPrompt to
            // accept, so it leads to another round.
            if (status != 0) collected = Byte(status);
            return true;
        }
        SerDevSend(Byte(6), e);
        packet.clear();
        expected = -1;
    }
}

}  // namespace

// Turns the downloaded strokes into the compact text DrawSignature reads: 0, x, y for a start
// point, one byte for a small step, and 128 with two offset bytes for a larger one. The first 4
// characters are skipped.
std::string ConvertDeviceSignature(const std::string& collected, int32_t kind) {
    std::string strokes;
    const int wordBits = kind == 2 ? 10 : 12;
    const int groupWords = kind == 2 ? 4 : 2;
    const int groupChars = kind == 2 ? 5 : 3;
    size_t p = 4;
    while (p < collected.size()) {
        // The stroke's count is 12 bits long and includes the start point, hence the 1 taken off:
        // bytes 0 and 5 announce 4 step words.
        const int count = (Code(collected, p) & 15) * 256 + Code(collected, p + 1) - 1;
        const int startY = Code(collected, p + 2) + 256 * Code(collected, p + 3);
        const int startX = Code(collected, p + 4) + 256 * Code(collected, p + 5);
        // Scales device units down by 7 across and 11 down and turns the vertical axis over. A
        // start of 700, 220 becomes x = 100 - 24 = 76 and y = 50 - 20 = 30.
        const int x = startX / 7 - 24, y = 50 - startY / 11;
        if (y > 0 && y < 230 && x >= 1 && x <= 229) strokes += Byte(0) + Byte(x) + Byte(y);
        p += 6;
        int carryX = 0, carryY = 0;
        // Words are packed most significant bit first, groupWords of them in
        // groupChars characters.
        size_t groupStart = p;
        int word = 0;
        for (int i = 0; i < count; ++i) {
            uint64_t group = 0;
            for (int k = 0; k < groupChars; ++k) group = (group << 8) | static_cast<uint64_t>(Code(collected, groupStart + k));
            // Distance of the current word from the low end of its group. With 12-bit words in 24
            // bits, the first is shifted by 12 and the second by 0.
            const int shift = groupChars * 8 - wordBits * (word + 1);
            const int v = static_cast<int>((group >> shift) & ((1u << wordBits) - 1));
            int dyRaw, dxRaw;
            if (kind == 0) {
                dyRaw = SignedByte((v & 0xFC0) >> 4) + 2;
                dxRaw = SignedByte((4 * (v & 63)) & 0xFF) + 2;
            } else {
                dyRaw = SignedByte((v & 0x3E0) >> 2) + 4;
                dxRaw = SignedByte((8 * (v & 31)) & 0xFF) + 4;
            }
            const int qx = (dxRaw + carryX) / 7;
            const int qy = -((dyRaw + carryY) / 11);
            carryX = dxRaw - 7 * qx;
            carryY = 11 * qy + dyRaw;
            if (std::abs(qx) < 8 && std::abs(qy) < 8) {
                // A step of 0,0 is left out because its byte would be 0, the mark of a start
                // point.
                if (qx != 0 || qy != 0) strokes += SmallStep(qx, qy);
            } else if (qx <= 127 && qy <= 127 && qx >= -128 && qy >= -128) {
                // Adding 128 keeps both offsets within a byte: a step of 10, -2 is stored as 128,
                // 138, 126.
                strokes += Byte(128) + Byte(qx + 128) + Byte(qy + 128);
            }
            if (++word == groupWords) {
                groupStart += static_cast<size_t>(groupChars);
                word = 0;
            }
        }
        // A group not used up ends at the character that holds its last
        // word's bits.
        p = groupStart + static_cast<size_t>(word == 0 ? 0 : (word * wordBits + 7) / 8);
    }
    return strokes;
}

// The captured signature goes into the shared device state, where PrintKeptSignature finds it;
// work always comes back empty.
void SerDevPrompt(std::string& work) {
    AuxDeviceState& st = AuxDevice();
    const int32_t kind = ProcFetchNum(SerDevType);
    // Read before the device call below, so the decision to capture rests on the status from
    // before it.
    const int32_t statusBefore = ProcFetchNum(SerDevStatus);
    {
        int32_t mode = 2, number = 0;
        std::string none;
        SerDevIO(mode, number, none);
    }
    if (statusBefore == 0) {
        work.clear();
        return;
    }
    if (kind == 3) {
        // The live pen stream needs an operator at a console to say when
        // the signature is done; the engine has none.
        WriteLog("SerDevPrompt: live capture needs a console");
        st.signature.clear();
        work.clear();
        return;
    }
    // Built before the loop, since each round clears the kept signature that this text may
    // contain.
    const std::string head = kind == 1 ? Byte(255) : Byte(0) + Byte(0) + Byte(0) + Byte(20) + Byte(5) + Byte(7) + Byte(28) + st.signature;
    std::string collected;
    bool escaped = false;
    for (int round = 0; round < kDownloadRounds && collected.size() < 9 && !escaped; ++round) {
        SendCommand(kind == 4 ? Byte(0xE0) : Byte(17) + head);
        ShowStatusMessage(kMsgSignaturePrompt, 0, 0, 0);
        st.signature.clear();
        collected.clear();
        SendCommand(kind == 4 ? Byte(0xE2) + "  " + Byte(0) + Byte(1) : Byte(2));
        if (ProcFetchNum(SerDevStatus) != 0) escaped = !ReadDownload(collected);
    }
    // A cancelled download was emptied by ReadDownload, so it fails this test and no signature is
    // kept.
    if (collected.size() > 8) st.signature = ConvertDeviceSignature(collected, kind);
    work.clear();
}

SignatureImage DrawSignature(const std::string& s, int32_t printerType) {
    SignatureImage img;
    int32_t depth = 8;
    bool msbTop = true;
    switch (printerType) {
        case 5: img.width = 600; break;
        case 25: img.width = 420; depth = 7; break;
        case 2: img.width = 300; msbTop = false; break;
        default: img.width = 300; break;
    }
    int highest = 0, lowest = 99;
    int height = 0;
    // The first pass only follows the steps to find the highest and lowest y, which size the
    // bitmap; the second draws into it.
    for (int pass = 1; pass <= 2; ++pass) {
        int x = 0, y = 0;
        size_t i = 0;
        // Every command is drawn, the last one too.
        while (i < s.size()) {
            const int c = Code(s, i);
            int dx = 0, dy = 0;
            if (c == 0) {
                x = Code(s, i + 1);
                y = Code(s, i + 2) - (pass == 2 ? lowest - 1 : 0);
                i += 3;
                continue;
            }
            if (c == 128) {
                dx = Code(s, i + 1) - 128;
                dy = Code(s, i + 2) - 128;
                i += 3;
            } else {
                dx = (c >> 4) & 7;
                if (c & 128) dx = -dx;
                dy = c & 7;
                if (c & 8) dy = -dy;
                i += 1;
            }
            if (pass == 1) {
                x += dx;
                y += dy;
                if (y > highest) highest = y;
                if (y < lowest) lowest = y;
                continue;
            }
            // At least one step, so a stored step of 0,0 can't divide by zero. For dx 4 and dy 2
            // there are 4 steps, and y advances by 0, 0, 1, 1, 2.
            const int steps = std::max(dx == 0 ? 1 : std::abs(dx), std::abs(dy));
            for (int k = 0; k <= steps; ++k) {
                const int px = x + dx * k / steps, py = y + dy * k / steps;
                if (px <= 0 || px >= img.width || py <= 0 || py >= height) continue;
                // A position counted from 1: at width 300 and depth 8, px 5 and py 17 lie in band
                // 2, so n is 605 and the byte is at index 604.
                int32_t n = (py / depth) * img.width + px;
                int b = msbTop ? depth - 1 - (py % depth) : py % depth;
                if (printerType == 25) {
                    if (n % 2 == 0) ++b;
                    n = (n + 1) / 2;
                }
                if (b < 8 && n >= 1 && n <= static_cast<int32_t>(img.bitmap.size()))
                    img.bitmap[static_cast<size_t>(n - 1)] = static_cast<char>(static_cast<unsigned char>(img.bitmap[static_cast<size_t>(n - 1)]) | (1 << b));
            }
            x += dx;
            y += dy;
        }
        if (pass == 1) {
            // A y range of 20 to 60 at depth 8 gives 40 / 8 + 2 = 7 bands. A text without any step
            // leaves 0 and 99, which works out at -10 and is raised to 1.
            img.rows = (highest - lowest) / depth + 2;
            if (img.rows < 1) img.rows = 1;
            height = depth * img.rows;
            img.bitmap.assign(static_cast<size_t>(img.width * img.rows), '\0');
        }
    }
    return img;
}

// Sends the line spacing once, then one bit-image command per band, then the closing sequence if
// the type has one. With printFlag 0 nothing is printed and the signature stays kept.
void PrintKeptSignature(int32_t printFlag) {
    AuxDeviceState& st = AuxDevice();
    if (st.signature.size() <= 8 || printFlag == 0) return;
    const int32_t type = ProcFetchNum(PrinterType);
    SignatureImage img = DrawSignature(st.signature, type);
    std::string spacing, command, after;
    const std::string esc(1, kEsc);
    switch (type) {
        case 4:
        case 5: spacing = esc + "A" + Byte(7) + esc + "2"; command = esc + "K"; after = "\n" + esc + "2"; break;
        case 6:
        case 10: spacing = esc + "3" + Byte(18); command = esc + "*" + Byte(1); after = esc + "2"; break;
        case 7: spacing = esc + "3" + Byte(7); command = esc + "*" + Byte(1); after = esc + "2"; break;
        case 2: spacing = esc + "1"; command = esc + "*"; break;
        case 3: spacing = esc + "1"; command = esc + "L"; after = esc + "z1"; break;
        default: spacing = esc + "1"; command = esc + "L"; after = esc + "2"; break;
    }
    // The width goes out low byte first: 300 dots are 44 and 1, 600 dots are 88 and 2.
    command += Byte(img.width % 256) + Byte(img.width / 256);
    for (char& c : img.bitmap) {
        // Keeps byte 26 out of the image data; 42 also sets three dots, so the picture hardly
        // changes.
        if (c == 26) c = 42;
    }
    int32_t q = -1;
    PrinterOutput(-1, spacing, q);
    for (int32_t r = 0; r < img.rows; ++r) {
        q = -1;
        PrinterOutput(-1, command + img.bitmap.substr(static_cast<size_t>(r * img.width), static_cast<size_t>(img.width)), q);
    }
    if (!after.empty()) {
        q = -1;
        PrinterOutput(-1, after, q);
    }
    // Printed once: the next receipt never shows this customer's signature.
    st.signature.clear();
}

// Once this has run, PrintKeptSignature returns at once until a new capture succeeds.
void ClearKeptSignature() { AuxDevice().signature.clear(); }

}  // namespace nvx
