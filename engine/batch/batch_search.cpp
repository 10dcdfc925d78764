// The search of the open batch files for the stored transaction a request
// refers to, and the rewrite of the found line in place.
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_rewrite.h"
#include "batch/batch_scan.h"
#include "batch/settlement.h"
#include "core/amounts.h"
#include "core/card_masking.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/small_helpers.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "crypt/stored_field.h"
#include "platform/files.h"
#include "txn/batch_line.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kCopiedFields = 21;  // request fields 0..20
constexpr int32_t kLastLetterIndex = 12;
constexpr int32_t kDebitLetterPosition = 6;
constexpr int32_t kCheckLetterIndex = 6;
constexpr int32_t kAmountKind = 5;
constexpr int32_t kLabelKind = 9;
constexpr int32_t kMsgCtCodes = 348;
constexpr int32_t kMsgCtProcessors = 354;
constexpr int32_t kMsgAdjustmentFile = 540;
constexpr int32_t kMsgFileError = 146;
constexpr int32_t kSlotStampDateTime = RequestTimestamp;
constexpr int32_t kSlotDebitReference = 77;
constexpr int32_t kSlotSaveCopySwitch = 215;
constexpr int32_t kSlotSaveCopyLetter = 260;
constexpr int32_t kSlotLastPassFlag = 224;
constexpr int32_t kStatusValue = 25;    // the status text among a record's values
constexpr int32_t kSequenceValue = 27;  // the sequence number (slot 34) among them
constexpr int32_t kMaskedShown = 4;
constexpr const char* kUpdateTag = "UPDATE";

bool Listed(const std::string& list, const std::string& code) {
    return TextLength(code) == 2 && FindText(list, code) > 0;
}

bool CharIn(const std::string& list, int32_t code) {
    return code > 0 && code < 256 && list.find(static_cast<char>(code)) != std::string::npos;
}

// A compared value as the log shows it: values of the card fields keep only
// their last characters, everything else goes through the card-data masking.
std::string LoggedValue(const std::string& value, bool cardField) {
    if (!cardField) return MaskCardNumbers(value);
    const int32_t n = TextLength(value);
    if (n <= kMaskedShown) return std::string(static_cast<size_t>(n), '*');
    return std::string(static_cast<size_t>(n - kMaskedShown), '*') + RightText(value, kMaskedShown);
}

// A field recorded for the end of the search: request field n gets value.
struct RecordedField {
    int32_t n;
    std::string value;
};

// What the form of a line code says about one compared field: whether the
// field's comparison is a plain equality of the stored value, so that a line
// whose value there differs cannot match.
struct LineForm {
    bool plain = false;
};

struct SearchState {
    // Classes and working values of one call.
    std::string code;
    bool twin = false;  // FindBatchTransaction2
    bool adjustment = false;
    bool update = false;
    bool inbound = false;
    bool debitSale = false;
    bool debitReturn = false;
    bool specialCT = false;
    bool cpSecond = false;
    std::array<std::string, kCopiedFields> copy{};
    std::array<std::string, kRequestFieldCount> requestFields{};
    std::string entry31, entry48, entry34, entry27, entry73;
    int32_t entry228 = 0, entry226 = 0;
    std::string signature;
    int32_t reqType = 0, reqFieldCount = 0, reqApproval = -1, reqAmount2 = -1, reqMerchant = 0;
    int32_t reqPayment = 0, reqLastKind = 0;
    int32_t first = 0, last = 0;
    bool widened = false;
    bool extensionMark = false;
    bool updateRequested = false;
    int32_t skip = 0;
    int32_t flag = 0;
    int32_t found = 0;
    int32_t lineCount = 0;
    int32_t reversedLine = 0;
    std::string handDate, handTime;
    std::string bankText;
    std::string searched;
    int32_t letterIndex = 0;
    int32_t lastPosition = 0;
    std::string letter;
    // What an update hands back at the end.
    bool handStatusSet = false;
    std::string handStatus;
    bool handResponseSet = false;
    std::string hand27, hand34;
    std::vector<RecordedField> atEnd;
    // The request's account field when its comparison is a plain equality,
    // and the forms of the line codes seen so far.
    int32_t quickField = -1;
    std::string quickValue;
    std::map<std::string, LineForm> forms;
    // Kept from one call to the next: the last time stamp that had a date.
    std::string stampDate, stampTime;

    void resetCall() {
        const std::string d = stampDate, t = stampTime;
        *this = SearchState();
        stampDate = d;
        stampTime = t;
    }
    void reset() { *this = SearchState(); }
};

SearchState& S() {
    static SearchState state;
    return state;
}

void ResetSearch() { S().reset(); }
NVX_REGISTER_RESET(ResetSearch);

// The field of the request (by the tag list kept at entry) that carries the
// first tag of list that the request's form names; -1 when none.
int32_t RequestTagField(const std::string& list) {
    const std::string& cells = S().entry73;
    for (size_t t = 0; t + 3 <= list.size(); t += 3) {
        const std::string tag = list.substr(t, 3);
        for (size_t p = 0; p + 3 <= cells.size(); p += 4)
            if (cells.compare(p, 3, tag) == 0) return static_cast<int32_t>(p / 4);
    }
    return -1;
}

