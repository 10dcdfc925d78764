// Settlement of processor "I": the file header, the batch record, three
// records per card transaction and two per purchase-card line item, the
// trailer, each a 126-character record that goes out as one XMODEM
// checksum block (record, CR, LF), and EOT and ENQ at the end.
#include <vector>

#include "batch/settlement.h"
#include "comms/comms.h"
#include "core/amounts.h"
#include "core/control_chars.h"
#include "core/dates.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/letter_field/proc31.h"
#include "hosts/shared/amount_widths.h"
#include "hosts/shared/batch_pass.h"
#include "hosts/shared/record_fields.h"

namespace nvx {
namespace letterfield {
namespace {

using hostrec::PlaceAt;

using ascii::kEot, ascii::kEnq;
// Joins two records in the one send-queue text. It must be a character that the records themselves
// do not contain.
constexpr char kQueueSeparator = '\xff';
const char* const kFileHeader = "~NDCPP3  V002";

// What has to last between the separate operations of one settlement: the block numbering, the
// count of line items since the last card transaction, and that transaction's merchant index,
// which the line items work with.
struct SettleState {
    int32_t blockCounter = 0;
    int32_t lineCounter = 0;
    int32_t modeValue = 0;
    void reset() { *this = SettleState{}; }
};

// A local static is built on first use, so it does not depend on the order in which the static
// objects of different files are set up.
SettleState& S() {
    static SettleState state;
    return state;
}

void ResetLetterSettle() { S().reset(); }
NVX_REGISTER_RESET(ResetLetterSettle);

int32_t Num(int32_t slot) { return ProcFetchNum(slot); }

std::string Blanks() { return SpaceText(kRecordLength); }

// Lays a record out on 126 blanks: the two-character type at 1 and the tag fields from 3 on. The
// fixed length matters, because SettlementBlock frames just texts of exactly that length.
std::string TagRecord(const std::string& lead, std::string list) {
    std::string fields;
    AppendTagFields(list, fields, S().modeValue);
    std::string r = Blanks();
    PlaceAt(r, 1, lead);
    PlaceAt(r, 3, fields);
    return r;
}

// Completes a pair of line-item records in place. The quantity at 57 is reformatted first, because
// the product at 95 is computed from the new text and the price at 81.
void LineItemRules(std::string& first, std::string& second) {
    PlaceAt(first, 54, Num(Option11Flag) != 0 ? "Y" : "N");
    const std::string quantity = FormatSignedAmount(TrimRightText(MidText(first, 57, 12)), 12);
    PlaceAt(first, 57, quantity);
    std::string product;
    // In mode 1 four zeros are put behind the quantity, which makes a digit text ten thousand
    // times larger before it is multiplied: 5 counts as 50000.
    MultiplyRoundText(product, MidText(first, 81, 12), S().modeValue == 1 ? quantity + "0000" : quantity);
    PlaceAt(first, 95, FormatSignedAmount(product, 10));
    PlaceAt(second, 24, CompareAmounts(MidText(second, 30, 7), "0") != 0 ? "Y" : "N");
    PlaceAt(second, 37, FormatSignedNum(S().lineCounter, 3));
}

// Reads the request code of the batch entry that is current at the time of the call, so the answer
// changes as a pass moves through the batch.
bool IsLineItem() { return LeftText(ProcFetch(RequestText), 1) == "P"; }

// The card record's two amounts; a line item has none.
constexpr hostrec::AmountField kSettledAmount{"I", "settlement record H1", "settled amount (89-95)",
                                              7, 89};
constexpr hostrec::AmountField kAmount{"I", "settlement record H1", "amount (101-107)", 7, 101};
std::string SettledAmount() {
    return IsLineItem() ? std::string() : ProcFetch(StoredPreviousTotal);
}
std::string RecordAmount() { return IsLineItem() ? std::string() : ProcFetch(TxnAmount); }
// The two amount functions are handed over uncalled, so the amounts are fetched from the slots
// when a check asks for them. That lets one list serve both the sale being entered and a pass over
// the batch.
std::vector<hostrec::RecordAmount> CardRecordAmounts() {
    return {{kSettledAmount, SettledAmount}, {kAmount, RecordAmount}};
}

// Fills the "H1" record by fixed positions from the current transaction's slots. Position 3 holds
// "2" for a void, force or completion and "3" for a return; otherwise the card parse result
// decides between "0" and "1". A sale with parse result 0 and no purchase card thus starts "H11C".
std::string CardRecord() {
    std::string r = Blanks();
    PlaceAt(r, 1, "H1");
    const int32_t type = Num(TxnType);
    std::string kind;
    if (type == TxnKind::VoidOrForce || type == TxnKind::Completion)
        kind = "2";
    else if (type == TxnKind::Return)
        kind = "3";
    else
        kind = Num(CardParseResult) != 0 ? "0" : "1";
    PlaceAt(r, 3, kind);
    PlaceAt(r, 4, Num(PurchaseCardFlag) != 0 ? "P" : "C");
    PlaceAt(r, 5, ProcFetch(PS2000Data), 15);
    PlaceAt(r, 20, ProcFetch(StoredApprovalText), 6);
    PlaceAt(r, 26, ProcFetch(SequenceNumber), 6);
    PlaceAt(r, 32, ProcFetch(CardRouting), 20);
    PlaceAt(r, 52, ProcFetch(SettleExpiry), 4);
    const int32_t zip = Num(AvsPostalField), street = Num(AvsStreetField);
    // The mark is the seventh character of the approval text, behind the six placed at 20. It
    // needs a postal field in the layout and a value in the postal or the street field.
    if (zip != -1 && (!GetField(zip).empty() || (street >= 0 && !GetField(street).empty()))) {
        const std::string mark = MidText(ProcFetch(StoredApprovalText), 7, 1);
        PlaceAt(r, 58, mark.empty() ? std::string(" ") : mark);
    }
    PlaceAt(r, 59, TagValueOrDefault("CMO", ProcFetch(SummaryE02)), 25);
    hostrec::PlaceAmount(r, kSettledAmount, SettledAmount());
    hostrec::PlaceAmount(r, kAmount, RecordAmount());
    return r;
}

}  // namespace

// Uses the same amount list as the check in SettlementStart, so a sale is measured against the
// same widths the settlement will need later.
std::string UnsettleableSaleRefusal() {
    return hostrec::UnsettleableRequestRefusal(CardRecordAmounts());
}

void SettlementStart(std::string& record) {
    // A card record that cannot hold its amounts would settle sums that are
    // not the sales': the batch is looked over before the first block, and
    // one too wide refuses the settlement with the batch kept whole.
    const std::string wide = hostrec::FirstWideBatchAmount(CardRecordAmounts());
    if (!wide.empty()) {
        RefuseSettlementFigures(wide);
        return;
    }
    SettleState& s = S();
    s.blockCounter = 0;
    // An empty batch counts only the three fixed records.
    int32_t count = 3;
    // The count has to be known before anything is sent, since the batch record carries it. Two
    // card transactions and one line item give 3 + 3 + 3 + 2 = 11.
    hostrec::ReadBatchAhead([&count] {
        count += LeftText(ProcFetch(RequestText), 1) == "P" ? 2 : 3;
        return true;
    });
    // Marks the stored batch text as not yet sent; SettlementBlock tests for this value and then
    // sets it to 0.
    ProcStoreNum(-1, SettleRecordNo);
    const std::string date = DateDigits("~");
    const std::string year = RightText(date, 2);
    // Years 00 to 48 fall in the 2000s and 49 to 99 in the 1900s.
    const std::string century = TextToNum(year) < 49 ? "20" : "19";
    std::string batch = Blanks();
    PlaceAt(batch, 1, "T1" + KeyedText(4, Num(SettleEntry)));
    PlaceAt(batch, 23, ProcFetch(MerchantIdText), 4);
    PlaceAt(batch, 27, LeftText(date, 4));
    PlaceAt(batch, 31, century);
    PlaceAt(batch, 33, year);
    PlaceAt(batch, 35, FormatSignedNum(count, 7));
    // The file header is the first record to go out, while the batch text waits in the settlement
    // header slot for SettlementBlock.
    record = hostrec::LeftIn(kFileHeader, kRecordLength);
    ProcStoreNum(kRecordLength, SettleBlockSize);
    ProcStore(batch, SettleHeader);
}

// Builds the records of one batch entry. A line item gives two, one in record and one in second. A
// card transaction gives three: "H1" in record, then "H2" and "H3" joined in second.
void SettlementRecord(std::string& record, std::string& second) {
    SettleState& s = S();
    const std::string code = ProcFetch(RequestText);
    const bool lineItem = LeftText(code, 1) == "P";
    std::string type = "H", first = "2", next = "3";
    int32_t message = 580;
    if (lineItem) {
        type = "L";
        const std::string kind = MidText(code, 2, 1);
        if (kind == "3") {
            message = 575;
            first = "A";
            next = "B";
        } else {
            message = kind == "1" ? 582 : 581;
            first = "1";
            next = "2";
        }
    }
    const std::string lists = MessageText(message);
    const int32_t tilde = FindText(lists, "~");
    // The message text holds the tag lists of both records, parted by "~". Without a "~" the whole
    // text belongs to the second record and the first gets no tag fields.
    const std::string list1 = tilde > 0 ? LeftText(lists, tilde - 1) : std::string();
    const std::string list2 = tilde > 0 ? MidTextFrom(lists, tilde + 1) : lists;
    std::string r1 = TagRecord(type + first, list1);
    std::string r2 = TagRecord(type + next, list2);
    if (lineItem) {
        // Items of kind "3" are counted too, although they skip the rules that write the number.
        ++s.lineCounter;
        if (first != "A") LineItemRules(r1, r2);
        record = r1;
        second = r2;
        return;
    }
    // A card transaction starts a new run of line items, so the next item is number 1 again.
    s.lineCounter = 0;
    s.modeValue = Num(MerchantIndex);
    const int32_t merchant = Num(MerchantIndex);
    const bool taxed = !ProcFetch(SummaryTax).empty();
    if (merchant == 0)
        PlaceAt(r2, 23, taxed ? "1" : "0");
    else if (merchant == 1)
        PlaceAt(r2, 23, taxed ? "Y" : "N");
    else
        PlaceAt(r2, 23, " ");
    PlaceAt(r2, 83, FormatSignedNum(TextToNum(GetField(Num(FieldCount) - 1)), 3));
    // Moves the first two characters of the six behind the other four: "260315" becomes "031526".
    // Both parts are read before the placing overwrites them.
    PlaceAt(r1, 3, MidText(r1, 5, 4) + MidText(r1, 3, 2));
    PlaceAt(r1, 63, "000000");
    PlaceAt(r1, 75, "000000");
    PlaceAt(r1, 81, ProcFetch(MerchantMode), 20);
    second = r1 + std::string(1, kQueueSeparator) + r2;
    record = CardRecord();
}

// Sends the pending record, or, when there is none, the next text of the closing sequence kept in
// the settlement header slot. That slot holds the "T1" text, then EOT, then ENQ, and each call
// moves it one step on.
void SettlementBlock(std::string& record) {
    SettleState& s = S();
    int32_t exit = LinkRequest::AckedBlock;
    std::string text = record;
    if (Num(SettleTextEmpty) != 0) {
        text = ProcFetch(SettleHeader);
        // The "F" replaces the first character in the outgoing copy alone. The slot still holds
        // the "T1" text, which goes out itself the next time no record is pending.
        if (Num(SettleRecordNo) == -1) {
            // The batch record turned into the trailer.
            text = "F" + MidTextFrom(text, 2);
            ProcStoreNum(0, SettleRecordNo);
        } else if (text == std::string(1, kEot)) {
            ProcStore(std::string(1, kEnq), SettleHeader);
            ProcStore(std::string(), MessageBody);
        } else if (text == std::string(1, kEnq)) {
            ProcStore(std::string(), MessageBody);
            // ENQ is the last step: the settle flag changes and the exit asks for a new message in
            // place of an acknowledged block.
            ProcStoreNum(2, SettleFlag);
            exit = LinkRequest::NewMessage;
        } else {
            ProcStore(std::string(1, kEot), SettleHeader);
        }
    }
    // A 126-character record plus CR and LF makes the 128 bytes of a block. EOT and ENQ are
    // shorter and go out bare, without block number or checksum.
    if (TextLength(text) == kRecordLength) {
        text += "\r\n";
        BuildYmodemBlock(text, s.blockCounter, 0);
        text += ProcFetch(MessageBody);
    }
    record = text;
    ProcStoreNum(exit, LinkExitCode);
}

}  // namespace letterfield
}  // namespace nvx
