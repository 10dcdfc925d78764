/*
 * Prepares one stored request, already in the request slots, for another authorization. The
 * record's merchant is settled first, and a record of another merchant is only written out, with
 * skip set. For the wanted merchant the text behind the approval code is split into date, time,
 * sequence, status and answer. When that yields a time, a C5 may also be rebuilt as CO or C1 and
 * its fields shifted. The results end in the answer slots and in fields 21 and 22.
 */
#include "txn/stored_request_conversion.h"

#include <algorithm>

#include "batch/batch.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "setup/setup.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kMsgOk = 682;
constexpr int32_t kApprovalCodeLength = 6;
constexpr int32_t kDateLength = 10;
constexpr int32_t kTimeLength = 8;
constexpr int32_t kSequenceLength = 6;
// Moves write up to field 19 and read up to field 20, so the date and time in 21 and 22 are never
// drawn into the form.
constexpr int32_t kLastMovedField = 19;
constexpr int32_t kDateField = 21;
constexpr int32_t kTimeField = 22;

// Layout behind the code: "~", 10 characters of date, 8 of time, 6 of sequence, a status of free
// length, "~", then the answer. An empty date or time makes ConvertStoredRequest use the current
// ones.
struct OfflineExtension {
    std::string date, time, sequence, status, answer;
};

// What follows the six characters of an offline approval code.
OfflineExtension TakeApart(const std::string& rest) {
    OfflineExtension x;
    if (LeftText(rest, 1) != "~") {
        x.answer = rest;
        return x;
    }
    const std::string body = MidTextFrom(rest, 2);
    const int32_t second = FindText(body, "~");
    // Without a second "~", or with too little text for a date, the fixed columns are not read.
    if (second == 0 || TextLength(body) < kDateLength) {
        if (second > 0) x.answer = MidTextFrom(body, second + 1);
        return x;
    }
    x.date = LeftText(body, kDateLength);
    x.time = MidText(body, kDateLength + 1, kTimeLength);
    x.sequence = MidText(body, kDateLength + kTimeLength + 1, kSequenceLength);
    const int32_t statusStart = kDateLength + kTimeLength + kSequenceLength + 1;
    // Positions count from 1, so the status starts at 25: a second "~" at 26 gives one character
    // of status, one at 25 gives none. The test keeps the length from going negative.
    x.status =
        second > statusStart ? MidText(body, statusStart, second - statusStart) : std::string();
    x.answer = MidTextFrom(body, second + 1);
    return x;
}

bool ProcessorNeedsSale(int32_t settleCode) {
    if (settleCode == 'M') return true;
    // The range test comes before the cast, so a code that is no single character cannot match a
    // letter by truncation.
    return ProcFetchNum(CaptureMode) == 0 && settleCode > 0 && settleCode < 256 &&
           FindText("07Ijru", std::string(1, static_cast<char>(settleCode))) > 0;
}

// The fields of the stored form moved to where the rebuilt form has them.
void MoveFields(int32_t a, int32_t oldExtra, int32_t newStreet) {
    const bool oldHas = oldExtra != -1;
    const bool newHas = newStreet != -1;
    if (oldHas == newHas) {
        // The approval code at a drops out and the later fields close the gap by one.
        for (int32_t i = a; i <= kLastMovedField; ++i) PutField(GetField(i + 1), i);
    } else if (newHas) {
        // The new form has two fields more, and the approval code's place is reused, so the rest
        // moves up by one: with a = 5, old field 6 lands in 7, and 5 and 6 are emptied. Running
        // downwards reads each field before it is overwritten.
        for (int32_t i = kLastMovedField; i >= a + 2; --i) PutField(GetField(i - 1), i);
        PutField(std::string(), a);
        PutField(std::string(), a + 1);
    } else {
        // The approval code and the two extra fields behind it all go, so field a takes what stood
        // in a + 3.
        for (int32_t i = a; i <= kLastMovedField - 2; ++i) PutField(GetField(i + 3), i);
    }
}

}  // namespace

