/*
 * Holds the shared steps around entering a request: looking a code up, deciding which form items
 * are to be entered, moving between them, and identifying a typed card. State passes through the
 * slot store: CheckEntryMethod with -1 and IdentifyAccountEntry fill the entry-method slots, and
 * the stepping routines read them back through ToEnter. The letters must therefore be set before
 * any stepping, or items are chosen by whatever the slots held before. Results come back mostly
 * through reference parameters, with -1 as the true value. Beside these stand small amount,
 * status-text and file routines.
 */
#include "txn/entry_helpers.h"

#include <cstring>

#include "core/amounts.h"
#include "core/clock_services.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/number_text.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/runtime_error.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/item_validation.h"
#include "txn/showf.h"

namespace nvx {

namespace {
constexpr int32_t kMsgInvalidRequest = 166;
constexpr int32_t kMsgHeldRecordFile = 529;
constexpr int32_t kQuiet = -1;
}  // namespace

// An entry is four characters, two for the code and one each for row and column, so codes start at
// 1, 5, 9 and so on. A hit at 5 takes row and column from characters 7 and 8; a hit at 4 leaves (4
// - 1) % 4 = 3 and counts as a miss. On a miss row and column keep the caller's values.
int32_t LookupTransactionCode(int32_t& row, int32_t& column, std::string code) {
    const std::string table = ProcFetch(TxCodeTable);
    int32_t p = code.empty() ? 0 : FindText(table, code);
    if (p == 0 && code == "BT") {
        code = "Bt";
        p = FindText(table, code);
    }
    // Codes sit at every fourth position; a hit across two entries is none.
    if (p > 0 && (p - 1) % 4 != 0) p = 0;
    if (p > 0) {
        row = CharCodeAt(table, p + 2);
        column = CharCodeAt(table, p + 3);
    } else if (column != kQuiet) {
        ProcStore(MessageText(kMsgInvalidRequest), ResponseText);
        ShowStatus(MessageText(kMsgInvalidRequest) + ": " + code + "," + GetField(0), 1, 0, 0);
        ProcStoreNum(0, AuthorizeOKStore);
    }
    // Stored on a miss too, and as "Bt" once the retry was made, even if the retry found nothing.
    ProcStore(code, RequestText);
    return p;
}

void CheckEntryMethod(int32_t& item) {
    if (item == -1) {
        const int32_t payment = ProcFetchNum(PaymentType);
        std::string letters = "X";
        const int32_t industry = ProcFetchNum(IndustryClass);
        // Outside debit and EBT, a rental or hotel run with a "VI" card skips the purchase-card
        // test: it gets "H" when PercentSetting is non-zero and "X" otherwise, whatever
        // PurchaseCardLevel holds.
        const bool visaRental = (industry == Industry::AutoRental || industry == Industry::Hotel) &&
                                ProcFetch(CardTypeCode) == "VI";
        if (payment == Payment::Debit || payment == Payment::Ebt) {
            letters = "XY";
        } else if (!visaRental) {
            const int32_t run = ProcFetchNum(RunMode);
            if (ProcFetchNum(PurchaseCardLevel) != 0 && (run == 'd' || run == 'E')) letters = "D";
        } else if (ProcFetchNum(PercentSetting) != 0) {
            letters = "H";
        }
        // The defaults go in, and both refused sets are emptied, before the processor is called,
        // so that what it writes stands and no refusal of an earlier request stays behind.
        ProcStore(letters, EntryMethodLetters);
        ProcStore(std::string(), RefusedMethodLetters);
        ProcStore(std::string(), RefusedMethodLetters2);
        ProcStore("H", ExtraMethodLetters);
        DispatchProcessor(ModuleOp::EntryMethod);
        return;
    }
    // One shared letter makes the field wanted, but one refused letter outweighs it. With wanted
    // "XH" and refused "Y", a field "X" gives -1, "XY" gives 0 and "Q" leaves item as it was.
    // Callers must test for -1, since 0 can also be an unchanged item number.
    const std::string wanted =
        ProcFetch(BinLabel) + ProcFetch(EntryMethodLetters) + ProcFetch(ExtraMethodLetters);
    const std::string refused = ProcFetch(RefusedMethodLetters) + ProcFetch(RefusedMethodLetters2);
    const std::string field = FormText(item, FormRest);
    bool shares = false;
    for (char c : wanted)
        if (field.find(c) != std::string::npos) shares = true;
    if (!shares) return;
    for (char c : field)
        if (refused.find(c) != std::string::npos) {
            item = 0;
            return;
        }
    item = -1;
}

void ShowEntryField(int32_t item, int32_t, int32_t, const std::string& value) {
    // The expiry field is passed over, so code that must change it uses PutField, as
    // IdentifyAccountEntry does. An item outside the request fields is dropped silently.
    if (item == ProcFetchNum(ExpiryField)) return;
    if (item >= 0 && item < kRequestFieldCount) PutField(value, item);
}

// For p 11500 and q 10000 the difference is 1500 and a hundredth of q is 100, so percent is 15;
// with 15 allowed, "1500" meets "1500" and result is 0. A q whose hundredth is 0 counts as 0
// percent, which avoids a division by zero.
void CheckAmountTolerance(int32_t& result, const std::string& p, const std::string& q) {
    const std::string diff = AbsNumText(SubNumText(p, q));
    const int32_t unit = TextToNum(DivNumText(q, 100));
    const std::string percent = unit == 0 ? "0" : DivNumText(diff, unit);
    const int32_t industry = ProcFetchNum(IndustryClass);
    int32_t msg = industry == Industry::Hotel        ? 781
                  : industry == Industry::AutoRental ? 782
                  : industry == Industry::FuelPump   ? 787
                                                     : 783;
    // Merchant entry 0 reads the industry's message and entry 1 the message ten numbers on. For
    // other entries the allowance stays 0.
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    std::string allowed = "0";
    if (merchant == 0)
        allowed = NumToText(TextToNum(MessageText(msg)));
    else if (merchant == 1)
        allowed = NumToText(TextToNum(MessageText(msg + 10)));
    result = CompareAmounts(percent + "00", TrimLeftText(allowed) + "00");
}

// With "12~34~56" after the first character, the parts are "12", "34" and "56". With "12~34" the
// third part repeats the first, "12", and without a tilde all three receive the whole text.
void SplitTildeText(std::string& a, std::string& b, std::string& c) {
    const std::string t = MidTextFrom(ProcFetch(TxnStatus), 2);
    const int32_t t1 = FindText(t, "~");
    if (t1 == 0) {
        a = b = c = t;
        return;
    }
    const int32_t t2 = FindTextFrom(t1 + 1, t, "~");
    if (t2 == 0) {
        a = LeftText(t, t1 - 1);
        b = MidTextFrom(t, t1 + 1);
        c = a;
        return;
    }
    a = LeftText(t, t1 - 1);
    b = MidText(t, t1 + 1, t2 - t1 - 1);
    c = MidTextFrom(t, t2 + 1);
}

void CollectCmFields(int32_t, std::string& text, const std::string& letters) {
    for (char l : letters) {
        std::string v = TagValueOrDefault(std::string("CM") + l, std::string());
        v = AmountSign(v) != 0 ? NormalizeAmount(v) : std::string();
        // The separator is added for an empty value as well, so a value's place in text follows
        // from its letter's place in letters.
        text += std::string(1, '\x1c') + v;
    }
}

void TestOpenFile(const std::string& name, int32_t& flag) {
    int32_t n = 0;
    OpenFileRetry(name, OpenRead, n, flag);
    if (flag != 0) return;
    flag = FileLength(n) == 0 ? -1 : 0;
    CloseFileNo(n);
}

bool CopyTextFile(const std::string& source, const std::string& destination) {
    int32_t in = 0, failed = 0;
    OpenFileRetry(source, OpenRead, in, failed);
    if (failed != 0) return false;
    int32_t out = 0;
    OpenFileRetry(destination, OpenWrite, out, failed);
    bool whole = failed == 0;
    if (whole) {
        std::string line;
        int32_t m = 1;
        while (!EndOfFile(in)) {
            m = 1;
            ReadFromFileNo(in, line, m);
            // An m of -1 ends the copy. If text came with it, that last line is still written
            // before the second test leaves the loop.
            if (m == -1 && line.empty()) break;
            // Cleared before each write, so that an error left by earlier file work is not taken
            // for a failure of this one.
            SetFileLayerError(0);
            PrintToFile(out, line, 0);
            if (FileLayerError() != 0) {
                whole = false;
                break;
            }
            if (m == -1) break;
        }
        CloseFileNo(out);
    }
    CloseFileNo(in);
    // A copy cut short (a full disk) is no copy: taken for the batch's work
    // copy, it would later take the batch's place without its last records.
    if (!whole && failed == 0) {
        // Reached only when this call opened the destination; if the open failed, whatever stands
        // under that name is left alone.
        WriteLog("Copy not whole, removed:" + destination);
        RemoveFile(destination);
    }
    return whole;
}

void AppendHeldRecord(int32_t& skip) {
    if (skip != 0) {
        skip = 0;
        return;
    }
    int32_t n = 0, failed = 0;
    // The data-file naming of the message: the name the authorization reads
    // the held records back under.
    OpenFileRetry(NumToText(kMsgHeldRecordFile), OpenAppend, n, failed);
    if (failed != 0) return;
    WriteRequestRecord(n, kRecordNoExtension, 0);
    CloseFileNo(n);
}

void SetTrue(int32_t, int32_t, int32_t& flag) { flag = -1; }

namespace {

// Whether the item is one to enter: its entry flag is set and the run, the
// line-item card or the processor's entry methods want it.
bool ToEnter(int32_t item) {
    // A hidden item is never entered, and a file-driven run enters each shown one without looking
    // at cards or letters.
    if (FormNum(item, FormShown) == 0) return false;
    if (ProcFetchNum(FileDrivenFlag) != 0) return true;
    if (ProcFetchNum(PurchaseCardFlag) != 0) {
        const std::string letters = ProcFetch(BinLabel);
        const std::string last = LowerText(RightText(letters, 1));
        // A purchase-card item carries the lower-case form of the last letter in BinLabel: with
        // "0XV" a field whose text holds "v" is entered. Without an account field each shown item
        // is. When neither holds, the ordinary letters still decide below.
        if ((!last.empty() && FindText(FormText(item, FormRest), last) > 0) ||
            ProcFetchNum(AccountField) == -1)
            return true;
    }
    // CheckEntryMethod overwrites its argument, so it is given a copy.
    int32_t n = item;
    CheckEntryMethod(n);
    return n == -1;
}

constexpr int32_t kConstantType = 9;
constexpr int32_t kConsoleL = 'L';

}  // namespace

// Going forward, item ends at the limit of slot 142 when nothing is left to enter. Going back, it
// ends on the first entry field whether or not that one is to be entered. An item already at or
// before that field stays.
void NextEntryItem(int32_t direction, int32_t flag, int32_t& item) {
    (void)flag;
    if (direction == -1) {
        const int32_t first = ProcFetchNum(FirstEntryField);
        while (item > first) {
            --item;
            if (FormNum(item, FormShown) != 0 && FormNum(item, FormType) != kConstantType)
                ShowEntryField(item, 0, 0, GetField(item));
            if (ToEnter(item)) return;
        }
        return;
    }
    if (direction == 1) ProcStoreNum(0, EntryStepFlag);
    const int32_t count = ProcFetchNum(ShownFieldLimit);
    for (;;) {
        ++item;
        if (item >= count) {
            item = count;
            return;
        }
        if (!ToEnter(item)) continue;
        // While an 'L' console finishes a request, an item whose value still equals its saved copy
        // is passed over and only a changed one stops the search.
        if (ProcFetchNum(ConsoleLetter) == kConsoleL && ProcFetchNum(FinishRequestFlag) != 0 &&
            GetField(item) == ProcFetch(SavedField0 + item))
            continue;
        return;
    }
}

void PreviousEntryItem(int32_t flag, std::string& prompt, int32_t& item) {
    ProcStoreNum(0, EntryStepFlag);
    // Nothing lies before the item the entry started from (slot 141).
    if (ProcFetchNum(EntryItem) < item) {
        const int32_t expiry = ProcFetchNum(ExpiryField);
        const bool afterExpiry = expiry >= 0 && item == expiry + 1;
        // In an 'F' run an expiry field not holding "O" is stepped over. With expiry 5, item 6
        // becomes 5, so the card branch below no longer applies and the search goes on from 5
        // downwards.
        if (afterExpiry && ProcFetchNum(RunMode) == 'F' && GetField(item - 1) != "O") --item;
        const int32_t account = ProcFetchNum(AccountField);
        if (expiry >= 0 && item == expiry + 1 && !GetField(expiry).empty() && account >= 0) {
            // The card is entered again, from its account on: an account and
            // an expiry belong together (a card read gives both at once).
            if (flag == 0) prompt.clear();
            for (int32_t k = item; k >= account; --k) ShowEntryField(k, 0, 0, std::string());
            item = account;
        } else {
            if (item > ProcFetchNum(FirstEntryField)) NextEntryItem(-1, 0, item);
            ShowEntryField(item, 0, 0, GetField(item));
        }
    }
    // The pad is prompted again even when item stayed where it was.
    PadPrompt(item);
}

void AskConfirm(int32_t& answer) {
    constexpr int32_t kMsgConfirm = 138;
    answer = 0;
    ShowStatus(MessageText(kMsgConfirm), 0, 0, 0);
    if (ProcFetchNum(ConsoleMode) != 0 && ProcFetchNum(KeyFileInput) != 0 &&
        ProcFetchNum(ConsoleSuppressed) == 0) {
        // Keys other than Enter and ESC change nothing but count toward the limit.
        for (int32_t n = 0; n < kConfirmKeyLimit; ++n) {
            std::string key;
            int32_t m = 0;
            ReadKeyText(key, m);
            if (key == "\r") {
                answer = -1;
                break;
            }
            if (key == std::string(1, '\x1b')) break;
        }
    }
    ShowStatus(std::string(), 0, 0, 0);
}

// The account is put in its field before IdentifyRequestCard, which works on the request. A
// refused card skips the processor's rule, yet letters "0" and flag '1' are still stored at the
// end, so the slots do not keep the methods of a former card.
void IdentifyAccountEntry(int32_t& result, std::string& text, int32_t& item) {
    constexpr int32_t kMsgNotAccepted = 162;
    constexpr int32_t kMsgCardNotAccepted = 172;
    constexpr int32_t kNotSetByModule = -2;
    constexpr int32_t kMerchantSection = 4;
    constexpr int32_t kMethodSection = 3;
    result = 0;
    const int32_t account = ProcFetchNum(AccountField);
    if (account == -1) {
        text.clear();
        return;
    }
    item = account;
    ProcStoreNum(kNotSetByModule, BinEntryChar);
    // The card is identified as a request's account is.
    PutField(text, account);
    result = IdentifyRequestCard();
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    // A refusal already given by the look-up keeps its own message number; this test only adds the
    // cards without a name and those the merchant's text marks as not accepted.
    if (result == 0 && (ProcFetch(CardName).empty() ||
                        KeyedText(kMerchantSection, merchant) == MessageText(kMsgNotAccepted)))
        result = kMsgCardNotAccepted;
    std::string letters = "0";
    int32_t flag = '1';
    if (result == 0) JudgeCardForPreDial();
    if (result == 0) {
        // Whether the processor chose the entry methods itself is told by
        // slot 94 after its account rule (the card-range look-up fills the
        // slot too).
        ProcStoreNum(kNotSetByModule, BinEntryChar);
        DispatchProcessor(ModuleOp::TransactionChecks);
        if (!ProcFetch(ResultText).empty()) text = ProcFetch(ResultText);
        ShowEntryField(account, 0, 0, text);
        if (ProcFetchNum(BinEntryChar) != kNotSetByModule) {
            letters = ProcFetch(BinLabel);
            flag = ProcFetchNum(BinEntryChar);
        } else {
            // When the processor chose nothing, the letter is the first of the card type, "V" for
            // "VI". Merchant entry 4 takes the last letter of "CB" and "DC", and "L" for "JA". The
            // letter closes the string because ToEnter's purchase-card test reads the last
            // character.
            const std::string type = ProcFetch(CardTypeCode);
            std::string letter = LeftText(type, 1);
            if (merchant == 4 && (type == "CB" || type == "DC")) letter = RightText(type, 1);
            if (merchant == 4 && type == "JA") letter = "L";
            const std::string setup = KeyedText(kMethodSection, merchant);
            letters = "0" + MidTextFrom(setup, 23) + letter;
            // A merchant without that setup text says nothing about cards
            // without an expiry date.
            flag = merchant != 5 && !setup.empty() && MidText(setup, 22, 1) != "Y" ? '1' : '0';
            const int32_t expiry = ProcFetchNum(ExpiryField);
            if (ProcFetchNum(RunMode) == 'F') {
                if (GetField(account - 1) != "O") {
                    ShowEntryField(account + 1, 0, 0, std::string());
                    ++item;
                }
            } else if (flag == '1' && expiry == account + 1) {
                // A card that carries no expiry date of its own.
                ++item;
                // item now stands on the expiry field, already filled, so a forward step by
                // NextEntryItem, which adds one first, goes on behind it.
                PutField("2222", expiry);
            }
        }
    }
    ProcStore(letters, BinLabel);
    ProcStoreNum(flag, BinEntryChar);
    text.clear();
}

void JudgeCardForPreDial() {
    constexpr int32_t kMsgCaptureProcessors = 358;
    const int32_t proc = ProcFetchNum(ProcessorCode);
    const int32_t type = ProcFetchNum(TxnType);
    // The processor code is searched as a single character, so only 1 to 255 are looked up. Either
    // reason alone is enough for -1.
    const bool capture =
        proc > 0 && proc < 256 &&
        FindText(MessageText(kMsgCaptureProcessors), std::string(1, static_cast<char>(proc))) > 0 &&
        ProcFetchNum(PaymentType) == Payment::Credit;
    const bool noReference =
        (type < TxnKind::GAGroup || type > TxnKind::VoidOrForce) && type != TxnKind::Completion;
    ProcStoreNum(capture || noReference ? -1 : 0, kSlotCardNoPreDial);
}

void StartTickTimer(std::string& timer, int32_t& flag) {
    // ElapsedTicks gets an empty text to set a fresh mark; given a filled one it measures from it,
    // as EntryInput does during a swipe.
    timer.clear();
    ElapsedTicks(timer);
    flag = -1;
}

// A caller that passes its key queue, as the refusal of a key does, loses the keys still waiting
// in it.
void FlushInput(std::string& text) {
    // The library has no console whose typed-ahead keys could be dropped.
    text.clear();
    std::string empty;
    PADSEND(empty, kPadFlush);
}

// The range test comes first because strchr finds the terminating zero, so a run of 0 would match
// any letters, and a value above 255 would be cut down to some other character.
bool RunModeIn(int32_t run, const char* letters) {
    return run > 0 && run < 256 && std::strchr(letters, run) != nullptr;
}

}  // namespace nvx