std::string CopyField(int32_t n) {
    return n >= 0 && n < kCopiedFields ? S().copy[static_cast<size_t>(n)] : std::string();
}

void SetCopyField(int32_t n, const std::string& v) {
    if (n >= 0 && n < kCopiedFields) S().copy[static_cast<size_t>(n)] = v;
}

// ---- Preparation ------------------------------------------------------------

void Prepare(int32_t& flag, const std::string& code, bool twin) {
    SearchState& st = S();
    st.resetCall();
    ForgetRememberedChanges();
    st.code = code;
    st.twin = twin;
    st.entry31 = ProcFetch(RequestText);
    st.entry48 = ProcFetch(TxnStatus);
    st.entry34 = ProcFetch(SequenceNumber);
    st.entry27 = ProcFetch(ResponseText);
    st.entry73 = ProcFetch(FieldTagCells);
    st.entry228 = ProcFetchNum(MenuRow);
    st.entry226 = ProcFetchNum(MenuColumn);
    std::string sig = "SIG";
    st.signature = FindTagValue(sig) != -1 ? sig : ProcFetch(ReceiptBlock);
    st.reqType = ProcFetchNum(TxnType);
    st.reqFieldCount = ProcFetchNum(FieldCount);
    st.reqApproval = ProcFetchNum(ApprovalCodeField);
    st.reqAmount2 = ProcFetchNum(Amount2Field);
    st.reqMerchant = ProcFetchNum(MerchantIndex);
    st.reqPayment = ProcFetchNum(PaymentType);
    st.reqLastKind = FormNum(st.reqFieldCount - 1, FormType);

    // A void of a lodging or rental sale may carry its amount where the
    // approval code belongs.
    if (st.reqApproval != -1 && st.reqAmount2 != -1 && st.reqType == TxnKind::VoidOrForce &&
        FindText(GetField(st.reqApproval), ".") > 0 && GetField(st.reqAmount2).empty()) {
        PutField(GetField(st.reqApproval), st.reqAmount2);
        PutField(std::string(), st.reqApproval);
        NormalizeAmountFields();
    }
    for (int32_t n = 0; n < kRequestFieldCount; ++n)
        st.requestFields[static_cast<size_t>(n)] = GetField(n);

    st.adjustment = Listed("CE CF CV CW", code);
    st.update = Listed("TU TS", code);
    st.inbound = UpperText(code) == "BD";
    st.debitSale = code == "D2";
    st.debitReturn = code == "DR";
    const int32_t main = ProcFetchNum(InstallCode1);
    st.specialCT = code == "CT" && (main == 'M' || main == 'C') && ProcFetchNum(OfflineMode) != 0;
    st.cpSecond =
        code == "CP" && st.reqAmount2 != -1 && AmountSign(GetFieldAmount(st.reqAmount2)) != 0;
    if (code == "Bd") st.skip = flag;
    if (!st.inbound) st.updateRequested = flag != 0;
    flag = 0;

    if (st.reqPayment == Payment::Check)
        st.letterIndex = kCheckLetterIndex;
    else if (st.debitSale || st.debitReturn || st.inbound)
        st.letterIndex = kLastLetterIndex;
    else
        st.letterIndex = st.reqMerchant < 0 ? 0 : st.reqMerchant;
}

// The compared range and the field copy.
void ComparedRange() {
    SearchState& st = S();
    st.first = ProcFetchNum(SearchField);
    if (st.code == "TU" && !st.twin) st.first = 2;
    const int32_t amount = ProcFetchNum(AmountField);
    const int32_t approval = ProcFetchNum(ApprovalCodeField);
    const int32_t amount2 = ProcFetchNum(Amount2Field);
    const int32_t type = ProcFetchNum(TxnType);
    st.last = amount;
    if (st.last == -1) {
        st.last = 5;
    } else if (st.code != "CX") {
        if (st.code != "CT" &&
            (st.adjustment || type == TxnKind::AmountChange || type == TxnKind::Completion))
            --st.last;
        else if (st.code != "CT" && amount2 != -1)
            st.last = amount2;
        else if (approval != -1 && st.last < approval)
            st.last = approval;
    }
    st.widened = false;
    st.extensionMark = false;
    for (int32_t n = 0; n < kCopiedFields; ++n) st.copy[static_cast<size_t>(n)] = GetField(n);

    // The account is what tells most lines apart; where its comparison is a
    // plain equality a line is passed over without being loaded, identified
    // and judged when its stored account differs.
    const int32_t a = ProcFetchNum(AccountField);
    st.quickField = -1;
    st.forms.clear();
    const bool exempt =
        a < ProcFetchNum(SearchField) && UpperText(LeftText(FormText(a, FormTag), 2)) == "CM";
    if (a >= st.first && a <= st.last && a < kCopiedFields && !exempt && !st.inbound &&
        !st.debitSale && !st.debitReturn && (st.reqApproval == -1 || st.reqApproval > a) &&
        !CopyField(a).empty()) {
        st.quickField = a;
        st.quickValue = CopyField(a);
    }
}

