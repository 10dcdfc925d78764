// PIN-pad sessions: begin and end, the swipe callback, the reader switch,
// master-key selection and PIN entry, and the poll pass that collects
// swipes. The exports and the poll pass share one lock.
#include "session.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "device_port.h"
#include "library_log.h"
#include "platform/clock.h"
#include "platform/last_error.h"

namespace nvxapi {

namespace {

// A reply longer than this is no answer of the pad's.
constexpr size_t kReplyCap = 256;
// Packets with a bad check byte that one reception NAKs before it gives up.
constexpr int kMaxBadPackets = 3;
// Empty reads (one sixteenth apart) before a reception gives up: about 15 s.
constexpr int kSilentReads = 240;
// Received bytes that the poll pass keeps without a complete packet.
constexpr size_t kRxLimit = 128;
// Bytes one poll pass reads from a port, so that a chattering device
// cannot hold the pass.
constexpr int kPassReadLimit = 1024;
// The PIN answer that key mode 1 carries and the bound of other modes.
constexpr size_t kPinBlockMode1 = 16;
constexpr size_t kPinAnswerMax = 39;

struct SessionList {
    std::mutex mu;
    SerDevSession* head = nullptr;
    // At unload a session still open gives its port back.
    ~SessionList() {
        while (head) {
            SerDevSession* next = head->next;
            if (head->handle >= 0) CloseDevicePort(head->handle);
            delete head;
            head = next;
        }
    }
};

// Built before the library's shell starts the poll thread (the shell asks
// for it first), so it is destroyed only after that thread was joined.
SessionList& Sessions() {
    static SessionList list;
    return list;
}

void SetReason(unsigned reason) { platform::SetLastErrorValue(reason); }
unsigned LastReason() { return platform::GetLastErrorValue(); }

SerDevSession* FindSession(int id) {
    for (SerDevSession* r = Sessions().head; r; r = r->next) {
        if (r->handle == id && r->handle >= 0) return r;
    }
    return nullptr;
}

SerDevSession* GetSessionRecord() {
    SessionList& s = Sessions();
    if (!s.head) s.head = new SerDevSession;
    return s.head;
}

bool ReadOne(SerDevSession& rec, char& c) { return ReadDevicePort(rec.handle, &c, 1) == 1; }

bool WriteBytes(SerDevSession& rec, const std::string& bytes) {
    return WriteDevicePort(rec.handle, bytes.data(), static_cast<int>(bytes.size()));
}

// Clears the polling flag for an exchange and puts it back when it ends.
class PollingPaused {
public:
    explicit PollingPaused(SerDevSession& rec) : rec_(rec), saved_(rec.polling) { rec.polling = 0; }
    ~PollingPaused() { rec_.polling = saved_; }

private:
    SerDevSession& rec_;
    int saved_;
};

bool SendPacket(SerDevSession& rec, const std::string& packet) {
    PollingPaused paused(rec);
    // What is left on the line from an earlier exchange (the rest of a bad
    // or overlong reply) must not be read as this packet's answer.
    FlushDevicePort(rec.handle);
    if (!WriteBytes(rec, packet)) {
        SetReason(kReasonFailed);
        return false;
    }
    // The pad has half a second to acknowledge; its first byte decides.
    char c = 0;
    for (int i = 0; i < 8; ++i) {
        WaitSixteenths(1);
        if (ReadOne(rec, c)) {
            if (c == kAck) return true;
            break;
        }
    }
    SetReason(kReasonNoAnswer);
    return false;
}

struct Reply {
    std::string text;  // framing byte, text, ETX or SO, check byte; or EOT alone
    bool overlong = false;
};

// Reads one reply of the pad. A packet whose check byte is wrong is NAKed
// and the pad's repeat awaited; silence for about 15 s, too many bad
// packets or a reply beyond the cap end the reception.
Reply ReceiveReply(SerDevSession& rec) {
    PollingPaused paused(rec);
    Reply r;
    int emptyReads = 0;
    int badPackets = 0;
    for (;;) {
        char c = 0;
        if (!ReadOne(rec, c)) {
            if (++emptyReads > kSilentReads) {
                WipeText(r.text);
                return r;
            }
            WaitSixteenths(1);
            continue;
        }
        if (c == kEot) {
            WipeText(r.text);
            r.text.assign(1, kEot);
            return r;
        }
        r.text.push_back(c);
        if (r.text.size() > kReplyCap) {
            WipeText(r.text);
            r.overlong = true;
            return r;
        }
        const size_t n = r.text.size();
        if (n >= 2 && (r.text[n - 2] == kEtx || r.text[n - 2] == kSo)) {
            if (PacketLrc(r.text.substr(1, n - 2)) == r.text[n - 1]) {
                SendPacket(rec, std::string(1, kAck));
                for (char& b : r.text) {
                    if (b == 0) b = 0x01;
                }
                return r;
            }
            WipeText(r.text);
            WriteBytes(rec, std::string(1, kNak));
            if (++badPackets >= kMaxBadPackets) return r;
        }
    }
}

bool WaitForEot(SerDevSession& rec) {
    PollingPaused paused(rec);
    char c = 0;
    bool got = ReadOne(rec, c);
    if (!got) {
        WaitSixteenths(8);
        got = ReadOne(rec, c);
    }
    return got && c == kEot;
}

bool SendCommand(SerDevSession& rec, const std::string& text) { return SendPacket(rec, BuildPacket(kStx, text)); }

bool InitDevice(SerDevSession& rec, int deviceType, int option) {
    rec.deviceType = deviceType;
    rec.option = option;
    if (deviceType == 2) return true;
    if (deviceType != 1) {
        SetReason(kReasonBadDeviceType);
        return false;
    }
    if (!SendCommand(rec, "72") || !SendCommand(rec, "Q41")) return false;
    if (option < 1 || option > 5) {
        SetReason(kReasonBadOption);
        return false;
    }
    return SendPacket(rec, BuildPacket(kSi, "12" + std::to_string(option)));
}

bool SwitchReader(SerDevSession& rec, bool on) {
    if (rec.deviceType == 1) {
        if (!SendCommand(rec, "72") || !SendCommand(rec, on ? "Q40" : "Q41")) return false;
    }
    rec.swipeActive = on ? 1 : 0;
    return true;
}

bool SelectKey(SerDevSession& rec, int keyIndex) {
    if (rec.deviceType != 1) return true;
    const std::string digit(1, static_cast<char>('0' + keyIndex));
    if (!SendPacket(rec, BuildPacket(kSi, "04" + digit))) {
        SetReason(kReasonFailed);
        return false;
    }
    Reply reply = ReceiveReply(rec);
    if (reply.text.empty()) {
        SetReason(kReasonFailed);
        return false;
    }
    const bool refused = reply.text.size() >= 4 && reply.text[3] == '0';
    WipeText(reply.text);
    if (refused) {
        SetReason(kReasonKeyRefused);
        return false;
    }
    if (!SendPacket(rec, BuildPacket(kSi, "08" + digit)) || !WaitForEot(rec)) {
        SetReason(kReasonFailed);
        return false;
    }
    return true;
}

bool RequestPin(SerDevSession& rec, const std::string& account, const std::string& workingKey,
                const std::string& amount, char* pinBlockOut, int keyMode) {
    if (rec.deviceType != 1) return true;
    std::string command = keyMode == 1 ? "70." + account + kFs + workingKey + amount
                                       : "70" + account + kFs + "C" + amount;
    std::string packet = BuildPacket(kStx, command);
    WipeText(command);
    const bool sent = SendPacket(rec, packet);
    WipeText(packet);
    if (!sent) return false;
    Reply reply = ReceiveReply(rec);
    if (!reply.text.empty() && reply.text[0] == kEot) {
        SetReason(kReasonCancelled);
        return false;
    }
    SendCommand(rec, "72");
    if (reply.overlong) {
        SetReason(kReasonFailed);
        return false;
    }
    if (reply.text.empty()) {
        SetReason(kReasonNoAnswer);
        return false;
    }
    std::string block;
    if (keyMode == 1) {
        if (reply.text.size() >= 9 + kPinBlockMode1) block = reply.text.substr(9, kPinBlockMode1);
    } else if (reply.text.size() > 4) {
        const size_t etx = reply.text.find(kEtx, 4);
        block = reply.text.substr(4, etx == std::string::npos ? std::string::npos : etx - 4);
    }
    WipeText(reply.text);
    const bool fits = keyMode == 1 ? block.size() == kPinBlockMode1 : (!block.empty() && block.size() <= kPinAnswerMax);
    if (!fits) {
        WipeText(block);
        SetReason(kReasonFailed);
        LibraryLog("PIN reply of the pad is not a PIN answer");
        return false;
    }
    std::memcpy(pinBlockOut, block.c_str(), block.size() + 1);
    WipeText(block);
    return true;
}

void RemoveSession(SerDevSession* rec) {
    SessionList& s = Sessions();
    SwitchReader(*rec, false);
    CloseDevicePort(rec->handle);
    WipeText(rec->rx);
    for (SerDevSession** p = &s.head; *p; p = &(*p)->next) {
        if (*p == rec) {
            *p = rec->next;
            break;
        }
    }
    delete rec;
}

// Text the caller hands over: bounded and free of control characters, so
// that it can never end or split a packet.
bool PlainText(const char* text, size_t maxLength) {
    if (!text) return false;
    const size_t n = ::strnlen(text, maxLength + 1);
    if (n > maxLength) return false;
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x20) return false;
    }
    return true;
}

