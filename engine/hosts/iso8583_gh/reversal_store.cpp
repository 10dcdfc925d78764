// The reversal file and the track-2 card recognition of the G and H modules.
//
// A request is copied into the reversal file before it goes to the host. A
// copy handed to the module (its exchange ended with no answer the batch
// could take) means that the request may have reached the host unanswered:
// the next request of any program reverses it first. The file belongs to
// the installation: each program keeps its own copies in it, claims what it
// works on, and drops a copy only once the reversal of it is answered, or
// once the journal holds its message no more (kept_copies.h).
#include <optional>

#include "core/amounts.h"
#include "core/answer_table.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
#include "hosts/iso8583_gh/kept_copies.h"
#include "hosts/iso8583_gh/neighbour_services.h"
#include "platform/files.h"
#include "txn/batch_append.h"
#include "txn/batch_line.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

inline constexpr const char* kReversalSuffix = "REV";
constexpr int32_t kKeepCopy = -1;
constexpr int32_t kLookForCopy = 0;
constexpr int32_t kDiscardCopy = 99;
constexpr int32_t kParkRequest = 200;
constexpr int32_t kTakeBackRequest = 201;
constexpr int32_t kRoutingEntry = 99;
constexpr int32_t kReversalClass = 4;
constexpr int32_t kNetworkClass = 8;
constexpr int32_t kMsgNoAnswer = 104;

// The copies this program works on, for the life of its request.
struct CopiesInHand {
    std::optional<gh::RequestCopy> kept;   // of its own request in flight
    std::optional<gh::RequestCopy> taken;  // handed to the module, reversed now
    bool parked = false;                   // the request waits behind the copy taken
    void reset() { *this = CopiesInHand(); }
};

CopiesInHand& Copies() {
    static CopiesInHand copies;
    return copies;
}

void ResetCopies() { Copies().reset(); }
NVX_REGISTER_RESET(ResetCopies);

Text ReversalFileName() { return ProcFetch(FilePrefix) + kReversalSuffix; }

Text VariantLetter() { return RightText(KeyedText(2, ProcFetchNum(MerchantIndex)), 1); }

// The link of the message the exchange sends now: the letter and trace
// number the journal keeps it under.
std::string LinkOfExchange() {
    return gh::CopyLink(gh::MerchantLetter(ProcFetchNum(MerchantIndex)), ProcFetch(TraceNumber));
}

// The kept copy becomes the current request; false when there is none.
bool TakeCopy(int32_t& code, int32_t& entry) {
    // A journal record's message goes as itself; the copy waits for the
    // module's next request of its own.
    if (journal::SendingRecordsMessage()) return false;
    std::optional<gh::RequestCopy> copy = gh::TakeLeftCopy(LinkOfExchange());
    if (!copy) return false;
    Copies().taken = copy;
    Text tag = ReversalFileName();
    int32_t park = kParkRequest;
    SaveRequestContext(tag, park);
    Copies().parked = true;
    // The copy's own marks (the module's to reverse, the journal's link
    // in the key) are the file's, not the request's.
    const Text key = ProcFetch(RecordKey);
    StoreBatchValues(gh::RequestValuesOf(*copy), kRecordTwoLines);
    ProcStore(key, RecordKey);
    int32_t form = -3;
    Showf(form);
    entry = kRoutingEntry;
    SelectProcessorEntry(entry);
    // Without a routing answer the copy stays with the merchant in use.
    if (entry < 0) entry = ProcFetchNum(MerchantIndex);
    ProcStore("0", BinFloorBase + entry);
    code = TextToNum(LeftText(TxCodeMapping(entry, 0), 2));
    ProcStore(ProcFetch(ResponseText), HostRecord);
    // The reversal goes under the exchange's record, which the copy now
    // names: the journal leaves its undoing to the copy.
    journal::ReversalKeptByModule();
    return true;
}

// The copy in hand dropped: the one reversed now, else the request's own.
void DropCopyInHand() {
    CopiesInHand& c = Copies();
    std::optional<gh::RequestCopy>& copy = c.taken ? c.taken : c.kept;
    if (copy && gh::DropRequestCopy(*copy)) copy.reset();
}