// Records, once per line code, whether the form of the loaded and classified
// line compares the request's account field as a plain equality.
void LearnLineForm(const std::string& lineCode) {
    SearchState& st = S();
    if (st.quickField < 0 || st.forms.count(lineCode) != 0) return;
    const int32_t a = st.quickField;
    const int32_t approval = ProcFetchNum(ApprovalCodeField);
    LineForm form;
    form.plain =
        ProcFetchNum(AccountField) == a && ProcFetchNum(ExpiryField) != a &&
        ProcFetchNum(Amount2Field) != a && FormNum(a, FormType) != kAmountKind &&
        (approval == -1 || approval > a) &&
        !(a < ProcFetchNum(SearchField) && UpperText(LeftText(FormText(a, FormTag), 2)) == "CM");
    st.forms[lineCode] = form;
}

// True when the line certainly fails the comparison: its form compares the
// account plainly and its stored account (as identification leaves it,
// trimmed) is another.
bool AccountDiffers(ScannedRecord& v) {
    const SearchState& st = S();
    if (st.quickField < 0) return false;
    auto it = st.forms.find(v.Value(0));
    if (it == st.forms.end() || !it->second.plain) return false;
    std::string stored = v.Value(static_cast<size_t>(st.quickField) + 1);
    // A scrambled account is turned back with the record's own sequence
    // number, as the record reader turns it back.
    if (storedfield::IsScrambled(stored))
        stored = storedfield::Unscramble(stored, v.Value(kSequenceValue), st.quickField);
    return TrimLeftText(TrimRightText(stored)) != st.quickValue;
}

// ---- The candidate test -----------------------------------------------------

// The tests that need only the line's values: its code against the search
// code and its status letter. Lines that fail them are never loaded.
bool CheapCandidate(ScannedRecord& v, bool& reversed) {
    const SearchState& st = S();
    reversed = false;
    const std::string lineCode = v.Value(0);
    if (st.debitSale && !Listed("D1 DA DB", lineCode)) return false;
    if (st.debitReturn && !Listed("D3 DF", lineCode)) return false;
    const std::string status = v.Value(kStatusValue);
    const std::string letter = LeftText(status, 1);
    if (st.cpSecond && (lineCode == "C4" || lineCode == "CA") && letter == "R") {
        reversed = true;
        return true;
    }
    if (!letter.empty() && letter != "A" && letter != "C") return false;
    const std::string& c = st.code;
    if (c == "CO" || c == "CI" || c == "CG") return lineCode == "C4";
    if (c == "GO") return lineCode == "GA";
    if (c == "CX") return Listed("C1 C4 CO", lineCode);
    if (c == "CR") return lineCode == "C3";
    if (c == "CS") return lineCode == "C5";
    if (c == "CP" || c == "C2" || c == "CZ") return Listed("C0 C1 C8 C4 C5 CA CN CO CT", lineCode);
    if (c == "TU" && st.twin) return lineCode != "C3";
    return true;
}

// The rest of the test on the loaded and classified line; the candidate's
// stored answer must be an approval.
bool Candidate(bool reversed) {
    SearchState& st = S();
    const bool debit = st.debitSale || st.debitReturn;
    if (!debit && ProcFetchNum(PaymentType) != Payment::Check && ProcFetchNum(AccountField) == -1)
        return false;
    if (!reversed && st.code == "CT") {
        const std::string lineCode = ProcFetch(RequestText);
        const bool listed = Listed(MessageText(kMsgCtCodes), lineCode) &&
                            !CharIn(MessageText(kMsgCtProcessors), ProcFetchNum(ProcessorCode));
        if (lineCode != "CA" && !listed) return false;
    }
    int32_t candidate = -1;
    st.bankText.clear();
    if (!st.debitSale) {
        if (ProcFetchNum(AccountField) != -1) {
            std::string none;
            IdentifyCard(none);
        }
        const StoredRecordJudgement stored;
        CheckAuthApproval(candidate);
        std::string extra;
        BankMessage(st.bankText, candidate, extra);
    } else if (ProcFetchNum(ProcessorCode) == 'W' && !ProcFetch(kSlotDebitReference).empty()) {
        PutField(ProcFetch(kSlotDebitReference), 4);
    }
    return candidate != 0;
}

// ---- Comparison -------------------------------------------------------------

std::string ExpiryForm(const std::string& value) {
    std::string v = LeftText(value, 4);
    if (TextLength(v) == 3) v = "0" + v;
    if (CharCodeAt(v, 1) < '9' && CharCodeAt(v, 3) == '9') v = MidText(v, 3, 2) + LeftText(v, 2);
    return v;
}

