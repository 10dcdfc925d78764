// The customer's part of a card transaction on the PIN pad: the card read
// from the pad when the request did not bring it, the PIN block asked for,
// the amount confirmed, and the pad put back to idle. The auxiliary device
// stands in for the pad when the setup names one.
//
// The PIN block the pad returns goes only into the request's PIN field; it
// is never logged, traced or shown. Outside demonstration and training the
// preset answers of the bypass are never used as a PIN block.
#include "batch/batch.h"
#include "core/clock_services.h"
#include "core/control_chars.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/hex_check.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/card_parse.h"

namespace nvx {

namespace {

// Runs the dialogue as two stages over one Dialogue record, which PadCardEntry fills from the
// slots. CardStage obtains and stores the card; PinStage follows only when the result is still 0,
// and it relies on the account stored before it. Both return a code: 0 to go on, 1 for a card not
// accepted, 2 when the auxiliary device gave no answer or was cancelled, 3 when the pad dialogue
// failed or no terminal identifier was found. Commands go through PADSEND, which also keeps the
// slot that tells whether the pad's port is open.
constexpr int32_t kMsgDefaultAmount = 29;
constexpr int32_t kMsgCardPrompt = 26;
constexpr int32_t kMsgWorking = 25;
constexpr int32_t kMsgPinPrompt = 21;
constexpr int32_t kMsgConfirmPrompt = 23;
constexpr int32_t kMsgAmountLabel = 32;
constexpr int32_t kMsgCardNotAccepted = 172;
constexpr int32_t kMsgPinLabel = 157;
constexpr int32_t kLabelColumn = 2;
// Answers of the auxiliary device are awaited this long at most.
constexpr int32_t kAuxAnswerTicks = 1092;

using ascii::kFs;

const std::string kCardPreset = "xxx" + std::string(16, '0') + "=" + std::string(10, '0');
// The head is eight characters long, so the block starts at position 9, where PinStage cuts the
// answer of pads other than type 4.
const std::string kPinPreset = "71.00000" + std::string("0000000000000000");
const std::string kConfirm = "Z43#";

std::string Label(int32_t field) {
    std::string label;
    TextGrid(label, field, kLabelColumn);
    return label;
}

bool AuxDevice(int32_t auxType) { return auxType == 2 || auxType == 4; }

// Asks the auxiliary device with the request until its answer is longer
// than minimum or ESC (the caller's cancel) comes, at most a minute.
bool AuxAnswer(const std::string& request, size_t minimum, std::string& answer) {
    // An empty start text makes the first ElapsedTicks call begin the timing. At about 18.2 ticks
    // a second, 1092 ticks are 60 seconds.
    std::string started;
    ElapsedTicks(started);
    while (ElapsedTicks(started) <= kAuxAnswerTicks) {
        if (CancelRequested()) return false;
        int32_t mode = 3, number = 0;
        // The same string carries the request out and the answer back, so it is filled again for
        // each try.
        answer = request;
        SerDevIO(mode, number, answer);
        if (answer.size() > minimum) return true;
    }
    answer.clear();
    return false;
}

std::string PackedDigits(const std::string& text) {
    // Two digits go into one byte, and an odd count gets a zero at the right: "12345" becomes the
    // bytes 12 34 50 in hex.
    std::string t = text.size() % 2 ? text + "0" : text;
    std::string out;
    for (size_t i = 0; i + 1 < t.size(); i += 2) out.push_back(static_cast<char>(HexToNum(t.substr(i, 2))));
    return out;
}

std::string HexOf(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep the shift from giving a negative index. Eight bytes give 16 characters,
    // the length by which PinStage knows a PIN block.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

void SendToPad(const std::string& command) {
    // PADSEND takes its text by reference and may replace it, so it gets a copy and callers can
    // pass literals.
    std::string text = command;
    PADSEND(text, kPadSendCommand);
}

// The PIN block field must never keep a preset outside demonstration and
// training: a bypass there means the pad was not open.
bool PresetAllowed() { return ProcFetchNum(OperatingMode) != 0; }

// State shared by the two stages. For a debit payment n is the base of the field numbers: account
// in n + 1, track in n + 3, PIN block in n + 4. cardCame means the track was already in the
// request, which also makes PinStage ask for nothing.
struct Dialogue {
    int32_t auxType = 0;
    bool debit = false;
    int32_t n = 0;
    int32_t padType = 0;
    std::string amount;
    std::string options;
    bool cardCame = false;
};

// A debit payment reads and stores a card here. Other payments at most key in the field tagged
// "cmo", and that only in the gas industry when the options hold no "@".
int32_t CardStage(Dialogue& d) {
    if (!d.debit) {
        std::string tag = "cmo";
        const int32_t f = FindTagValue(tag);
        if (ProcFetchNum(IndustryClass) == Industry::Gas && FindText(d.options, "@") == 0 &&
            f >= 0) {
            ShowStatusMsg(kMsgWorking, 0);
            SendToPad("Q41");
            SendToPad("Q1");
            std::string label = Label(f);
            const int32_t blank = FindText(label, " ");
            // Only the first word of the label is displayed. A label that starts with a blank
            // stays whole, since cutting it there would leave nothing.
            if (blank > 1) label = LeftText(label, blank - 1);
            PadDisplay(label, "503000");
            std::string answer = "Z5" + std::string(5, '1');
            int32_t result = 0;
            PadWaitAnswer(answer, result);
            if (result == -1) return 3;
            PutField(MidTextFrom(answer, 4), f);
        }
    } else {
        ShowStatusMsg(kMsgCardPrompt, 0);
        const int32_t accountField = d.n + 1;
        std::string card;
        if (!GetField(d.n + 3).empty()) {
            // The three filler characters give a track from the request the same shape as a pad
            // answer, so that the track starts at position 4 on either path.
            card = "xxx" + GetField(d.n + 3);
            d.cardCame = true;
        } else {
            ProcStoreNum(0, PadPromptItem);
            ProcStoreNum(accountField, AccountField);
            PadPrompt(accountField);
            card = kCardPreset;
            if (!(ProcFetchNum(ProcessorCode) == 'D' && TextToNum(ProcFetch(DebitExtraAmount)) != 0)) {
                if (AuxDevice(d.auxType)) {
                    std::string answer;
                    if (!AuxAnswer("", 10, answer)) return 2;
                    const int32_t p = FindText(answer, "^");
                    const int32_t q = p > 0 ? FindText(MidTextFrom(answer, p + 4), "^") : 0;
                    if (p > 0) ShowPromptLine(MidText(answer, p + 4, q));
                    const int32_t semi = FindText(answer, ";");
                    card = "xxx" + (semi > 0 ? MidTextFrom(answer, semi + 1) : std::string());
                } else {
                    int32_t result = 0;
                    PadWaitAnswer(card, result);
                    if (result == -1) return 3;
                }
            }
        }
        // The length counts the three filler characters, so a track needs at least 23. Anything
        // shorter is not stored, and the stage then passes only if a card name is already set.
        if (TextLength(card) > 25) {
            std::string track = MidTextFrom(card, 4);
            int32_t mode = 0;
            ParseSwipe(track, mode);
            if (LeftText(track, 1) == ";") {
                track = MidTextFrom(track, 2);
                const int32_t end = FindText(track, "?");
                if (end > 0) track = LeftText(track, end - 1);
            }
            std::string account = track;
            const int32_t eq = FindText(track, "=");
            // At least ten characters must stand before the "=" for the card to be identified by
            // its account.
            if (eq > 10) {
                account = LeftText(track, eq - 1);
                IdentifyCard(account);
            }
            if (ProcFetch(CardName).empty()) {
                ShowStatusMessage(kMsgCardNotAccepted, 0, 0, 0);
                return 1;
            }
            PutField(account, accountField);
            // The end mark is taken off before storing, so a track read from the field later
            // carries none.
            if (RightText(track, 1) == "?") track = LeftText(track, TextLength(track) - 1);
            PutField(track, d.n + 3);
        } else if (ProcFetch(CardName).empty()) {
            ShowStatusMessage(kMsgCardNotAccepted, 0, 0, 0);
            return 1;
        }
    }
    if (!AuxDevice(d.auxType)) SendToPad("Q41");
    return 0;
}

int32_t PinStage(Dialogue& d) {
    // Returns success without sending the pad anything, so the amount is not confirmed and the
    // port is not closed here either.
    if (d.cardCame || ProcFetchNum(PadEntryOption) != 0) return 0;
    std::string key;
    if (d.padType != 4) {
        // The PIN is entered under the key the identifier names: without
        // it, no PIN is asked for.
        if (!EntryTerminalId(key, ProcFetchNum(MerchantIndex))) {
            WriteLog("PadCardEntry: no terminal identifier: " + ProcFetch(FileErrorText));
            return 3;
        }
        if (TextLength(key) > 16) {
            // The 17th character of the key text goes out in a command of its own. Its leading "0"
            // makes PADSEND use the key-management framing. The sleep of 18 ticks holds the next
            // command back for about a second.
            SendToPad("08" + MidText(key, 17, 1));
            SleepTicks(18);
        }
    }
    int32_t pinField = d.n + 4;
    if (ProcFetchNum(IndustryClass) == Industry::Gas && !d.debit) {
        std::string tag = "cmv";
        // A "*" in the options turns the PIN off by giving no field. The steps after the PIN,
        // which reset the pad, still run.
        pinField = FindText(d.options, "*") > 0 ? -1 : FindTagValue(tag);
    }
    int32_t code = 0;
    bool asked = false;
    if (pinField >= 0) {
        ShowStatusMsg(kMsgPinPrompt, 0);
        // A value of 16 characters counts as a PIN block already there. Then asked stays false,
        // and the amount confirmation is left out as well.
        if (TextLength(GetField(pinField)) != 16) {
            asked = true;
            std::string block;
            const int32_t accountField = d.debit ? d.n + 1 : ProcFetchNum(AccountField);
            if (AuxDevice(d.auxType)) {
                // The decimal point is dropped before packing: "12.50" becomes "1250". Amounts
                // shorter than three characters go as they are.
                const std::string amountDigits = TextLength(d.amount) >= 3
                                                     ? LeftText(d.amount, TextLength(d.amount) - 3) + RightText(d.amount, 2)
                                                     : d.amount;
                // FD and F0 cannot arise from packed decimal digits, so they mark the ends of the
                // account and the amount.
                const std::string request = "bp" + PackedDigits(GetField(accountField)) + std::string(1, '\xFD') +
                                            PackedDigits(amountDigits) + std::string(1, '\xF0');
                std::string answer;
                if (!AuxAnswer(request, 6, answer)) {
                    int32_t mode = 3, number = 0;
                    // The device is told to stop asking, since the request would otherwise stay
                    // with it after the wait is given up.
                    std::string cancel = "br";
                    SerDevIO(mode, number, cancel);
                    return 2;
                }
                block = HexOf(answer);
            } else {
                std::string account = ProcFetch(CardRouting);
                if (!d.debit && ProcFetch(CardTypeCode) == "TE") account = GetField(accountField);
                const std::string separator = d.padType == 4 ? "" : ".";
                // Pad type 4 gets "C" in place of a key, which is why no terminal identifier was
                // fetched for it above.
                const std::string padKey = d.padType == 4 ? "C" : LeftText(key, 16);
                std::string command;
                if (!d.debit) {
                    std::string label = Label(pinField);
                    // The label is split at its first blank into two prompt parts, so "ENTER PIN"
                    // gives "ENTER" and "PIN". Without a blank the second part is empty.
                    const int32_t blank = FindText(label, " ");
                    const std::string first = blank > 0 ? LeftText(label, blank - 1) : label;
                    const std::string rest = blank > 0 ? MidTextFrom(label, blank + 1) : "";
                    command = "Z62" + separator + account + std::string(1, kFs) + padKey + "0408" + "Y" + first +
                              std::string(1, kFs) + rest + std::string(1, kFs) + MessageText(kMsgPinLabel);
                } else {
                    command = "70" + separator + account + std::string(1, kFs) + padKey + d.amount;
                }
                // Both commands carry the account, and PADSEND shortens them in its trace by their
                // heads "70" and "Z62". A new command with an account needs the same treatment
                // there.
                SendToPad(command);
                std::string answer = kPinPreset;
                // Read after the send on purpose: PADSEND clears the slot when the pad does not
                // acknowledge, so a silent pad counts as not open too.
                const bool bypass = ProcFetchNum(PadPortOpen) == 0;
                int32_t result = 0;
                PadWaitAnswer(answer, result);
                if (result == -1) return 3;
                // Without an open port the answer may still be the preset, so it is refused here
                // before it can reach the PIN field.
                if (bypass && !PresetAllowed()) {
                    WriteLog("PadCardEntry: no PIN pad open; no PIN block");
                    return 3;
                }
                block = MidTextFrom(answer, d.padType == 4 ? 4 : 9);
            }
            PutField(block, pinField);
        }
    }
    if (!asked) code = 0;
    if (asked && ProcFetchNum(IndustryClass) != Industry::Gas &&
        ProcFetchNum(IndustryClass) != Industry::FuelPump && !AuxDevice(d.auxType)) {
        ShowStatusMsg(kMsgConfirmPrompt, 0);
        PadDisplay(MessageText(kMsgAmountLabel) + ProcFetch(CurrencyText) + d.amount, "42");
        std::string answer = kConfirm;
        int32_t result = 0;
        PadWaitAnswer(answer, result);
        // Any answer other than exactly "Z43#" counts as a refusal. The answer starts out with
        // that value, so a preset left unchanged confirms the amount.
        if (result == -1 || answer != kConfirm) return 3;
    }
    SendToPad("Q2");
    if (d.padType != -1) {
        std::string empty;
        // PADSEND replaces the empty text with the reset command for pads that take commands, then
        // closes the port. It needs a variable because it writes to its argument.
        PADSEND(empty, kPadResetClose);
    }
    ShowStatus("", 0, 0, 0);
    return code;
}

}  // namespace

void PadCardEntry(int32_t& result) {
    DispatchProcessor(ModuleOp::PinPadCardEntry);
    Dialogue d;
    d.options = ProcFetch(FleetPromptA);
    d.auxType = ProcFetchNum(SerDevType);
    const int32_t savedConsole = ProcFetchNum(ConsoleMode);
    d.debit = ProcFetchNum(PaymentType) == Payment::Debit;
    d.n = ProcFetchNum(FieldCount);
    d.padType = ProcFetchNum(PinPadSetting);
    d.amount = MessageText(kMsgDefaultAmount);
    // The amount comes from the request only for a debit payment whose form has an amount field.
    // Otherwise the text of message 29 stands in for it.
    if (d.debit && ProcFetchNum(ShownFieldLimit) > 0 && ProcFetchNum(AmountField) != -1) d.amount = GetField(d.n);
    if (savedConsole == 0 && ProcFetchNum(HourlyRequestFlag) == -1) ProcStoreNum(-1, ConsoleMode);
    // Set before the stages because the card stage can be skipped, and PinStage runs only on 0.
    result = 0;
    if (ProcFetchNum(NoCardStage) == 0) result = CardStage(d);
    if (result == 0) result = PinStage(d);
    // The stages report failure by return code, so the console mode is put back after each of
    // those outcomes.
    ProcStoreNum(savedConsole, ConsoleMode);
}

}  // namespace nvx
