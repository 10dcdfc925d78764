/*
 * Turns a selected stored record into its follow-up request and writes the stored record back. It
 * compares the typed fields with their images, the fields as they were read, to decide whether the
 * record changed. Because the request slots serve both the follow-up and the stored record, one is
 * parked under the record's tag while the other is built or written. The parks and take-backs must
 * therefore stay paired and in order.
 */
#include "txn/stored_update.h"

#include <string>

#include "core/amounts.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/record_selection.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

constexpr int32_t kParkMode = 0;
constexpr int32_t kTakeBackMode = 1;

// Passes copies, so the caller's tag stays as it is whatever the call does to its arguments.
void Park(const std::string& tag) {
    std::string t = tag;
    int32_t mode = kParkMode;
    SaveRequestContext(t, mode);
}

void TakeBack(const std::string& tag) {
    std::string t = tag;
    int32_t mode = kTakeBackMode;
    SaveRequestContext(t, mode);
}

std::string Image(int32_t field) { return ProcFetch(kFieldImageFirst + field); }

bool In(const char* set, int32_t op) {
    return op > 0 && op < 256 && FindText(set, std::string(1, static_cast<char>(op))) > 0;
}

// The field that carries the first tag of the list, or -1.
int32_t TaggedField(const char* list) {
    std::string tags = list;
    const int32_t n = FindTagValue(tags);
    return n >= 0 ? n : -1;
}

// The image followed by every character of the entered text that the image
// does not hold, in the order typed.
std::string MergeFlagLetters(const std::string& image, const std::string& entered) {
    // An image "AB" with "BCA" entered gives "ABC".
    std::string out = image;
    for (char c : entered)
        if (image.find(c) == std::string::npos) out += c;
    return out;
}

}  // namespace

void UpdateSelectedRecord(int32_t writeFlag, int32_t& outFileNo, int32_t& writeMode,
                          int32_t approved, int32_t selected, int32_t& changed, int32_t keepChanged,
                          int32_t forceUpdate) {
    const int32_t op = ProcFetchNum(RunMode);
    const std::string statusRead = ProcFetch(TxnStatus);
    // Kept from before any "R" is set, so that the request sent at the end carries the record's
    // own first status letter.
    const std::string keptLetter = LeftText(statusRead, 1);
    const std::string recordTag = "1" + ProcFetch(SequenceNumber);
    const int32_t resend = ProcFetchNum(ResendRecord);
    const int32_t amountField = ProcFetchNum(AmountField);
    const int32_t amount2Field = ProcFetchNum(Amount2Field);
    std::string code = ProcFetch(RequestText);

    // Needs an approved record with an amount field, not yet marked changed, and one reason to
    // update. Being selected is no reason in mode 'c', which relies on the file exchange,
    // keepChanged or forceUpdate.
    const bool runs = approved != 0 && amountField != -1 && changed == 0 &&
                      (keepChanged != 0 || forceUpdate != 0 || (In("OXYCT", op) && selected != 0) ||
                       (ProcFetchNum(FileExchangeFlag) != 0 && In("CXYTc", op)));
    bool followUpOnly = false;
    if (runs) {
        int32_t k = amountField;
        if (op == 'T' && amount2Field != -1) {
            k = amount2Field;
            // A second amount typed on a "CA" counts as a change even when it equals its image.
            changed = code == "CA" && !GetField(k).empty() ? -1 : 0;
        } else if (op == 'O') {
            k = 0;
            changed = -1;
        }
        // In these modes selection alone marks a change; otherwise the amounts decide, normalized
        // on both sides so that the way they are written does not count.
        if ((In("CXYc", op) && selected != 0) ||
            CompareAmounts(NormalizeAmount(GetField(k)), NormalizeAmount(Image(k))) != 0)
            changed = -1;
        if (changed != 0) {
            if (op == 'c') {
                code = "GO";
                ProcStore(code, RequestText);
            } else if (resend == 0) {
                // Clearing the mark affects only what the caller sees; the steps below still run.
                // With resend set, the code is left alone here, so that the record is written back
                // under its own code and gets the new one at the end.
                if (keepChanged == 0) changed = 0;
                if (op == 'T' && code == "CA") code = "CT";
                if (op == 'C') code = "CO";
                ProcStore(code, RequestText);
            }
            // Saves the request as typed, before the status and totals are changed for the stored
            // copy.
            Park(recordTag);
            if (op == 'c') {
                followUpOnly = true;
            } else {
                std::string status = statusRead;
                const std::string rest = MidTextFrom(statusRead, 2);
                if (op == 'X' || op == 'Y') {
                    if (op == 'X') {
                        status = "R" + rest;
                        const int32_t restored = TaggedField("cMACMAcmACMf");
                        if (restored >= 0) PutField(Image(restored), restored);
                    }
                    // The stored total grows by the typed one: 20 typed over an image of 80 gives
                    // 100. In mode 'Y' the status becomes "R" only when the form has this field.
                    const int32_t total = TaggedField("CME");
                    if (total >= 0) {
                        PutField(FormatAmountText2(AddNumText(NormalizeAmount(GetField(total)),
                                                              NormalizeAmount(Image(total)))),
                                 total);
                        status = "R" + rest;
                        const int32_t flags = TaggedField("Cme");
                        if (flags >= 0 && !GetField(flags).empty())
                            PutField(MergeFlagLetters(Image(flags), GetField(flags)), flags);
                    }
                } else if (resend != 0) {
                    status = "R" + rest;
                }
                ProcStore(status, TxnStatus);
                // The updated copy is parked under its own tag, then the typed request comes back.
                // The status is stored again because the request was parked before it changed.
                Park(kContextTagUpdate);
                TakeBack(recordTag);
                ProcStore(status, TxnStatus);
            }
        }
    }
    if (!followUpOnly) {
        if (resend != 0) {
            // The record goes back into the file as it was read.
            Park(recordTag);
            // Only the fields return to their images; the status slot keeps an "R" set above, so
            // the record is written with that mark.
            for (int32_t i = 0; i < kImagedFields; ++i) PutField(Image(i), i);
        }
        if (writeFlag != 0) {
            // In these modes field 0 holds the request code, so it goes to its slot and the other
            // fields move down by one before the write.
            if (op == 'm' || op == 'n') {
                ProcStore(GetField(0), RequestText);
                for (int32_t i = 1; i <= 19; ++i) PutField(GetField(i), i - 1);
            }
            WriteRequestRecord(outFileNo, writeMode, 1);
        }
    }
    if (resend != 0) {
        // Exactly one park under this tag is open here: the one at the start of the block above,
        // or in mode 'c' the one made when the change was found.
        TakeBack(recordTag);
        std::string status = keptLetter + MidTextFrom(ProcFetch(TxnStatus), 2);
        code = ProcFetch(RequestText);
        if (op == 'T' && code == "CA") {
            code = "CT";
        } else if (op == 'C') {
            code = "CO";
            // The amount as read is added behind "~", so the follow-up carries the old amount
            // beside the new one in its field.
            status += "~" + FormatAmountText2(NormalizeAmount(Image(amountField)));
        } else if (op == 'X') {
            code = "CI";
        } else if (op == 'Y') {
            code = "CG";
        } else if (op == 'O') {
            code = "CX";
        }
        ProcStore(code, RequestText);
        ProcStore(status, TxnStatus);
    }
}

}  // namespace nvx
