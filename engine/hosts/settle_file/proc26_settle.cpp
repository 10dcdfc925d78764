// Processor "D": the settlement file of 160-character records: file header,
// batch header, per transaction a detail, an addendum and a transaction
// record, batch trailer and file trailer.
#include "core/amounts.h"
#include "core/dates.h"
#include "core/number_text.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "hosts/settle_file/settle_file.h"
#include "hosts/shared/record_fields.h"

namespace nvx::settlefile {

namespace {

using hostrec::PlaceAt;

// Only the records that start as a blank line use this length. The headers and trailers are joined
// from pieces whose widths add up to 160 by themselves, so a change here must be made in their
// space counts too.
constexpr int32_t kRecord = 160;

std::string Tag(const char* name) { return TagValueOrDefault(name, std::string()); }

std::string Today() { return DateWithSlash("~"); }

std::string Now() {
    std::string t;
    return CompactTime(t);
}

std::string UpperId() { return hostrec::LeftIn(UpperText(ProcFetch(MerchantId)), 20); }

// A two-character amount of a tag when its value is above 0, else "01".
std::string CountOr01(const char* tag) {
    const std::string v = Tag(tag);
    return TextToNum(v) > 0 ? FormatSignedAmount(v, 2) : std::string("01");
}

// The fixed-place amount fields of the detail "10" and of the transaction
// record "14".
constexpr hostrec::AmountField kDetailNet{"D", "settlement detail 10",
                                          "amount less surcharge and tax (99-106)", 8, 99};
constexpr hostrec::AmountField kDetailSurcharge{"D", "settlement detail 10", "surcharge (107-112)",
                                                6, 107};
constexpr hostrec::AmountField kDetailTax{"D", "settlement detail 10", "tax (113-118)", 6, 113};
// The amount stands twice, the second right behind the first.
constexpr hostrec::AmountField kDetailAmount{"D", "settlement detail 10",
                                             "amount (119-126, 127-134)", 8, 119};
constexpr hostrec::AmountField kRecordAmount{"D", "transaction record 14",
                                             "amount first authorized (37-47)", 11, 37};

// The detail's amounts: the "CMs" surcharge and the tax in hundredths, and
// the sale less both.
std::string DetailSurcharge() { return NormalizeAmount(Tag("CMs")); }
std::string DetailTax() { return NormalizeAmount(ProcFetch(SummaryTax)); }
std::string DetailNet() {
    // The sign goes only after both subtractions: 10000 less a surcharge of 200 and a tax of 500
    // gives 9300.
    return AbsNumText(SubNumText(SubNumText(ProcFetch(TxnAmount), DetailSurcharge()), DetailTax()));
}

}  // namespace

// Joined, not placed: 2 + 7 + 15 + 6 (date) + 6 (time) + 3 + 15 + 20 + 86 = 160. A piece of
// another width would move everything behind it.
std::string DFileHeader() {
    const std::string install = ProcFetch(InstallText7);
    return "01" + LeftText(install, 7) + SpaceText(15) + Today() + Now() + RightText(ProcFetch(SettleBatchRef), 3) +
           SpaceText(15) + UpperId() + SpaceText(86);
}

// Takes characters 8 to 15 of the same setup text whose first seven the file header carries.
std::string DBatchHeader() {
    return "05" + MidText(ProcFetch(InstallText7), 8, 8) + SpaceText(15) + Today() + "00000" + "1" + SpaceText(25) +
           UpperId() + SpaceText(78);
}

// Starts from blanks, so a column no step fills stays a space. Net, surcharge and tax come from
// the same functions DDetailAmounts hands to the width check, so the figures checked and the
// figures written are worked out alike.
std::string DDetail() {
    std::string r = SpaceText(kRecord);
    // Columns 87 to 98 keep these zeros: the date before them ends at 86 and the net amount begins
    // at 99.
    PlaceAt(r, 87, std::string(12, '0'));
    PlaceAt(r, 1, "10");
    PlaceAt(r, 3, ProcFetch(MessageBody), 2);
    PlaceAt(r, 5, ProcFetchNum(MerchantIndex) == 2 ? std::string("DI") : ProcFetch(CardTypeCode), 2);
    PlaceAt(r, 7, CountOr01("CMG"), 2);
    PlaceAt(r, 9, CountOr01("CMH"), 2);
    PlaceAt(r, 16, ProcFetch(CardRouting), 20);
    PlaceAt(r, 36, ProcFetch(SettleExpiry), 4);
    const std::string approval = ProcFetch(StoredApprovalText);
    // The approval text is split around a fixed "0" in column 49: "1234567" fills columns 43 to 50
    // as "12345607".
    PlaceAt(r, 43, MidText(approval, 1, 6), 6);
    PlaceAt(r, 49, "0");
    PlaceAt(r, 50, MidText(approval, 7, 1), 1);
    const std::string cmp = Tag("CMP");
    // The first source present wins: "CMP", then "CMB", then request field 1.
    PlaceAt(r, 51, cmp.empty() ? TagValueOrDefault("CMB", GetField(1)) : cmp, 15);
    PlaceAt(r, 66, Tag("CMO"), 5);
    PlaceAt(r, 71, GetFieldClean(0), 10);
    PlaceAt(r, 81, DateWithSlash(ProcFetch(TxnDate)), 6);
    const std::string amount = ProcFetch(TxnAmount);
    hostrec::PlaceAmount(r, kDetailNet, DetailNet());
    hostrec::PlaceAmount(r, kDetailSurcharge, DetailSurcharge());
    hostrec::PlaceAmount(r, kDetailTax, DetailTax());
    hostrec::PlaceAmount(r, kDetailAmount, amount);
    // PlaceAmount writes only at the field's own column, so the second copy is placed by hand at
    // 119 + 8 = 127 and ends at 134.
    PlaceAt(r, kDetailAmount.at + kDetailAmount.places, hostrec::AmountText(kDetailAmount, amount),
            kDetailAmount.places);
    return r;
}

// Each entry holds a function, not a figure, because the batch check loads one transaction after
// another and reads the amounts anew for each. An amount added to the detail needs an entry here,
// or its width is not checked beforehand.
std::vector<hostrec::RecordAmount> DDetailAmounts() {
    return {{kDetailNet, DetailNet},
            {kDetailSurcharge, DetailSurcharge},
            {kDetailTax, DetailTax},
            {kDetailAmount, [] { return ProcFetch(TxnAmount); }},
            // The "14" record goes only with a written detail.
            {kRecordAmount, [] {
                 return WritesTransactionRecord() ? ProcFetch(StoredPreviousTotal) : std::string();
             }}};
}

bool WritesTransactionRecord() {
    const int32_t type = ProcFetchNum(TxnType);
    return ProcFetchNum(MerchantIndex) <= 1 && type != TxnKind::GAGroup && type != TxnKind::Return;
}

// The sign dropped here is written by DBatchTrailer in a column of its own.
std::string DBatchTotal() { return AbsNumText(ProcFetch(BatchTotalAmount)); }

std::string DAddendum() {
    std::string r = SpaceText(kRecord);
    PlaceAt(r, 1, "110");
    const std::string name = ProcFetch(SummaryCustomer);
    // Only the first blank splits the name: "MARY ANN LEE" puts "MARY" at 4 and "ANN LEE" at 19. A
    // name without a blank goes whole to 19.
    const int32_t blank = FindText(name, " ");
    if (blank > 0) {
        PlaceAt(r, 4, LeftText(name, blank - 1), 15);
        PlaceAt(r, 19, MidTextFrom(name, blank + 1), 15);
    } else {
        PlaceAt(r, 19, name, 15);
    }
    if (ProcFetchNum(AvsStreetField) > 0) PlaceAt(r, 34, GetField(ProcFetchNum(AvsStreetField)), 30);
    PlaceAt(r, 64, Tag("CMa"), 30);
    PlaceAt(r, 94, Tag("CMi"), 20);
    PlaceAt(r, 114, Tag("CMe"), 2);
    std::string postal;
    // The slot holds a field number, and -1 stands for no postal field; the text then stays empty
    // and no country is written below.
    if (ProcFetchNum(AvsPostalField) != -1) {
        postal = GetField(ProcFetchNum(AvsPostalField));
        PlaceAt(r, 116, postal, 9);
    }
    std::string cmn = Tag("CMn");
    PlaceAt(r, 125, StripToDigits(cmn), 10);
    const int32_t len = TextLength(postal);
    // Codes below 64 include the digits but no letters, so nine characters starting with a letter
    // get no country. The first character is read only once the length is known to be 9, so an
    // empty text is never indexed.
    if (len == 5 || (len == 9 && static_cast<unsigned char>(postal[0]) < 64)) PlaceAt(r, 145, "USA");
    return r;
}

std::string DTransactionRecord() {
    std::string r = SpaceText(kRecord);
    PlaceAt(r, 1, "14");
    const int32_t type = ProcFetchNum(TxnType);
    // For a sale or completion the digit follows the merchant entry: 0 gives "1", 1 gives "2".
    // WritesTransactionRecord lets no entry above 1 through.
    PlaceAt(r, 3,
            type == TxnKind::Sale || type == TxnKind::Completion
                ? std::string(1, static_cast<char>('1' + ProcFetchNum(MerchantIndex)))
                : std::string("5"));
    PlaceAt(r, 4, ProcFetch(StoredApprovalText), 6);
    const bool t1 = ProcFetchNum(Track1Present) != 0, t2 = ProcFetchNum(Track2Present) != 0;
    PlaceAt(r, 10, t1 && t2 ? "99" : (t1 ? "06" : (t2 ? "02" : "01")));
    PlaceAt(r, 12,
            ProcFetchNum(CardParseResult) != 0
                ? "1"
                : (ProcFetchNum(IndustryClass) == Industry::MailOrder ? "4" : "3"));
    PlaceAt(r, 13, ProcFetch(MerchantZip), 5);
    const std::string reference = ProcFetch(PS2000Data);
    // Characters 4 to 22 of the reference end up side by side in columns 18 to 36, right up to the
    // amount at 37.
    PlaceAt(r, 18, MidText(reference, 4, 15), 15);
    PlaceAt(r, 33, MidText(reference, 19, 4), 4);
    hostrec::PlaceAmount(r, kRecordAmount, ProcFetch(StoredPreviousTotal));
    PlaceAt(r, 48, LeftText(ProcFetch(InstallText8), 4), 4);
    return r;
}

std::string DBatchTrailer(const std::string& kept) {
    // Padding before the cut fixes this part at 62 columns whatever the length of the kept text,
    // so the count starts at 63, the sign stands at 68 and the total at 69.
    std::string r = LeftText("90" + kept + SpaceText(kRecord), 62);
    const std::string total = ProcFetch(BatchTotalAmount);
    // The sign is taken from the stored total, since DBatchTotal has already lost it: -12345 gives
    // "-" and then 12345 in ten places.
    const bool negative = LeftText(TrimLeftText(total), 1) == "-";
    r += FormatSignedNum(ProcFetchNum(SettleRecordNo) + 2, 5) + (negative ? "-" : "+") +
         hostrec::AmountText(kDBatchTotal, DBatchTotal()) + SpaceText(82);
    return r;
}

std::string DFileTrailer(const std::string& kept) {
    // "95 " and six characters fill the same nine columns as "01" and seven in the file header, so
    // date, time and batch reference line up in both. With SettleRecordNo at 10 the batch trailer
    // counts 12 and this one 14, provided the slot is not changed between the two calls.
    return "95 " + MidText(ProcFetch(InstallText7), 2, 6) + SpaceText(15) + Today() + Now() +
           RightText(ProcFetch(SettleBatchRef), 3) + SpaceText(15) + FormatSignedNum(ProcFetchNum(SettleRecordNo) + 4, 5) +
           LeftText(kept + SpaceText(11), 11) + SpaceText(90);
}

}  // namespace nvx::settlefile
