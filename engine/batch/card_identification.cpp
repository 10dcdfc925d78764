// Which card an account number is and which processor entry must handle it:
// the processor's own opinion first, then the check digit, the card-range
// table when one is loaded, the private-label ranges of entries 7 to 11, the
// table of card-number prefixes and the purchase-card lists of the message
// file.
#include "batch/batch.h"
#include "core/card_range_table.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

constexpr int32_t kShortestAccount = 7;
constexpr int32_t kUnconfigured = 45;  // "-"
constexpr int32_t kCodeR = 'R';
constexpr int32_t kFirstPrivateEntry = 7;
constexpr int32_t kLastPrivateEntry = 11;
constexpr int32_t kPrivateDefinitionLength = 20;
constexpr int32_t kRangeFlagAsk = 99;
constexpr int32_t kSectionCardName = 1;
constexpr int32_t kSectionPrivateRange = 3;
constexpr int32_t kLastListMessage = 1050;
constexpr int32_t kListTextLength = 12;

// A name that is still a message number, or a text of the setup.
struct FoundName {
    int32_t message = 0;
    std::string text;
    bool empty() const { return message == 0 && text.empty(); }
    void clear() { *this = FoundName(); }
};

bool FleetClass() {
    const int32_t c = ProcFetchNum(IndustryClass);
    return c == Industry::Gas || c == Industry::FuelPump;
}

int32_t Digits(const std::string& t, int32_t from, int32_t n) {
    return TextToNum(MidText(t, from, n));
}

bool BeginsWith(const std::string& t, const std::string& p) {
    return LeftText(t, TextLength(p)) == p;
}

// One purchase-card range list of the message file: texts of 12 characters,
// the lowest and the highest six-digit prefix. The list ends at its first
// text of another length (or, when endsAtEnd, only at "END"); found tells
// whether the prefix lay in a range, and the result whether the list ended
// with "END" without a match.
bool SearchPurchaseList(int32_t first, const std::string& prefix, bool endsAtEnd, bool& found) {
    found = false;
    for (int32_t m = first; m <= kLastListMessage; ++m) {
        const std::string t = MessageText(m);
        if (t == "END") return true;
        if (TextLength(t) != kListTextLength) {
            if (endsAtEnd) continue;
            return false;
        }
        if (prefix >= LeftText(t, 6) && prefix <= MidText(t, 7, 6)) {
            found = true;
            return false;
        }
    }
    return false;
}

int32_t PurchaseRule(int32_t entry) {
    const int32_t level = ProcFetchNum(PurchaseCardLevel);
    return ((entry <= 1 && level <= -2) || (entry == 0 && level == 2)) ? 1 : -1;
}

// The purchase-card lists in their order: entry 0 searches 770, 980, 992;
// entries 1 and below search 760, 764 (which marks the card -1) and 975.
void SearchPurchaseLists(int32_t entry, const std::string& account, int32_t& purchase) {
    struct List {
        int32_t first;
        bool endsAtEnd;
        bool marksMinusOne;
    };
    static constexpr List kEntry0[] = {
        {770, false, false}, {980, false, false}, {992, false, false}};
    static constexpr List kEntry1[] = {{760, false, false}, {764, true, true}, {975, false, false}};
    const std::string prefix = LeftText(account, 6);
    const List* lists = entry == 0 ? kEntry0 : kEntry1;
    for (int i = 0; i < 3; ++i) {
        bool found = false;
        const bool endedWithEnd =
            SearchPurchaseList(lists[i].first, prefix, lists[i].endsAtEnd, found);
        if (found) {
            purchase = lists[i].marksMinusOne ? -1 : PurchaseRule(entry);
            return;
        }
        if (!endedWithEnd) return;
    }
}

// The private-label range definition of an entry matches the account.
bool PrivateRangeMatches(const std::string& definition, const std::string& prefix8, int32_t length,
                         bool checkPassed) {
    if (TextLength(definition) <= kPrivateDefinitionLength) return false;
    if (prefix8 < LeftText(definition, 8) || prefix8 > MidText(definition, 9, 8)) return false;
    if (length < Digits(definition, 17, 2) || length > Digits(definition, 19, 2)) return false;
    const bool demandsCheck = (CharCodeAt(definition, 21) % 2) == 1;
    return checkPassed || !demandsCheck;
}

}  // namespace