void ConvertStoredRequest(int32_t& processorChar, std::string& processorCode,
                          int32_t wantedMerchant, int32_t& converted, int32_t& skip,
                          int32_t entryIndex, int32_t outFileNo) {
    int32_t m = ProcFetchNum(MerchantIndex);
    // The index counts from 0 and the letters from 1; a blank letter at the merchant's place makes
    // it merchant 4.
    if (m < 4 && MidText(ProcFetch(MerchantLetters), m + 1, 1) == " ") m = 4;
    if (m == wantedMerchant && FindText(GetField(0), "~") > 0) {
        std::string section = "~";
        ReadSetup(section);
        if (section == "\"") {
            // An index of -1 sends the record down the pass-through branch below, after the "|"
            // section has been read in place of the record's own.
            m = -1;
            section = "|";
            ReadSetup(section);
        } else {
            processorChar = ProcFetchNum(ProcessorEntryCode + entryIndex);
            processorCode = processorChar > 0 && processorChar < 256
                                ? std::string(1, static_cast<char>(processorChar))
                                : std::string();
            ProcStoreNum(ProcFetchNum(MerchantProcessor + m), ProcessorCode);
        }
    }
    if (m != wantedMerchant) {
        // Another merchant's record passes through; its accounts stay
        // scrambled as the batch keeps them.
        WriteRequestRecord(outFileNo, 1, -1);
        // converted is not touched on this path, so the caller must set it beforehand.
        skip = 1;
        return;
    }
    converted = -1;
    OfflineExtension x;
    const int32_t a = ProcFetchNum(ApprovalCodeField);
    if (a != -1) {
        const std::string value = GetField(a);
        if (TextLength(value) > kApprovalCodeLength) {
            PutField(LeftText(value, kApprovalCodeLength), a);
            x = TakeApart(MidTextFrom(value, kApprovalCodeLength + 1));
        }
    }
    // A time is present only when the extension was split by its columns, which also means that
    // the form has an approval-code field.
    if (!x.time.empty() && ProcFetch(RequestText) == "C5" &&
        ProcessorNeedsSale(ProcFetchNum(SettleProcessorCode))) {
        const bool ship =
            ProcFetchNum(CaptureMode) != 0 || ProcFetchNum(IndustryClass) != Industry::MailOrder;
        ProcStore(ship ? "CO" : "C1", RequestText);
        ProcStoreNum(ship ? 8 : 1, TxnType);
        // The old positions must be read before Showf rebuilds the form; the new street position
        // is read after it.
        const int32_t oldExtra =
            std::max(ProcFetchNum(AvsPostalField), ProcFetchNum(AvsStreetField));
        int32_t mode = -3;
        Showf(mode);
        if (a != -1) MoveFields(a, oldExtra, ProcFetchNum(AvsStreetField));
    }
    const int32_t postal = ProcFetchNum(AvsPostalField);
    if (postal != -1 && GetField(postal).empty()) PutField("00000", postal);
    // If either is missing, the status, answer and sequence are replaced as well, so the five
    // values belong together.
    if (x.date.empty() || x.time.empty()) {
        SetDateTimeSlots();
        // A record without its own date and time is stored with the ones it
        // is authorized at now.
        x.date = ProcFetch(TxnDate);
        x.time = ProcFetch(TxnTime);
        x.status = "A";
        x.answer = MessageText(kMsgOk);
        ProcStoreNum(0, SettleFlag);
        TrainingResponse(x.answer);
        // SettleFlag is 0 just for the TrainingResponse call and ends as -1, whatever it held
        // before.
        ProcStoreNum(-1, SettleFlag);
        x.sequence = "000000";
    }
    ProcStore(x.sequence, SequenceNumber);
    ProcStore(x.answer, ResponseText);
    ProcStore(x.status, TxnStatus);
    PutField(x.date, kDateField);
    PutField(x.time, kTimeField);
    ProcStore(x.date, TxnDate);
    ProcStore(x.time, TxnTime);
    skip = 0;
}

}  // namespace nvx