bool Compare() {
    SearchState& st = S();
    const std::string setupChar = RightText(KeyedText(2, ProcFetchNum(MerchantIndex)), 1);
    const int32_t processor = ProcFetchNum(ProcessorCode);
    // The widening applies once per search, not once per compared line, so
    // that whether a void finds its sale does not depend on the file order.
    if (!st.widened) {
        if (processor == '^' && (setupChar == "Z" || setupChar == "G") &&
            Listed("CO C2 CX CR", st.code)) {
            st.last = std::min(st.last, 19) + 1;
            st.extensionMark = true;
            st.widened = true;
        } else if (st.twin && st.code == "CO" && st.reqType == TxnKind::Completion) {
            st.last = std::min(st.last, 19) + 1;
            st.widened = true;
        }
    }
    const int32_t lineExpiry = ProcFetchNum(ExpiryField);
    const int32_t lineApproval = ProcFetchNum(ApprovalCodeField);
    const int32_t lineAmount2 = ProcFetchNum(Amount2Field);
    const int32_t lineAccount = ProcFetchNum(AccountField);
    const std::string firstText = ProcFetch(SearchField);
    const int32_t firstCompared = ProcFetchNum(SearchField);
    int32_t i = st.first;
    int32_t j = st.first;
    bool matches = true;
    // The first compared field is compared even when the range ends before
    // it (an update's range ends one before its amount): a line is never
    // taken unseen, and the request's time stamp, tested once the range is
    // passed, always has its say.
    do {
        std::string r = CopyField(i);
        std::string b = GetField(j);
        if (i == lineExpiry) {
            r = ExpiryForm(r);
            b = ExpiryForm(b);
        } else if (lineApproval == -1 && i == st.reqApproval) {
            b = SearchedReferenceWidth() > 0 ? MidTextFrom(st.bankText, 7)
                                             : LeftText(st.bankText, 6);
            if (r.empty()) {
                r = b;
                SetCopyField(i, b);
            }
            --j;
        } else if (lineApproval == j && st.reqApproval == -1) {
            --i;
            r = b;
        } else if (i == lineAmount2 || FormNum(i, FormType) == kAmountKind) {
            r = NormalizeAmount(r);
            if (!st.twin && st.code == "CX" && i >= lineAmount2 &&
                (st.reqType == TxnKind::AmountChange || st.reqType == TxnKind::Completion) &&
                !st.extensionMark) {
                b = r;
            } else {
                b = NormalizeAmount(b);
            }
        }
        const bool card = i == lineAccount || i == lineExpiry;
        WriteLog("|" + LoggedValue(r, card) + "|" + LoggedValue(b, card) + "|" + NumToText(i) +
                 firstText);
        if (r != b && (i >= firstCompared || UpperText(LeftText(FormText(i, FormTag), 2)) != "CM"))
            matches = false;
        ++i;
        ++j;
        if (matches && i > st.last && ProcFetchNum(PaymentType) == Payment::Credit) {
            const std::string stamp = ProcFetch(kSlotStampDateTime);
            const bool used = st.twin ? !stamp.empty() : TextLength(stamp) > 7;
            // Only a stamp that carries a date is one: a request whose stamp
            // came empty is not held to another request's time.
            if (used && FindText(stamp, "/") > 0) {
                st.stampDate = LeftText(stamp, 10);
                st.stampTime = RightText(stamp, 8);
                if (st.stampDate != ProcFetch(TxnDate) || st.stampTime != ProcFetch(TxnTime))
                    matches = false;
            }
        }
    } while (matches && i <= st.last);
    return matches;
}

// ---- Update of the found line ---------------------------------------------

struct LineUpdate {
    bool rewrite = false;     // the line is written anew
    bool leaveOut = false;    // the line is left out of the work file
    bool adjustment = false;  // the adjustment file replaces it
};

