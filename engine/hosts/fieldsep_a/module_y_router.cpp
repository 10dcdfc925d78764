// The setup download of module "Y". Each step is one run of program "D":
// the start and option "N" build the request and queue the send program
// followed by the answer step; the answer step files the host's records into
// the setup and either queues the next request or ends the dialogue.
#include "hosts/fieldsep_a/module_y_router.h"

#include <algorithm>

#include "core/core.h"
#include "devices/devices.h"

namespace nvx {
namespace fsy {
namespace {

constexpr char kFsChar = 0x1C;
constexpr int32_t kCodeY = 'Y';
constexpr int32_t kRefusedCode = '-';
constexpr int32_t kMerchantEntries = 12;
// Card acceptance sets the letter "A" as the fourth merchant's processor.
constexpr int32_t kAcceptedLetter = 'A';
constexpr int32_t kFourthMerchantSlot = MerchantProcessor + 3;
constexpr int32_t kFourthMerchant = 3;
constexpr int32_t kDownloadSendMode = 17;
inline constexpr const char* kCardPairs = "VSMCDSAXDNCB";
// Program entries the dialogue queues: the send program with a blank
// option, then this program again to read the answer; to go on, the send
// program closes the line first and this program sends the next request.
inline constexpr const char* kSendThenRead = "C DQ";
inline constexpr const char* kCloseThenNext = "CEDN";

void ResetRouter() { Router().reset(); }
NVX_REGISTER_RESET(ResetRouter);

void StoreSlotText(const Text& v, int32_t slot) { ProcStore(v, slot); }

// The values of the setup tables go through the result slot.
void StoreKeyed(int32_t section, int32_t item, const Text& v) {
    ProcStore(v, ResultText);
    KeyedText(-section, item);
}

void CardAcceptance(const Text& v) {
    int32_t k = FindText(kCardPairs, LeftText(v, 2));
    if (LeftText(v, 2).size() < 2) k = 0;
    if (k == 0) return;
    if (k == 1) ProcStore(MidText(v, 12, 4) + "00", MaxAmount);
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
    ProcStore(DownloadRequest(Router().body), HostRecord);
    // The send program frames it and waits for the answer as for every
    // download request.
    ProcStoreNum(kDownloadSendMode, LinkExitCode);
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
        const int32_t fs = FindText(rest, Text(1, kFsChar));
        // A record without FS behind it runs to the end of the answer.
        const int32_t end = fs > 0 ? fs : TextLength(rest) + 1;
        const Text v = MidText(rest, 4, end - 4);
        rest = MidTextFrom(rest, end + 1);
        switch (type) {
            case 67: StoreSlotText(v, MerchantId); break;
            case 68: StoreSlotText(v, DownloadValue68); break;
            case 69: StoreSlotText(v, DownloadValue69); break;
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
            fsy::BuildRequest(entryQueue);
            break;
    }
}

}  // namespace nvx