struct Delivery {
    SwipeCallback callback;
    int session;
    std::string text;
};

void ReadWaiting(SerDevSession& rec) {
    char c = 0;
    for (int i = 0; i < kPassReadLimit && ReadOne(rec, c); ++i) rec.rx.push_back(c);
}

// Takes the first complete packet (STX … ETX and its check byte) out of the
// received bytes. A wrong check byte is answered NAK and the packet
// dropped; a good one ACK, and a swipe becomes a delivery.
void TakePacket(SerDevSession& rec, std::vector<Delivery>& out) {
    std::string& rx = rec.rx;
    const size_t stx = rx.find(kStx);
    if (stx == std::string::npos) return;
    const size_t etx = rx.find(kEtx, stx + 1);
    if (etx == std::string::npos || etx + 1 >= rx.size()) return;
    if (PacketLrc(rx.substr(stx + 1, etx - stx)) != rx[etx + 1]) {
        WriteBytes(rec, std::string(1, kNak));
        WipeText(rx);
        return;
    }
    WriteBytes(rec, std::string(1, kAck));
    std::string text;
    if (rec.deviceType == 1) {
        const std::string body = rx.substr(stx + 1, etx - stx - 1);
        if (body.compare(0, 3, "81.") == 0) {
            text = body.substr(3);
            if (text.empty() || text.back() != '?') text = ";" + text + "?";
            WriteBytes(rec, BuildPacket(kStx, "Q2"));
        }
        std::string wipe = body;
        WipeText(wipe);
    } else {
        text = rx.substr(stx, etx - stx);
        for (size_t p = text.find(std::string{kStx, kDle}); p != std::string::npos;
             p = text.find(std::string{kStx, kDle}, p)) {
            text.erase(p, 1);
        }
    }
    WipeText(rx);
    for (char& b : text) {
        if (b == 0) b = 0x01;
    }
    // A swipe that comes before a callback is registered has nobody to go
    // to: it was acknowledged and is dropped.
    if (!text.empty() && rec.callback) out.push_back({rec.callback, rec.handle, std::move(text)});
    WipeText(text);
}