void UpdateFoundLine(LineUpdate& u, bool reversedLine) {
    SearchState& st = S();
    u.rewrite = true;
    st.handResponseSet = true;
    st.hand27 = ProcFetch(ResponseText);
    st.hand34 = ProcFetch(SequenceNumber);
    st.handDate = ProcFetch(TxnDate);
    st.handTime = ProcFetch(TxnTime);
    if (st.signature.empty()) st.signature = ProcFetch(ReceiptBlock);
    std::string status = ProcFetch(TxnStatus);
    const std::string rest = MidTextFrom(status, 2);
    const int32_t lineFields = ProcFetchNum(FieldCount);
    const std::string& req = st.entry31;

    if (req == "TU") {
        for (int32_t n = 0; n < lineFields && n < kCopiedFields; ++n) PutField(CopyField(n), n);
    } else if (req == "TS") {
        // The line stays as it is.
    } else if (st.adjustment) {
        status = "A" + rest;
        u.adjustment = true;
    } else if (st.reqType == TxnKind::Completion) {
        status = "R" + rest;
        st.handStatusSet = true;
        st.handStatus = st.code == "CT"
                            ? "C" + rest
                            : "C" + rest + "~" + GetFieldAmount(ProcFetchNum(AmountField));
        for (int32_t n = 0; n < lineFields && n < kCopiedFields; ++n)
            if (CopyField(n).empty()) SetCopyField(n, GetField(n));
    } else if (st.reqType == TxnKind::AmountChange) {
        std::string head = rest;
        std::string tail;
        const int32_t t = FindText(rest, "~");
        if (t > 0) {
            tail = MidTextFrom(rest, t);
            head = LeftText(rest, t - 1);
        } else {
            tail = "~" + rest;
        }
        st.handStatusSet = true;
        if (st.code == "CX") {
            st.handStatus = head;
            status = "R" + head;
        } else {
            if (st.code == "CI") {
                const int32_t a = RequestTagField("cMaCMDcmDcmf");
                if (a != -1) st.atEnd.push_back({a, CopyField(a)});
                const int32_t b = RequestTagField("CMAcmACMf");
                if (b != -1) st.atEnd.push_back({b, GetField(b)});
            }
            status = head + tail;
            st.handStatus = status;
        }
        st.handStatus = "C" + st.handStatus;
        if (st.code == "CG" || st.code == "CI") {
            const int32_t n = RequestTagField("CME");
            if (n != -1) {
                const std::string copyAmount = NormalizeAmount(CopyField(n));
                status = AddNumText(copyAmount, status);
                st.atEnd.push_back({n, AddNumText(copyAmount, NormalizeAmount(GetField(n)))});
                const int32_t m = RequestTagField("Cme");
                if (m != -1 && !CopyField(m).empty()) {
                    std::string merged = GetField(m);
                    for (char c : CopyField(m))
                        if (merged.find(c) == std::string::npos) merged.push_back(c);
                    st.atEnd.push_back({m, merged});
                }
                status = "R" + status;
            }
        }
    } else if (st.cpSecond && st.reversedLine != 0) {
        if (reversedLine) {
            st.flag = 0;
            if (st.lineCount == st.reversedLine) status = "A" + rest;
        } else {
            status = "V" + rest;
        }
    } else if (st.specialCT) {
        if (st.reqApproval == -1) {
            if (st.reqLastKind == kLabelKind) {
                st.reqApproval = st.reqFieldCount - 1;
            } else {
                st.reqApproval = st.reqFieldCount;
                ++st.reqFieldCount;
            }
        }
        SetCopyField(st.reqApproval, LeftText(st.bankText, 6));
        u.leaveOut = true;
    } else if (st.reqType == TxnKind::VoidOrForce) {
        status = "V" + rest;
        const int32_t main = ProcFetchNum(InstallCode1);
        if (main == 'y') {
            SetCopyField(st.reqFieldCount, MidText(ProcFetch(ResponseText), 24, 3));
        } else if (ProcFetchNum(PaymentType) == Payment::Debit && main == 'Q' &&
                   st.reqApproval != -1) {
            for (int32_t n = st.reqApproval + 1; n < kCopiedFields; ++n)
                SetCopyField(n, GetField(n - 1));
        } else if (ProcFetchNum(PaymentType) != Payment::Debit) {
            SetCopyField(st.reqFieldCount, MidTextFrom(st.bankText, 7));
        }
        if (st.reqApproval != -1 && CopyField(st.reqApproval).empty()) {
            const bool late = CharIn("WM", ProcFetchNum(ProcessorCode));
            SetCopyField(st.reqApproval,
                         late ? MidTextFrom(st.bankText, 7) : LeftText(st.bankText, 6));
        }
        st.cpSecond = false;
    } else {
        for (int32_t n = 4; n < kCopiedFields; ++n) PutField(CopyField(n), n);
    }
    ProcStore(status, TxnStatus);
}

// The line as it is written back: its account scrambled as every batch
// write stores it (a record of the older clear form is scrambled now), and
// no card secret goes back into the batch.
std::string RewrittenLine() { return BatchRecordText(kRecordTwoLines, true, true); }

// The adjustment file's first record takes the found line's place, with the
// found line's status.
void LoadAdjustmentRecord() {
    std::string name = NumToText(kMsgAdjustmentFile);
    ResolveDataPath(name, 0, kBaseDataDir);
    const std::string status = ProcFetch(TxnStatus);
    BatchFileReader reader(name);
    BatchValues v;
    if (reader.IsOpen() && reader.Next(v, true)) {
        StoreBatchValues(v, kRecordTwoLines);
        ProcStore(status, TxnStatus);
    }
}

// ---- Letters and passes -----------------------------------------------------

// Whether a matching line is the one searched for.
bool Decide() {
    const SearchState& st = S();
    if (st.update || st.adjustment) return true;
    const std::string lineCode = ProcFetch(RequestText);
    if (Listed("CA C4 CT GA", lineCode))
        return st.reqType == TxnKind::VoidOrForce || st.reqType == TxnKind::AmountChange ||
               st.reqType == TxnKind::Completion;
    const int32_t lineType = ProcFetchNum(TxnType);
    return lineType == TxnKind::Sale || lineType == TxnKind::GAGroup ||
           lineType == TxnKind::Return || lineType == TxnKind::Completion;
}

