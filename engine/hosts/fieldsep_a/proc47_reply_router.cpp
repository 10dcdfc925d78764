// The setup download of module "Y". Each step is one run of program "D":
// the start and option "N" build the request and queue the send program
// followed by the answer step; the answer step files the host's records into
// the setup and either queues the next request or ends the dialogue.
#include "hosts/fieldsep_a/proc47_reply_router.h"

#include <algorithm>
#include <string_view>

#include "core/control_chars.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "devices/devices.h"

namespace nvx {
namespace fsy {
namespace {

using ascii::kFs;
constexpr int32_t kCodeY = 'Y';
constexpr int32_t kRefusedCode = '-';
constexpr int32_t kMerchantEntries = 12;
// Card acceptance sets the letter "A" as the fourth merchant's processor.
constexpr int32_t kAcceptedLetter = 'A';
constexpr int32_t kFourthMerchantSlot = MerchantProcessor + 3;
constexpr int32_t kFourthMerchant = 3;
inline constexpr const char* kCardPairs = "VSMCDSAXDNCB";
// Program entries the dialogue queues: the send program with a blank
// option, then this program again to read the answer; to go on, the send
// program closes the line first and this program sends the next request.
inline constexpr const char* kSendThenRead = "C DQ";
inline constexpr const char* kCloseThenNext = "CEDN";

// Longest values the setup keeps from the host.
constexpr int32_t kLongestPhone = 30;
constexpr int32_t kLongestMerchantId = 20;
constexpr int32_t kLongestItem = 40;

void ResetRouter() { Router().reset(); }
NVX_REGISTER_RESET(ResetRouter);

void StoreSlotText(const Text& name, const Text& v, int32_t slot, int32_t longest) {
    const bool ok = DownloadValueOk(v, longest, DownloadKind::Text);
    LogDownloadedValue(name, ProcFetch(slot), v, ok);
    if (ok) ProcStore(v, slot);
}

// The values of the setup tables go through the result slot.
void StoreKeyed(int32_t section, int32_t item, const Text& v) {
    const bool ok = DownloadValueOk(v, kLongestItem, DownloadKind::Text);
    LogDownloadedValue("setup item " + NumToText(section) + "/" + NumToText(item),
                       KeyedText(section, item), v, ok);
    if (!ok) return;
    ProcStore(v, ResultText);
    KeyedText(-section, item);
}

void CardAcceptance(const Text& v) {
    int32_t k = FindText(kCardPairs, LeftText(v, 2));
    if (LeftText(v, 2).size() < 2) k = 0;
    if (k == 0) return;
    if (k == 1) {
        // The card limit in whole units: exactly four digits, or the limit
        // stays as it was.
        const Text units = MidText(v, 12, 4);
        const bool ok = TextLength(units) == 4 && DownloadValueOk(units, 4, DownloadKind::Digits);
        LogDownloadedValue("card limit", ProcFetch(MaxAmount), units + "00", ok);
        if (ok) ProcStore(units + "00", MaxAmount);
    }
    k = std::min((k - 1) / 2, 4);
    if (k <= 1) return;
    const Text kind = MidText(v, 10, 2);
    if (TextLess(kind, "02")) {
        ProcStoreNum(kRefusedCode, MerchantProcessor2 + k);
    } else if (kind == "02") {
        ProcStoreNum(kRefusedCode, MerchantProcessor + k);
    }
}

void PhoneNumber(int32_t type, Text v) {
    const int32_t kind = type - 900;
    std::replace(v.begin(), v.end(), '-', ',');
    int32_t speed = 300;
    const int32_t n = FindText(v, "N");
    if (n > 0) {
        v.erase(static_cast<size_t>(n) - 1, 1);
        speed = 1200;
    }
    const bool ok = DownloadValueOk(v, kLongestPhone, DownloadKind::Phone);
    LogDownloadedValue("phone " + NumToText(kind), SetupTextTableB(0, 0, kind), v, ok);
    if (!ok) return;
    for (int32_t i = 0; i < kMerchantEntries; ++i) {
        const int32_t codes[2] = {ProcFetchNum(MerchantProcessor + i),
                                  ProcFetchNum(MerchantProcessor2 + i)};
        for (int32_t column = 0; column < 2; ++column) {
            if (codes[column] != kCodeY) continue;
            ProcStore(v, ResultText);
            SetupTextTableB(-(i + 1), column, kind);
            ProcStoreNum(speed, ResultText);
            SmallIntTable(-(i + 1), column, kind);
        }
    }
}

// The dialogue is over: the line flag comes back as it was.
void Finish() { ProcStoreNum(Router().savedLineFlag, OfflineMode); }

// The answer was filed and the dialogue ends: the setup record file keeps
// what came, and the line flag comes back.
void FinishWithSetup() {
    WriteSetupRecordFile();
    Finish();
}

void BuildRequest(const Text& entryQueue) {
    RouterState& st = Router();
    if (st.requests >= kMaxDownloadRequests) {
        // The host keeps asking: what came so far is kept, the dialogue ends.
        WriteLog("Setup download stopped after " + NumToText(st.requests) + " requests");
        FinishWithSetup();
        return;
    }
    ++st.requests;
    ProcStore(DownloadRequest(st.body), HostRecord);
    // The send program frames it and waits for the answer as for every
    // download request.
    ProcStoreNum(LinkRequest::NewMessage, LinkExitCode);
    ProcStore(Text(kSendThenRead) + entryQueue, PGMS);
}

void ReadAnswer(const Text& entryQueue) {
    RouterState& st = Router();
    // The link hands over the text between STX and ETX; the status stands
    // where every answer of this host has it, the records follow it.
    const Text reply = ProcFetch(ResponseText);
    int32_t c = -1;
    ClassifyEscTimeout(c);
    if (ProcFetchNum(LinkOutcome) == 0 || MidText(reply, 4, 2) != "00" || c != 0) {
        ProcStoreNum(0, LinkOutcome);
        Finish();
        return;
    }
    Text rest = TrimRightText(MidTextFrom(reply, 6));
    while (!rest.empty()) {
        const int32_t type = TextToNum(LeftText(rest, 3));
        const int32_t fs = FindText(rest, Text(1, kFs));
        // A record without FS behind it runs to the end of the answer.
        const int32_t end = fs > 0 ? fs : TextLength(rest) + 1;
        const Text v = MidText(rest, 4, end - 4);
        rest = MidTextFrom(rest, end + 1);
        switch (type) {
            case 67: StoreSlotText("merchant id", v, MerchantId, kLongestMerchantId); break;
            case 68: StoreSlotText("value 68", v, DownloadValue68, kLongestItem); break;
            case 69: StoreSlotText("value 69", v, DownloadValue69, kLongestItem); break;
            case 92:
                if (LeftText(v, 1) == "1") {
                    StoreKeyed(4, kFourthMerchant, MidText(v, 2, 12));
                    ProcStoreNum(kAcceptedLetter, kFourthMerchantSlot);
                }
                break;
            case 193:
                st.body = v;
                if (v != "2") {
                    ProcStore(Text(kCloseThenNext) + entryQueue, PGMS);
                } else {
                    FinishWithSetup();
                }
                return;
            case 900:
            case 901:
                PhoneNumber(type, v);
                FinishWithSetup();
                return;
            default:
                if (type >= 281 && type <= 290) {
                    CardAcceptance(v);
                } else if (type >= 641 && type <= 645) {
                    StoreKeyed(5, type - 641, v);
                }
                break;
        }
    }
    if (st.body == "0") {
        FinishWithSetup();
        return;
    }
    st.body = "0";
    BuildRequest(entryQueue);
}

}  // namespace

RouterState& Router() {
    static RouterState s;
    return s;
}

Text DownloadRequest(const Text& body) { return " 5620" + body + "010"; }

bool DownloadValueOk(const Text& v, int32_t longest, DownloadKind kind) {
    if (TextLength(v) > longest) return false;
    for (const char c : v) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == ';' || u < 0x20 || u > 0x7E) return false;
        if (kind == DownloadKind::Digits && (c < '0' || c > '9')) return false;
        if (kind == DownloadKind::Phone &&
            std::string_view("0123456789,*# ()ABCDEFGHIJKLMNOPQRSTUVWXYZ").find(c) ==
                std::string_view::npos)
            return false;
    }
    // A modem takes "+++" as its escape, and a word that begins with one of
    // its commands (dial, hang up, reset, settings, registers) as that
    // command, wherever a dial string or a setup line carries it.
    const Text upper = UpperText(v);
    if (FindText(upper, "+++") > 0) return false;
    // In a dial string any "AT" starts a command of its own.
    if (kind == DownloadKind::Phone && FindText(upper, "AT") > 0) return false;
    for (size_t at = 0; at < upper.size(); ++at) {
        if (at > 0 && upper[at - 1] != ' ' && upper[at - 1] != ',') continue;
        if (upper.compare(at, 2, "AT") != 0 || at + 2 >= upper.size()) continue;
        if (std::string_view("DHZ&SEO").find(upper[at + 2]) != std::string_view::npos) return false;
    }
    return true;
}

void LogDownloadedValue(const Text& item, const Text& old, const Text& v, bool taken) {
    // Only what the setup shows anyway: phone numbers, identification and
    // header texts, never card data.
    WriteLog(Text(taken ? "Setup download " : "Setup download refused ") + item + " old:" + old +
             " new:" + v);
}

}  // namespace fsy

void Proc47ReplyRouter() {
    fsy::RouterState& st = fsy::Router();
    const int32_t option = ProcFetchNum(ProgramOption);
    const Text entryQueue = ProcFetch(PGMS);
    ProcStore(entryQueue, PGMS);
    switch (option) {
        case 'N': fsy::BuildRequest(entryQueue); break;
        case 'Q': fsy::ReadAnswer(entryQueue); break;
        default:
            st.savedLineFlag = ProcFetchNum(OfflineMode);
            ProcStoreNum(-1, OfflineMode);
            st.body = "0";
            st.requests = 0;
            fsy::BuildRequest(entryQueue);
            break;
    }
}

}  // namespace nvx