void CheckDigitOK(std::string& digits, int32_t& mode) {
    int32_t weight = mode == -1 ? 7 : (mode == 1 ? 1 : 2);
    const bool routing = mode == -1;
    int32_t sum = 0;
    const int32_t n = TextLength(digits);
    for (int32_t i = n - 1; i >= 1; --i) {
        const int32_t product = (CharCodeAt(digits, i) - '0') * weight;
        if (routing) {
            sum = (sum + product) % 10;
            weight = weight == 7 ? 3 : (weight == 3 ? 1 : 7);
        } else {
            sum += product % 10 + product / 10;
            weight = 3 - weight;
        }
    }
    const char check = static_cast<char>('0' + (10 - ((sum % 10) + 10) % 10) % 10);
    if (n == 0) {
        mode = 0;
        return;
    }
    if (digits[static_cast<size_t>(n - 1)] == ' ') digits[static_cast<size_t>(n - 1)] = check;
    mode = digits[static_cast<size_t>(n - 1)] == check ? -1 : 0;
}

namespace {

// One look-up of IdentifyCard: what it found so far, carried from step to
// step in the order the look-up takes them.
struct CardLookup {
    explicit CardLookup(std::string& caller) : text(caller) {}

    std::string& text;
    FoundName name;
    int32_t typeMessage = 0;
    std::string typeCode;
    std::string binCode;
    int32_t purchase = 0;
    int32_t entry = ProcFetchNum(MerchantIndex);
    std::string account;
    int32_t length = 0;
    int32_t check = 0;
    bool passed = false;
    bool routingMode = false;
    int32_t forced = -1;
    int32_t linkMode = Payment::None;  // the payment kind (PaymentType)
    bool logIt = false;

