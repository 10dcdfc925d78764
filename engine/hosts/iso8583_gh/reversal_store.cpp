// The reversal file and the track-2 card recognition of the G and H modules.
//
// A request is copied into the reversal file before it goes to the host and
// the copy is dropped once the host has answered. A copy that is still there
// when the next request starts means the earlier request may have reached
// the host unanswered: that request is reversed first. The file is a batch
// file of at most one record, appended and flushed to the disk, so a copy
// kept before a crash is found by the next process.
#include "core/amounts.h"
#include "core/answer_table.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/iso8583_gh/gh_family.h"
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

Text ReversalFileName() { return ProcFetch(FilePrefix) + kReversalSuffix; }

Text VariantLetter() { return RightText(KeyedText(2, ProcFetchNum(MerchantIndex)), 1); }

void KeepCopy() {
    const Text record = ProcFetch(HostRecord);
    const Text kind = LeftText(record, 2);
    const bool keep = kind == "01" || kind == "02" || (kind == "04" && VariantLetter() == "H");
    if (!keep) return;
    // The message travels in the record's response value.
    const Text response = ProcFetch(ResponseText);
    const Text error = ProcFetch(FileErrorText);
    ProcStore(record, ResponseText);
    ProcStore(Text(), FileErrorText);
    int32_t extension = kRecordTwoLines;
    AppendBatchRecord(ReversalFileName(), extension);
    // The copy kept reverses the message before the next request: the
    // journal does not reverse it a second time. A copy that could not be
    // kept leaves the message to the journal.
    if (ProcFetch(FileErrorText).empty()) journal::ReversalKeptByModule();
    ProcStore(response, ResponseText);
    ProcStore(error, FileErrorText);
}

// The kept copy becomes the current request; false when there is none.
bool TakeCopy(int32_t& code, int32_t& entry) {
    // No file at all is the usual case: nothing was ever kept.
    if (!platform::FindFileNoCase(BatchDataPath(ReversalFileName()))) return false;
    BatchFileReader reader(ReversalFileName());
    BatchValues values;
    if (!reader.IsOpen() || !reader.Next(values, true)) return false;
    Text tag = ReversalFileName();
    int32_t park = kParkRequest;
    SaveRequestContext(tag, park);
    StoreBatchValues(values, kRecordTwoLines);
    int32_t form = -3;
    Showf(form);
    entry = kRoutingEntry;
    SelectProcessorEntry(entry);
    // Without a routing answer the copy stays with the merchant in use.
    if (entry < 0) entry = ProcFetchNum(MerchantIndex);
    ProcStore("0", BinFloorBase + entry);
    code = TextToNum(LeftText(TxCodeMapping(entry, 0), 2));
    ProcStore(ProcFetch(ResponseText), HostRecord);
    return true;
}

void Finish(int32_t& entry, int32_t networkFlag) {
    CreateEmptyFile(ReversalFileName());
    if (networkFlag == 0) {
        Text tag = ReversalFileName();
        int32_t takeBack = kTakeBackRequest;
        SaveRequestContext(tag, takeBack);
    }
    entry = ProcFetchNum(MerchantIndex);
    Text number;
    NextSequenceNumber(0, number);
}

}  // namespace

void ReversalCopyStore(int32_t& mode, int32_t& code, int32_t& entry, int32_t networkFlag) {
    if (mode == kKeepCopy) {
        KeepCopy();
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
        CreateEmptyFile(ReversalFileName());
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