// The request that waited behind the copy taken is the current one again.
void TakeBackWaitingRequest() {
    Text tag = ReversalFileName();
    int32_t takeBack = kTakeBackRequest;
    SaveRequestContext(tag, takeBack);
    Copies().parked = false;
}

void Finish(int32_t& entry, int32_t networkFlag) {
    CopiesInHand& c = Copies();
    if (c.taken && gh::DropRequestCopy(*c.taken)) c.taken.reset();
    if (networkFlag == 0) {
        // The request goes next under the record its copy's reversal went
        // under, as a message of its own.
        if (c.parked) journal::KeptCopyTakenBack();
        TakeBackWaitingRequest();
    }
    entry = ProcFetchNum(MerchantIndex);
    Text number;
    NextSequenceNumber(0, number);
}

}  // namespace

bool KeepReversalCopy(std::string& why) {
    why.clear();
    const Text record = ProcFetch(HostRecord);
    const Text kind = LeftText(record, 2);
    const bool keep = kind == "01" || kind == "02" || (kind == "04" && VariantLetter() == "H");
    if (!keep) return true;
    // The message travels in the record's response value, the journal's
    // link in its key.
    const std::string link = LinkOfExchange();
    const Text response = ProcFetch(ResponseText);
    const Text key = ProcFetch(RecordKey);
    const Text block = ProcFetch(ReceiptBlock);
    ProcStore(record, ResponseText);
    ProcStore(link, RecordKey);
    ProcStore(Text(), ReceiptBlock);
    const std::string text = BatchRecordToAppend(ReversalFileName(), kRecordTwoLines);
    ProcStore(response, ResponseText);
    ProcStore(key, RecordKey);
    ProcStore(block, ReceiptBlock);
    // While the setup switches file writing off nothing is kept: the
    // message is the journal's to undo.
    if (text.empty()) return true;
    gh::RequestCopy copy;
    if (!gh::KeepRequestCopy(text, link, copy, why)) {
        WriteLog("Reversal copy not kept, the request does not go: " + why);
        return false;
    }
    Copies().kept = copy;
    // The copy kept reverses the message: the journal does not reverse it
    // a second time.
    journal::ReversalKeptByModule();
    return true;
}

void DropReversalCopyOfRequest() {
    CopiesInHand& c = Copies();
    if (c.kept && gh::DropRequestCopy(*c.kept)) c.kept.reset();
}

void DropCopyOfFinishedRequest() {
    CopiesInHand& c = Copies();
    if (!c.kept) return;
    // A journal that cannot be read might still hold the message.
    std::vector<journal::Entry> open;
    std::string why;
    if (!journal::ReadOpenRecords(open, why)) return;
    for (const journal::Entry& e : open)
        if (e.road == journal::Road::ModuleFile && gh::CopyLink(e.letter, e.trace) == c.kept->link)
            return;
    if (gh::DropRequestCopy(*c.kept)) c.kept.reset();
}

bool PutBackRequestBehindStandingReversal() {
    CopiesInHand& c = Copies();
    if (!c.parked) return false;
    // The copy stays in the file, marked as the module's to reverse; this
    // program lets go of it with its next request. It is no longer the copy
    // in hand: nothing later in this exchange may drop it.
    c.taken.reset();
    TakeBackWaitingRequest();
    ProcStore(MessageText(kMsgNoAnswer), ResponseText);
    ProcStoreNum(0, AuthorizeOKStore);
    ProcStoreNum(0, AuthOK);
    WriteLog("Kept reversal not taken back: it stands, and the request behind it was not sent");
    return true;
}

void ForgetReversalCopies() {
    Copies().reset();
    gh::ReleaseClaims();
}

void ReversalCopyStore(int32_t& mode, int32_t& code, int32_t& entry, int32_t networkFlag) {
    if (mode == kKeepCopy) {
        std::string why;
        KeepReversalCopy(why);
        return;
    }
    if (mode == kLookForCopy) {
        int32_t messageClass = 0;
        if (networkFlag == 0 && TakeCopy(code, entry)) {
            mode = 1;
            messageClass = kReversalClass;
        } else if (networkFlag != 0) {
            messageClass = kNetworkClass;
        }
        if (messageClass != 0) ProcStore(FormatSignedNum(messageClass, 2) + "0000", MessageBody);
        return;
    }
    if (mode == kDiscardCopy) {
        DropCopyInHand();
        mode = 0;
        return;
    }
    Finish(entry, networkFlag);
    mode = 0;
}