// Where the records of a settlement of the batch that went to the host and
// was not closed out end (0: none). The host may have settled them as they
// were sent, and a repeat of that settlement must carry them so: no void,
// adjustment or completion changes them any more than after the close-out,
// which takes them out of the open batch.
size_t SettlingPartEnd(const std::string& path) {
    const SearchState& st = S();
    const bool changes = st.reqType == TxnKind::VoidOrForce ||
                         st.reqType == TxnKind::AmountChange || st.reqType == TxnKind::Completion ||
                         st.adjustment || st.code == "TU";
    const size_t dot = path.rfind('.');
    if (!changes || st.inbound || dot == std::string::npos) return 0;
    PendingSettlement was;
    if (ReadPendingSettlement(path.substr(0, dot), was) != PendingRead::Found ||
        was.state == PendingSettlement::Declined || was.splitLength <= 0)
        return 0;
    return static_cast<size_t>(was.splitLength);
}

void RunPass(const std::string& name, int32_t pass) {
    SearchState& st = S();
    const bool updateMode = st.updateRequested && pass == 0;
    const std::string path = BatchDataPath(name);
    std::string content;
    // A batch that does not exist holds nothing to find.
    const auto found = platform::FindFileNoCase(path);
    if (!found) {
        WriteLog("EOF:" + NumToText(-1) + NumToText(updateMode ? -1 : 0) + NumToText(0) +
                 NumToText(pass));
        st.lineCount = 0;
        st.flag = 0;
        return;
    }
    if (const auto text = batchfile::ReadBatch(*found)) {
        content = *text;
    } else if (updateMode) {
        // A batch that cannot be read holds no record this pass could mark.
        WriteLog("Batch not read:" + path);
        ProcStore(RightText(name, 20) + " " + MessageText(kMsgFileError), FileErrorText);
        return;
    }
    BatchScanner scan(content, name, st.inbound);
    if (!st.inbound) {
        size_t end = 0;
        scan.SkipFirstLine(end);
    }
    st.lineCount = 0;
    st.flag = 0;
    WriteLog("EOF:" + NumToText(content.empty() ? -1 : 0) + NumToText(updateMode ? -1 : 0) +
             NumToText(st.flag) + NumToText(pass));
    // What the pass changes, by the records as it found them: applied
    // through the batch-file door now, or once the host approved.
    std::vector<batchfile::RecordChange> changes;
    const size_t settlingEnd = SettlingPartEnd(path);
    ScannedRecord rec;
    while (scan.Next(rec)) {
        if (st.flag != 0 && pass == 0 && !updateMode) break;
        LineUpdate u;
        if (!rec.damaged) {
            ++st.lineCount;
            bool reversed = false;
            const bool cheap = st.flag == 0 && rec.begin >= settlingEnd &&
                               (st.inbound || CheapCandidate(rec, reversed));
            if (cheap && (st.code != "Bd" || st.lineCount > st.skip) && !AccountDiffers(rec)) {
                StoreBatchValues(rec.Values(), st.inbound ? 0 : kRecordTwoLines);
                WriteLog("Duplicate:" + NumToText(st.inbound ? -1 : 0) + NumToText(st.flag));
                bool candidate = true;
                if (!st.inbound) {
                    const std::string lineCode = ProcFetch(RequestText);
                    int32_t mode = -3;
                    Showf(mode);
                    LearnLineForm(lineCode);
                    candidate = Candidate(reversed);
                }
                if (candidate && Compare() && Decide()) {
                    st.flag = -1;
                    st.found = -1;
                    const int32_t lineExpiry = ProcFetchNum(ExpiryField);
                    if (lineExpiry != -1 && TextLength(GetField(lineExpiry)) > 4)
                        SetCopyField(lineExpiry, GetField(lineExpiry));
                    if (ProcFetch(RequestText) == "C4" && ProcFetchNum(InstallCode1) == 'a') {
                        st.handDate = ProcFetch(TxnDate);
                        st.handTime = ProcFetch(TxnTime);
                        st.atEnd.push_back({21, st.handDate});
                        st.atEnd.push_back({22, st.handTime});
                    }
                    if (updateMode) {
                        UpdateFoundLine(u, reversed);
                    } else if (reversed && pass != 0) {
                        st.reversedLine = st.lineCount;
                        st.flag = 0;
                    }
                }
            }
        }
        if (!updateMode || (!u.leaveOut && !u.rewrite)) continue;
        batchfile::RecordChange change;
        change.was = RecordLines(std::string_view(content).substr(rec.begin, rec.end - rec.begin));
        if (!u.leaveOut) {
            if (u.adjustment) LoadAdjustmentRecord();
            change.becomes = RecordLines(RewrittenLine());
        }
        changes.push_back(std::move(change));
    }
    if (!updateMode) return;
    const bool final =
        st.found != 0 &&
        (st.adjustment ||
         (st.reqType != TxnKind::VoidOrForce && st.reqType != TxnKind::AmountChange &&
          st.reqType != TxnKind::Completion && !st.specialCT &&
          !(ProcFetchNum(kSlotLastPassFlag) == 'D' && CharIn("Oo", ProcFetchNum(ProcessorCode)))));
    if (!changes.empty()) {
        if (!final) {
            RememberRecordChanges(path, changes);
        } else if (const batchfile::Result r = batchfile::ApplyRecordChanges(*found, changes);
                   !r.ok()) {
            // The change was not written: no caller may report it as made.
            WriteLog("Stored record not changed:" + path + " " + r.why);
            ProcStore(RightText(name, 20) + " " + MessageText(kMsgFileError), FileErrorText);
            return;
        }
    }
    if (ProcFetchNum(kSlotSaveCopySwitch) != 0 && ProcFetchNum(kSlotSaveCopyLetter) == 'H') {
        // The batch as the change leaves it, kept in the save file.
        std::string after;
        if (batchfile::ApplyRecordChangesTo(content, changes, after).ok()) {
            std::string save = ProcFetch(FilePrefix) + "SAV";
            AppendWholeLines(BatchDataPath(save),
                             ProcFetch(CurrentDate) + TimeText() + "\r\n" + after);
        }
    }
}

