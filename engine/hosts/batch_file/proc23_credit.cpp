// Batch transmit for processors "A" and "9": one "CRQ" credit-request line
// per transaction appended to the transmit file, its parts joined by "/".
#include "batch/batch_helpers.h"
#include "core/amounts.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/batch_file/proc23.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace batchfile {
namespace {

constexpr int32_t kOneRecord = 49;  // "1"
constexpr int32_t kCodeNine = 57;
constexpr int32_t kMsgTransmitFile = 501;
// The credit-request line's amount behind its last "/".
constexpr hostrec::AmountField kCreditAmount{"A9", "credit-request line CRQ", "amount", 8};

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

std::string Field(int32_t n) { return n < 0 ? std::string() : GetField(n); }

}  // namespace

void WriteCreditRequest() {
    if (Num(FileRouteSelector) != kOneRecord) return;
    // An amount wider than its field would ask the host for another,
    // smaller amount. The line is not written and the run stops,
    // as it does when the line cannot be written at all.
    const std::string wide = hostrec::TooWide(kCreditAmount, ProcFetch(TxnAmount));
    if (!wide.empty()) {
        WriteLog("Credit request not written: " + wide);
        ProcStoreNum(0, SettleGoOn);
        return;
    }
    const std::string expiry = Field(Num(ExpiryField));
    std::string track = MidTextFrom(expiry, 5);
    std::string extra = Field(Num(AmountField) + 1);
    std::string entry;
    if (!track.empty()) {
        entry = "4";
        int32_t p = FindText(track, "^");
        if (p != 0) {
            track = MidTextFrom(track, p + 1);
            p = FindText(track, "^");
        } else {
            p = FindText(track, "=");
        }
        if (p != 0) extra = MidTextFrom(track, p + 4);
    } else if (extra.empty()) {
        entry = "0";
        extra = "000000000";
    } else {
        entry = "2";
        if (TextLength(extra) == 4) extra = "0000S" + extra;
    }
    extra = hostrec::LeftIn(extra, 9);
    const int32_t zipField = Num(AvsPostalField), streetField = Num(AvsStreetField);
    std::string indicator = "5";
    if (zipField != -1 && streetField != -1 && (!Field(zipField).empty() || !Field(streetField).empty())) {
        extra += SpaceText(30);
        indicator = AmountSign(ProcFetch(TxnAmount)) != 0 ? "1" : "2";
        hostrec::PlaceAt(extra, 10, LeftText("Z" + Field(zipField) + "000000000", 10));
        hostrec::PlaceAt(extra, 20, Field(streetField));
    }
    const std::string identifier = hostrec::LeftIn(MidText(KeyedText(4, 3), 3, 10), 10);
    std::string line = "CRQ" + SpaceText(8) + "/00" + indicator + identifier + "/" + entry + "6" +
                       ProcFetch(CardTypeCode) + Field(Num(AccountField)) + "/" +
                       hostrec::LeftIn(expiry, 4) + extra + "/" +
                       hostrec::AmountText(kCreditAmount, ProcFetch(TxnAmount)) +
                       MidText(KeyedText(2, 3), 24, 3);
    std::string reference = TrimRightText(GetFieldClean(0));
    if (reference.empty()) reference = "0";
    const bool purchase = Num(PurchaseCardLevel) != 0 || Num(InstallCode1) == kCodeNine;
    if (!purchase) reference = LeftText(expiry, 4) + reference;
    hostrec::PlaceAt(line, 4, reference, 8);
    if (purchase) {
        std::string first = TrimRightText(GetField(1));
        if (first.empty()) {
            first = "0";
            PutField(first, 1);
        }
        line = SpaceText(9) + line;
        hostrec::PlaceAt(line, 1, first, 9);
    }
    line = UpperText(line);

    std::string name = NumToText(-kMsgTransmitFile);
    ResolveDataPath(name, 0, kBaseDataDir);
    int32_t n = 0, failed = 0;
    OpenFileRetry(name, OpenAppend, n, failed);
    if (failed != 0 || n == 0) {
        // The line is not lost silently: the run stops on the error.
        WriteLog("Credit request not written: cannot open " + name);
        ProcStoreNum(0, SettleGoOn);
        return;
    }
    OwnerOnlyFileNo(n);
    PrintToFile(n, line, 0);
    CloseFileNo(n);
}

}  // namespace batchfile
}  // namespace nvx