    bool TakeAccount();
    bool AskProcessor();
    void CheckDigit();
    void ForcedEntry();
    void BinTable();
    void PrivateRanges();
    bool PrefixRules();
    void AccountPrefixes();
    void LinkKind();
    void NamesAndTypeCodes();
    void Route();
    void Finish();
};

// The account: the caller's text, or the account field. False when there
// is none to look up (a field shorter than an account).
bool CardLookup::TakeAccount() {
    if (!text.empty()) return true;
    const int32_t field = ProcFetchNum(AccountField);
    text = TrimLeftText(TrimRightText(GetField(field)));
    if (TextLength(text) < kShortestAccount) {
        account = "172";
        return false;
    }
    PutField(text, field);
    return true;
}

// The processor's own opinion of the account, asked first. True when it
// decided at once: its short answer goes back to the caller.
bool CardLookup::AskProcessor() {
    std::string squeezed;
    for (char c : text)
        if (c != ' ') squeezed.push_back(c);
    text = squeezed;
    const bool fPrefix = LeftText(text, 1) == "F";
    ProcStoreNum(fPrefix ? -1 : 0, NoDecline9Switch);
    account = fPrefix ? MidTextFrom(text, 2) : text;

    ProcStoreNum(ProcFetchNum(InstallCode1), ProcessorCode);
    ProcStore(account, CardRouting);
    ProcStore(text, CardName);
    DispatchProcessor(ModuleOp::CardTypeCheck);
    const std::string replacement = ProcFetch(ResultText);
    if (!replacement.empty()) account = TrimLeftText(replacement);
    if (!replacement.empty() && TextLength(account) < 4) {
        text = account;
        return true;
    }
    return false;
}

// The check digit, over the stretch the processor named (or the whole
// account); an account that fails may be tried again behind "7070".
void CardLookup::CheckDigit() {
    const std::string s302 = ProcFetch(ResultStatus);
    const std::string s303 = ProcFetch(Result3);
    const std::string s304 = ProcFetch(AVSPositionStore);
    bool retry7070 = ProcFetchNum(Result5) == -1;
    length = s304.empty() ? TextLength(account) : TextToNum(s304);
    int32_t checkStart = s302.empty() ? 1 : TextToNum(s302);
    int32_t checkEnd = s303.empty() ? 0 : TextToNum(s303);

    if (length == 16 && BeginsWith(account, "8") &&
        ProcFetchNum(MerchantProcessor + kFirstPrivateEntry) == kCodeR)
        checkStart = 2;
    if (checkEnd == 0) checkEnd = length;
    if (length == 19 && BeginsWith(account, "69") && FleetClass()) checkStart = checkEnd - 6;
    routingMode = ProcFetch(RequestText) == "FC" && length == 9;

    for (int round = 0; round < 2; ++round) {
        if (checkStart == checkEnd) {
            check = -1;
        } else if (routingMode && MidText(account, 6, 1) == "+") {
            check = -1;
        } else {
            std::string digits = MidText(account, checkStart, checkEnd - checkStart + 1);
            int32_t mode = routingMode ? -1 : 0;
            CheckDigitOK(digits, mode);
            check = mode;
        }
        if (check != 0 || !retry7070) break;
        account = "7070" + LeftText(account, 10);
        length = TextLength(account);
        checkStart = 5;
        checkEnd = 14;
        retry7070 = false;
    }
    passed = check != 0;
}

// A tilde code of 1 to 5 in the request forces entry 7 to 11.
void CardLookup::ForcedEntry() {
    int32_t marker = 0;
    FieldTildeCode(marker);
    if (marker >= '1' && marker <= '5') {
        forced = marker - '0' + 6;
        entry = forced;
    }
}

// The card-range table, when one is loaded and no entry was forced.
void CardLookup::BinTable() {
    std::string key = LeftText(account, length);
    BinTableLookup(key, entry, check);
    if (check > 1) {
        name.text = ProcFetch(CardName);
        typeCode = ProcFetch(CardTypeCode);
        purchase = ProcFetchNum(PurchaseCardFlag);
        binCode = ProcFetch(BinKey);
    } else {
        name.clear();
    }
}

// The private-label ranges of entries 7 to 11, on a credit link. A forced
// entry wins over the ranges of the entries before it.
void CardLookup::PrivateRanges() {
    std::string prefix8 = LeftText(account, 8);
    if (TextLength(prefix8) < 8) prefix8 = RepeatChar(8 - TextLength(prefix8), '0') + prefix8;
    for (int32_t pass = 0; pass < 2 && name.empty(); ++pass) {
        for (int32_t n = kFirstPrivateEntry; n <= kLastPrivateEntry; ++n) {
            if (ProcFetchNum(MerchantProcessor + n) == kUnconfigured) continue;
            const bool matches = pass == 0 ? n == forced
                                           : PrivateRangeMatches(KeyedText(kSectionPrivateRange, n),
                                                                 prefix8, length, passed);
            if (!matches) continue;
            entry = n;
            name.text = KeyedText(kSectionCardName, n);
            break;
        }
    }
}

// The rules by card-number prefix, for an account no range named; true
// when they were applied (the link kind then has its say).
bool CardLookup::PrefixRules() {
    if (account == "X") return false;  // no prefix rules for a card the processor marked
    if (ProcFetch(RequestText) == "C0") {
        entry = kFirstPrivateEntry;
        name.text = KeyedText(kSectionCardName, entry);
        return false;
    }
    if (!name.empty() ||
        !(passed || linkMode == Payment::Ebt || linkMode == Payment::Debit || (BeginsWith(account, "02") && !routingMode)))
        return false;
    if (routingMode) {
        if (account != "123123123" && !BeginsWith(account, "00") && LeftText(account, 1) < "4")
            name.message = MsgCheckCardName;
    } else {
        AccountPrefixes();
    }
    return true;
}

// The table of card-number prefixes and lengths.
void CardLookup::AccountPrefixes() {
    entry = 4;
    const int32_t first2 = Digits(account, 1, 2);
    const int32_t d34 = Digits(account, 3, 2);
    const std::string first4 = LeftText(account, 4);
    const bool fleet = FleetClass();
    if (first2 >= 40 && first2 <= 49) {
        if (length == 13 || length == 16 || length == 19) {
            entry = 0;
            name.text = KeyedText(kSectionCardName, 0);
        }
    } else if ((first2 >= 50 && first2 <= 56) || first2 == 59) {
        if (length == 16 || length == 19) {
            entry = 1;
            name.text = KeyedText(kSectionCardName, 1);
        }
    } else if (first2 == 60 && MidText(account, 3, 2) == "11" && length == 16 &&
               MidText(account, 5, 1) != "1") {
        entry = 2;
        name.text = KeyedText(kSectionCardName, 2);
    } else if ((first2 == 34 || first2 == 37) && length == 15) {
        entry = 3;
        name.text = KeyedText(kSectionCardName, 3);
        if (MidText(account, 4, 2) == "73")
            purchase = ProcFetchNum(PurchaseCardLevel) == -3 ? 1 : -1;
    } else if ((first2 == 38 || first2 == 94) &&
               ((LeftText(account, 3) == "389" && length >= 10 && length <= 15) || first2 == 94)) {
        name.message = 387;
        typeMessage = 364;
    } else if ((first2 == 30 || first2 == 36 || first2 == 38) && length < 15) {
        name.message = 386;
        typeMessage = 367;
    } else if (first2 == 30 && fleet && length == 16) {
        name.message = first4 == "3062" ? 392 : 385;
    } else if (first2 == 18 || first2 == 20 || first2 == 21 || first2 == 31 || first2 == 32 ||
               first2 == 33 || first2 == 35) {
        const std::string first6 = LeftText(account, 6);
        if ((first4 == "2014" && length == 15) || first4 == "2149") {
            name.message = 388;
        } else if ((first4 == "1800" && length == 15) || first4 == "2131") {
            name.message = 389;
        } else if (length == 16 && first6 >= "352800" && first6 <= "358999") {
            name.message = 385;
        } else if (length == 16 && LeftText(account, 1) == "3") {
            name.message = 385;
        }
    } else if (first2 == 69) {
        if (fleet && length == 19) name.message = 393;
    } else if (first2 == 70) {
        if (fleet && length == 19 && d34 == 88)
            name.message = 394;
        else if (fleet && (length == 14 || length == 19) && d34 == 70)
            name.message = 391;
    } else if (first2 == 76) {
        if (fleet && (length == 18 || length == 19)) {
            const std::string d = MidText(account, 3, 2);
            if (d == "01")
                name.message = 396;
            else if (d == "02")
                name.message = 397;
            else if (d == "03")
                name.message = 395;
        }
    } else if (BeginsWith(account, "02")) {
        name.message = 399;
    }
}

// A debit or check link names the card by its link, whatever its prefix; a
// fleet merchant's unnamed card goes to its first private entry.
void CardLookup::LinkKind() {
    if (linkMode == Payment::Debit) {
        if (name.empty()) typeMessage = 372;
        name.clear();
        name.message = MsgDebitCardName;
        entry = 5;
    } else if (linkMode == Payment::Ebt) {
        if (name.empty()) {
            name.message = 370;
            typeMessage = 371;
        }
        entry = 11;
    } else if (entry == 4 && FleetClass() &&
               ProcFetchNum(MerchantProcessor + kFirstPrivateEntry) != kUnconfigured) {
        entry = kFirstPrivateEntry;
    }
}

// Names and type codes.
void CardLookup::NamesAndTypeCodes() {
    if (name.message != 0) name.text = MessageText(name.message);
    if (typeMessage == 0 && entry < 4 && entry >= 0) typeMessage = MsgFirstTypeCode + entry;
    typeCode = typeMessage != 0 ? MessageText(typeMessage) : LeftText(name.text, 2);
    if (linkMode == Payment::Check) entry = 6;
    if (entry <= 1 && !name.text.empty()) SearchPurchaseLists(entry, account, purchase);
}

// The entry's processor takes the card, unless it has none or the range
// file does not list the account.
void CardLookup::Route() {
    if (!name.text.empty()) {
        const int32_t code = ProcFetchNum(MerchantProcessor + entry);
        ProcStoreNum(code, ProcessorCode);
        if (code == 0 || code == kUnconfigured) {
            name.text.clear();
        } else {
            int32_t listed = kRangeFlagAsk;
            RangeTableLookup(listed, account);
            if (listed == 0) {
                name.text.clear();
                text = "7";
            }
        }
    }
    logIt = true;
}

void CardLookup::Finish() {
    if (logIt) {
        // The trace line is built only for a log that is on: a pass over a
        // large batch identifies a card for every record.
        if (ProcFetchNum(DebugMode) != 0)
            WriteLog(ProcFetch(RequestText) + "|" + account + "|" + typeCode + "|" +
                 std::string(1, static_cast<char>(ProcFetchNum(ProcessorCode) & 0xFF)) +
                 NumToText(entry) + NumToText(check) + NumToText(length) + NumToText(purchase) +
                 "|" + name.text + "|");
        ProcStoreNum(entry, MerchantIndex);
    }
    ProcStore(account, CardRouting);
    ProcStore(name.text, CardName);
    ProcStore(typeCode, CardTypeCode);
    ProcStore(binCode, BinKey);
    ProcStoreNum(purchase, PurchaseCardFlag);
}

}  // namespace

void IdentifyCard(std::string& text) {
    CardLookup look(text);
    text = TrimLeftText(TrimRightText(text));
    ProcStore(std::string(), BinRecord);
    if (look.TakeAccount() && !look.AskProcessor()) {
        look.CheckDigit();
        look.ForcedEntry();
        look.linkMode = ProcFetchNum(PaymentType);
        if (look.forced < 0 && !ProcFetch(BinKeyList).empty()) {
            look.BinTable();
        } else {
            if (look.linkMode == Payment::Credit) look.PrivateRanges();
            if (look.PrefixRules()) look.LinkKind();
            look.NamesAndTypeCodes();
        }
        look.Route();
    }
    look.Finish();
}

}  // namespace nvx