namespace {

struct ClassRange {
    int32_t low;
    int32_t high;
    int32_t cardClass;
};

constexpr ClassRange kClassRanges[] = {
    {5000, 5099, 1}, {5600, 5899, 1}, {6000, 6999, 1}, {3528, 3589, 2},
    {5100, 5599, 3}, {3400, 3499, 4}, {3700, 3799, 4}, {4000, 4999, 5},
    {3000, 3059, 6}, {3600, 3699, 6}, {3800, 3899, 6},
};
constexpr int32_t kOtherClass = 7;
constexpr int32_t kDomesticClass = 1;

int32_t ClassOfPrefix(int32_t prefix) {
    for (const ClassRange& r : kClassRanges)
        if (prefix >= r.low && prefix <= r.high) return r.cardClass;
    return kOtherClass;
}

bool CheckDigitRight(const Text& account) {
    Text digits = account;
    int32_t mode = 0;
    CheckDigitOK(digits, mode);
    return mode == -1;
}

bool DomesticLooking(const Text& account) {
    if (LeftText(account, 3) == "672") return false;
    const int32_t two = TextToNum(LeftText(account, 2));
    return two == 50 || (two >= 56 && two <= 58) || (two >= 60 && two <= 69);
}

}  // namespace

void ClassifyCard(int32_t& result) {
    const Text letter = VariantLetter();
    if (letter != "G" && letter != "H") {
        result = 0;
        return;
    }
    const Text track2 = ProcFetch(Track2Text);
    const Text track3 = ProcFetch(TrackExtraText);
    int32_t prefix = 0;
    if (!track2.empty()) {
        prefix = TextToNum(LeftText(track2, 4));
    } else if (ProcFetchNum(AccountField) != -1) {
        prefix = TextToNum(LeftText(GetField(ProcFetchNum(AccountField)), 4));
    }
    const int32_t cardClass = ClassOfPrefix(prefix);
    bool markA = false, markB = false, markC = false, markD = false;
    bool domestic = false;
    if (!track2.empty()) {
        const int32_t eq = FindText(track2, "=");
        const Text account = eq > 0 ? LeftText(track2, eq - 1) : track2;
        if (!CheckDigitRight(account)) {
            result = -1;
            return;
        }
        domestic = DomesticLooking(account);
        if (domestic && track3.empty()) markA = true;
    }
    if (!track3.empty()) {
        const Text format = LeftText(track3, 2);
        const int32_t service = TextToNum(MidText(track3, 3, 2));
        const int32_t first = FindText(track3, "=");
        const int32_t second = first > 0 ? FindTextFrom(first + 1, track3, "=") : 0;
        const Text country = second > 0 ? MidText(track3, second + 1, 3) : Text();
        const Text currency = second > 0 ? MidText(track3, second + 4, 3) : Text();
        const Text flag1 = second > 0 ? MidText(track3, second + 29, 1) : Text();
        const Text flag2 = second > 0 ? MidText(track3, second + 31, 1) : Text();
        if (service == 59 && country == "280") {
            if (format == "01" && currency == "954" && flag1 == "0" && flag2 == "0") {
                markB = true;
            } else if (format == "00" && currency == "000") {
                if (flag1 == "1" && flag2 == "0")
                    markC = true;
                else if (flag1 >= "2" && flag1 <= "9" && !flag2.empty() && flag2 != "0")
                    markD = true;
            }
        } else if (service == 67) {
            markA = true;
        } else if (country != "280" && (service == 59 || (service >= 40 && service <= 48) ||
                                        (service >= 50 && service <= 58))) {
            markA = true;
        }
    }
    if (!domestic) markA = false;
    const bool marked = markA || markB || markC || markD;
    if (ProcFetchNum(SettleFlag) == 0 && cardClass == kDomesticClass && !marked) {
        result = -1;
        return;
    }
    result = cardClass;
}

}  // namespace nvx