int ReasonToCode(unsigned reason, int noAnswer) {
    switch (reason) {
        case kReasonNoAnswer: return noAnswer;
        case kReasonCancelled: return NVXAPI_CANCELLED;
        case kReasonKeyRefused: return NVXAPI_KEY_REFUSED;
        default: return NVXAPI_FAILED;
    }
}

}  // namespace

char PacketLrc(const std::string& bytes) {
    char lrc = 0;
    for (char b : bytes) lrc = static_cast<char>(lrc ^ b);
    return lrc;
}

std::string BuildPacket(char framing, const std::string& text) {
    std::string p(1, framing);
    p += text;
    p.push_back(framing == kSi ? kSo : kEtx);
    p.push_back(PacketLrc(p.substr(1)));
    return p;
}

void WaitSixteenths(int n) {
    platform::Clock& clock = platform::GetClock();
    const int64_t end = clock.MonotonicMs() + static_cast<int64_t>(n) * 1000 / 16;
    for (int64_t now = clock.MonotonicMs(); now < end; now = clock.MonotonicMs()) {
        clock.SleepMs(end - now < 10 ? end - now : 10);
    }
}

void PrepareSessions() { Sessions(); }

void PollTimerProc() {
    std::vector<Delivery> out;
    {
        std::lock_guard<std::mutex> lock(Sessions().mu);
        for (SerDevSession* rec = Sessions().head; rec; rec = rec->next) {
            if (!rec->polling) break;
            ReadWaiting(*rec);
            TakePacket(*rec, out);
            if (rec->rx.size() > kRxLimit) WipeText(rec->rx);
        }
    }
    for (Delivery& d : out) {
        d.callback(d.session, d.text.c_str());
        WipeText(d.text);
    }
}

}  // namespace nvxapi