enum class FileChoice { File, AlreadySearched, None };

// The next batch file.
FileChoice ChooseFile(std::string& name) {
    SearchState& st = S();
    const std::string letters = ProcFetch(MerchantLetters);
    const auto blank = [](const std::string& l) { return l.empty() || l == " "; };
    if (st.inbound) {
        name = ProcFetch(InboundBatchFile);
        st.first = 2;
        st.last = 3;
        return name.empty() ? FileChoice::None : FileChoice::File;
    }
    if (st.debitSale || st.debitReturn) {
        st.letter = MidText(letters, kDebitLetterPosition, 1);
        const int32_t approval = ProcFetchNum(ApprovalCodeField);
        st.first = 3;
        if (ProcFetchNum(InstallCode2) == 'Q')
            st.last = ProcFetchNum(FieldCount) - 1;
        else if (approval != -1)
            st.last = approval + 1;
        else
            st.last += 2;
    } else {
        do {
            st.letterIndex = st.letterIndex == 5 ? 8 : st.letterIndex + 1;
            st.letter = MidText(letters, st.letterIndex, 1);
            st.lastPosition = st.letterIndex;
            if (st.reqMerchant != -1 && blank(st.letter)) {
                st.letter = "C";
                st.letterIndex = kLastLetterIndex;
            }
        } while (blank(st.letter) && st.letterIndex < kLastLetterIndex);
        // The same letter may stand at several positions: its file is
        // searched once.
        if (!blank(st.letter) && FindText(st.searched, st.letter) > 0)
            return FileChoice::AlreadySearched;
        if (!blank(st.letter)) st.searched += st.letter;
    }
    if (blank(st.letter)) return FileChoice::None;
    name = ProcFetch(BatchBase) + st.letter + "." + MessageText(MsgOpenBatchExtension);
    return FileChoice::File;
}

void SearchLetters() {
    SearchState& st = S();
    for (;;) {
        std::string name;
        const FileChoice choice = ChooseFile(name);
        if (choice == FileChoice::None) return;
        if (choice == FileChoice::File)
            for (int32_t pass = st.cpSecond ? 1 : 0; pass >= 0; --pass) RunPass(name, pass);
        if (st.reqPayment == Payment::Check || st.letterIndex >= kLastLetterIndex || st.flag != 0)
            return;
    }
}

// The re-approval pass of a void for the "^" processor: the first matching
// pre-authorization of the ".TMP" file of the letter searched last is
// approved again, and the request takes its empty fields from it.
void ReapproveFirstPreAuthorization(const std::string& content, const std::string& tmpName,
                                    std::string& out);

void TmpFilePass() {
    SearchState& st = S();
    if (st.code != "C2" || ProcFetchNum(ProcessorCode) != '^' ||
        RightText(KeyedText(2, ProcFetchNum(MerchantIndex)), 1) != "Z")
        return;
    std::string letter = MidText(ProcFetch(MerchantLetters), st.lastPosition, 1);
    if (letter.empty()) letter = " ";
    const std::string base = ProcFetch(BatchBase) + letter;
    const std::string tmpName = base + ".TMP";
    const std::string tmpPath = BatchDataPath(tmpName);
    const std::string path = platform::FindFileNoCase(tmpPath).value_or(tmpPath);
    // The file changed as it is now, through the batch-file door.
    const batchfile::Result r = batchfile::Rewrite(
        path, [&](const std::optional<std::string>& now, std::string& out, std::string&) {
            ReapproveFirstPreAuthorization(now.value_or(std::string()), tmpName, out);
            return batchfile::Verdict::Write;
        });
    if (!r.ok()) {
        WriteLog("Work file not written:" + path + " " + r.why);
        return;
    }
    ProcStore("C2", RequestText);
}

