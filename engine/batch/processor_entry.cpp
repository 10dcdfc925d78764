// The processor entry (merchant) a request belongs to, the request kept aside
// while another one uses the request slots, the track-1 account without its
// blanks, and the status letter of host messages.
#include <array>

#include "batch/batch.h"
#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/saved_requests.h"
#include "txn/showf.h"

namespace nvx {

namespace {

constexpr int32_t kRoutingMode = 99;
constexpr int32_t kFindOnly = -1;
constexpr int32_t kLastNumberedEntry = 10;
constexpr int32_t kKeptFields = 21;
constexpr int32_t kSqueezeEntry = 3;

struct KeptRequest {
    std::array<std::string, kKeptFields> fields;
    std::string code;
    void reset() { *this = KeptRequest(); }
};

KeptRequest& Kept() {
    static KeptRequest kept;
    return kept;
}

void ResetKeptRequest() { Kept().reset(); }
NVX_REGISTER_RESET(ResetKeptRequest);

// Whether entry n has a merchant letter (a position beyond the list has none).
bool EntryHasLetter(int32_t n) {
    const std::string c = MidText(ProcFetch(MerchantLetters), n + 1, 1);
    return !c.empty() && c != " ";
}

void SelectOnRestore() {
    int32_t mode = kRoutingMode;
    SelectProcessorEntry(mode);
}

// A request taken back from the saved stack is routed again.
struct RegisterRestoreHook {
    RegisterRestoreHook() {
        // The other hooks belong to the transaction program, which installs
        // them when it loads; this one is ours and joins them either way.
        SavedRequestHooks hooks = GetSavedRequestHooks();
        hooks.selectProcessor = &SelectOnRestore;
        SetSavedRequestHooks(hooks);
    }
};
const RegisterRestoreHook kRegisterRestoreHook;

}  // namespace

void SelectProcessorEntry(int32_t& mode) {
    int32_t entry = -1;
    const std::string letters = MessageText(MsgEntryLetters);
    const std::string tnr = TagValueOrDefault("TNR", std::string());
    if (!tnr.empty()) {
        if (TextLength(tnr) == 2) {
            const int32_t n = TextToNum(tnr);
            if (n >= 0 && n <= kLastNumberedEntry) entry = n;
        } else {
            const int32_t p = FindText(letters, tnr);
            if (p > 0) entry = p - 1;
        }
    } else {
        std::string btp = TagValueOrDefault("BTP", std::string());
        if (mode != kRoutingMode && btp.empty())
            btp = LeftText(TrimLeftText(ProcFetch(MerchantLetters)), 1);
        if (!btp.empty()) {
            const int32_t p = FindText(letters, btp);
            if (p > 0 && (p < 5 || EntryHasLetter(p - 1))) entry = p - 1;
        }
    }
    // A debit form has no account field: its card came from the PIN pad,
    // which identified it already and put its account after the form's
    // fields. Identifying it again from a field the form does not have
    // would find no account and throw away the card's name and type code,
    // which the debit's host record carries. (The entry is the one the
    // pad's identification left, as a second identification without an
    // account would leave it.)
    if (entry < 0 && mode == kRoutingMode && !ProcFetch(CardRouting).empty()) {
        const bool padDebit = ProcFetchNum(PaymentType) == Payment::Debit && ProcFetchNum(AccountField) == -1 &&
                              GetField(ProcFetchNum(FieldCount) + 1) == ProcFetch(CardRouting);
        if (!padDebit) {
            std::string none;
            IdentifyCard(none);
        }
        entry = ProcFetchNum(MerchantIndex);
    }
    if (entry >= 0 && EntryHasLetter(entry) && mode != kFindOnly) {
        ProcStoreNum(entry, MerchantIndex);
        ProcStoreNum(ProcFetchNum((mode == 0 ? MerchantProcessor : MerchantProcessor2) + entry),
                     ProcessorCode);
    }
    mode = entry;
}

void SaveRequestFields(int32_t mode) {
    KeptRequest& k = Kept();
    if (mode == 0) {
        for (int32_t i = 0; i < kKeptFields; ++i) k.fields[static_cast<size_t>(i)] = GetField(i);
        k.code = ProcFetch(RequestText);
        return;
    }
    for (int32_t i = 0; i < kKeptFields; ++i) {
        PutField(k.fields[static_cast<size_t>(i)], i);
        if (mode == 1) k.fields[static_cast<size_t>(i)].clear();
    }
    ProcStore(k.code, RequestText);
    if (mode == 1) {
        k.code.clear();
        int32_t show = -3;
        Showf(show);
    }
}

void SqueezeTrack1Account(std::string& text) {
    if (ProcFetchNum(MerchantIndex) != kSqueezeEntry) return;
    const std::string code(1, static_cast<char>(ProcFetchNum(ProcessorCode) & 0xFF));
    if (FindText(MessageText(MsgSqueezeExempt), code) > 0) return;
    const int32_t caret = FindText(text, "^");
    if (caret == 0) return;
    std::string account;
    for (char c : LeftText(text, caret))
        if (c != ' ') account.push_back(c);
    text = account + MidTextFrom(text, caret + 1);
}

std::string StatusLetter() {
    if (ProcFetchNum(CardParseResult) != 0) return ProcFetchNum(Track1Present) != 0 ? "W" : "A";
    if (ProcFetchNum(OfflineMode) != 0 && ProcFetchNum(HostCloseMode) != -1) return "B";
    return "@";
}

}  // namespace nvx