using namespace nvxapi;

extern "C" {

NVXAPI_EXPORT int nvxSerDevBeginSession(const char* port, int deviceType, int option) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = GetSessionRecord();
    if (rec->handle >= 0) {
        // One session at a time: the open one stays as it is and can still
        // be ended by its id.
        LibraryLog("Begin refused: a session is open");
        return NVXAPI_PORT_REFUSED;
    }
    const int handle = OpenDevicePort(port, deviceType);
    if (handle < 0) {
        const unsigned reason = LastReason();
        LibraryLog("Unable to open port " + std::string(port ? port : "") + ".  Error: " + std::to_string(reason));
        return (reason == kReasonAccessDenied || reason == kReasonAlreadyAssigned) ? NVXAPI_PORT_REFUSED
                                                                                   : NVXAPI_FAILED;
    }
    rec->handle = handle;
    if (!InitDevice(*rec, deviceType, option)) {
        const unsigned reason = LastReason();
        CloseDevicePort(rec->handle);
        rec->handle = -1;
        LibraryLog("Device start failed.  Error: " + std::to_string(reason));
        switch (reason) {
            case kReasonBadDeviceType: return NVXAPI_BAD_DEVICE_TYPE;
            case kReasonNoAnswer: return NVXAPI_START_NO_ANSWER;
            case kReasonBadOption: return NVXAPI_BAD_OPTION;
            default: return NVXAPI_FAILED;
        }
    }
    rec->polling = 1;
    rec->swipeActive = 0;
    if (!SwipePollRunning()) LibraryLog("No swipe poll is running: swipes will not be delivered");
    return rec->handle;
}

NVXAPI_EXPORT int nvxSerDevEndSession(int session) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = FindSession(session);
    if (!rec) return NVXAPI_NO_SESSION;
    RemoveSession(rec);
    return NVXAPI_OK;
}

NVXAPI_EXPORT int nvxSerDevCallbackIs(int session, SwipeCallback callback) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = FindSession(session);
    if (!rec) return NVXAPI_NO_SESSION;
    rec->callback = callback;
    return NVXAPI_OK;
}

NVXAPI_EXPORT int nvxSerDevActivateCardSwipe(int session) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = FindSession(session);
    if (!rec) return NVXAPI_NO_SESSION;
    if (!rec->callback) return NVXAPI_NO_CALLBACK;
    return SwitchReader(*rec, true) ? NVXAPI_OK : NVXAPI_FAILED;
}

NVXAPI_EXPORT int nvxSerDevDeactivateCardSwipe(int session) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = FindSession(session);
    if (!rec) return NVXAPI_NO_SESSION;
    return SwitchReader(*rec, false) ? NVXAPI_OK : NVXAPI_FAILED;
}

NVXAPI_EXPORT int nvxSerDevSelectMasterKey(int session, int keyIndex) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = FindSession(session);
    if (!rec) return NVXAPI_NO_SESSION;
    if (rec->deviceType == 2) return NVXAPI_NOT_FOR_TYPE;
    if (keyIndex < 0 || keyIndex > 9) return NVXAPI_BAD_ARGUMENT;
    if (SelectKey(*rec, keyIndex)) return NVXAPI_OK;
    return LastReason() == kReasonKeyRefused ? NVXAPI_KEY_REFUSED : NVXAPI_FAILED;
}

NVXAPI_EXPORT int nvxSerDevGetPin(int session, const char* account, const char* amount, const char* workingKey,
                                  int keyMode, char* pinBlockOut) {
    std::lock_guard<std::mutex> lock(Sessions().mu);
    SerDevSession* rec = FindSession(session);
    if (!rec) return NVXAPI_NO_SESSION;
    if (rec->deviceType == 2) return NVXAPI_NOT_FOR_TYPE;
    if (keyMode == 1 && (!PlainText(workingKey, 16) || std::strlen(workingKey) != 16)) return NVXAPI_BAD_ARGUMENT;
    if (!PlainText(account, 19) || std::strlen(account) < 8) return NVXAPI_BAD_ARGUMENT;
    if (!PlainText(amount ? amount : "", 16) || !pinBlockOut) return NVXAPI_BAD_ARGUMENT;
    if (RequestPin(*rec, account, keyMode == 1 ? workingKey : "", amount ? amount : "", pinBlockOut, keyMode))
        return NVXAPI_OK;
    return ReasonToCode(LastReason(), NVXAPI_NO_ANSWER);
}

}  // extern "C"