// The text of the ".TMP" file with its first matching pre-authorization
// approved again.
void ReapproveFirstPreAuthorization(const std::string& content, const std::string& tmpName,
                                    std::string& out) {
    BatchScanner scan(content, tmpName, false);
    size_t end = 0;
    scan.SkipFirstLine(end);
    {
        // The first value of the first line, quoted, as the new first line.
        BatchValues first;
        std::string line = content.substr(0, end);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        ParseBatchLine(line, first);
        out = "\"" + EscapeBatchValue(first.empty() ? std::string() : first[0]) + "\"\r\n";
    }
    const int32_t expiry = ProcFetchNum(ExpiryField);
    bool reapproved = false;
    ScannedRecord rec;
    while (scan.Next(rec)) {
        if (rec.damaged || reapproved || rec.Value(0) != "C4") {
            out.append(content, rec.begin, rec.end - rec.begin);
            continue;
        }
        StoreBatchValues(rec.Values(), kRecordTwoLines);
        bool equal = true;
        for (int32_t n = 0; n <= 4 && equal; ++n) {
            std::string a = CopyField(n), b = GetField(n);
            if (n == expiry) {
                a = ExpiryForm(a);
                b = ExpiryForm(b);
            }
            equal = a == b;
        }
        if (!equal) {
            out.append(content, rec.begin, rec.end - rec.begin);
            continue;
        }
        std::string status = ProcFetch(TxnStatus);
        if (LeftText(status, 1) != "V") {
            status = "A" + MidTextFrom(status, 2);
            reapproved = true;
        }
        for (int32_t n = 0; n < kCopiedFields; ++n)
            if (CopyField(n).empty()) SetCopyField(n, GetField(n));
        ProcStore(status, TxnStatus);
        out += RewrittenLine();
    }
}

// ---- End of the search ------------------------------------------------------

void EndSearch(int32_t& flag) {
    SearchState& st = S();
    for (int32_t n = 0; n < kCopiedFields; ++n) PutField(st.copy[static_cast<size_t>(n)], n);
    for (int32_t n = kCopiedFields; n < kRequestFieldCount; ++n)
        PutField(st.requestFields[static_cast<size_t>(n)], n);
    flag = st.found;
    ProcStoreNum(st.entry228, MenuRow);
    ProcStoreNum(st.entry226, MenuColumn);
    ProcStore(st.entry31, RequestText);
    int32_t mode = -3;
    Showf(mode);
    ProcStoreNum(st.reqType, TxnType);
    ProcStore(st.entry73, FieldTagCells);
    ProcStore(st.handStatusSet ? st.handStatus : st.entry48, TxnStatus);
    ProcStore(st.handResponseSet ? st.hand34 : st.entry34, SequenceNumber);
    ProcStore(st.handResponseSet ? st.hand27 : st.entry27, ResponseText);
    ProcStoreNum(st.reqFieldCount, FieldCount);
    ProcStore(st.signature, ReceiptBlock);
    ProcStoreNum(st.reqApproval, ApprovalCodeField);
    ProcStoreNum(st.reqMerchant, MerchantIndex);
    ProcStore(st.handDate, TxnDate);
    ProcStore(st.handTime, TxnTime);
    for (const RecordedField& f : st.atEnd) PutField(f.value, f.n);
    std::string tag = kUpdateTag;
    int32_t push = 0;
    SaveRequestContext(tag, push);
    TmpFilePass();
    for (int32_t n = 0; n < kCopiedFields; ++n) PutField(st.copy[static_cast<size_t>(n)], n);
}

// The next position of the merchant letters whose file was not searched
// yet; 0 when the positions are used up.
int32_t NextUnsearchedPosition(int32_t& budget) {
    SearchState& st = S();
    const std::string letters = ProcFetch(MerchantLetters);
    int32_t p = st.lastPosition;
    while (budget > 0) {
        ++p;
        std::string letter = MidText(letters, p, 1);
        if (letter == " ") letter = "C";
        if (letter.empty() || FindText(st.searched, letter) > 0) {
            --budget;
            continue;
        }
        return p;
    }
    return 0;
}

void Search(int32_t& flag, const std::string& code, bool twin) {
    Prepare(flag, code, twin);
    SearchState& st = S();
    int32_t budget = TextLength(ProcFetch(MerchantLetters));
    for (;;) {
        ComparedRange();
        SearchLetters();
        EndSearch(flag);
        // Only the credit files of the merchants are walked further; the
        // debit, check and inbound searches have their one file.
        if (st.twin || st.found != 0 || st.debitSale || st.debitReturn || st.inbound ||
            st.reqPayment == Payment::Check)
            break;
        const int32_t p = NextUnsearchedPosition(budget);
        if (p == 0) break;
        st.letterIndex = p - 1;
    }
}

}  // namespace

int32_t SearchedReferenceWidth() { return ProcFetchNum(ProcessorCode) == 'M' ? 9 : 0; }

void FindBatchTransaction(int32_t& flag, const std::string& code) { Search(flag, code, false); }

void FindBatchTransaction2(int32_t& flag, const std::string& code) { Search(flag, code, true); }

}  // namespace nvx
