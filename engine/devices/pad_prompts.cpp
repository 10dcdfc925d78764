// Texts and prompts on the PIN pad and the auxiliary device, their return
// to idle, and the wait for one answer of the pad.
#include "core/clock_services.h"
#include "core/codes_menu_tables.h"
#include "core/console_entry.h"
#include "core/control_chars.h"
#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/devices.h"

namespace nvx {

namespace {

using ascii::kStx, ascii::kEot;
constexpr int32_t kMsgPromptText = 26;
constexpr int32_t kBypassWaitTicks = 90;

// PADSEND takes its text by reference and can hand an answer back in it, so it works on a copy and
// the caller's command stays as it was.
void SendToPad(const std::string& command) {
    std::string text = command;
    PADSEND(text, kPadSendCommand);
}

void SendToAux(const std::string& text) {
    int32_t mode = 3, number = 0;
    std::string t = text;
    SerDevIO(mode, number, t);
}

// The codes come as numbers because some are 0, where a string literal would end, and some lie
// above 127.
std::string Bytes(std::initializer_list<int> codes) {
    std::string s;
    for (int c : codes) s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace

// The console gets the text behind a blank. The pad gets it without one, and only when flag is
// nonzero and PinPadSetting is -1.
void ShowStatusMsg(int32_t n, int32_t flag) {
    const std::string text = MessageText(n);
    ShowStatus(" " + text, 0, 0, 0);
    if (flag != 0 && ProcFetchNum(PinPadSetting) == -1) SendToPad("Z21" + text);
}

// The display hook of the engine's modules has no device to show on: it
// accepts the request and changes nothing.
void DeviceDisplay(std::string&, std::string&, int32_t&, int32_t&, int32_t&) {}

void PadDisplay(const std::string& text, const std::string& code) {
    PadIdle();
    SendToPad("Z2" + std::string(1, 26) + text);
    SendToPad("Z" + code + "255");
}

void PadIdle() {
    const int32_t type = ProcFetchNum(PinPadSetting);
    // Types 1 to 3 leave here with PadPromptState unchanged; 0, negative types and types from 4 up
    // are reset.
    if (type != 0 && type < 4) return;
    std::string empty;
    PADSEND(empty, kPadReset);
    if (ProcFetchNum(SerDevStatus) != 0) {
        int32_t mode = 1, number = 0;
        std::string none;
        SerDevIO(mode, number, none);
    }
    // State 0 lets the next due PadPrompt draw its prompt again.
    ProcStoreNum(0, PadPromptState);
}

// Centres on 40 columns: 5 characters get (40 - 5) / 2 = 17 blanks. A text longer than 40 gets
// none and is not cut.
std::string CenteredLine(const std::string& text) {
    const int32_t blanks = (40 - TextLength(text)) / 2;
    return std::string(3, '\r') + std::string(blanks > 0 ? blanks : 0, ' ') + text;
}

// The result is -1 only when the answer is a single EOT. On the key-wait path the result stays 0
// and text is left untouched.
void PadWaitAnswer(std::string& text, int32_t& result) {
    result = 0;
    if (ProcFetchNum(NoFileWrite) == -1 || (ProcFetchNum(OperatingMode) != 0 && ProcFetchNum(PadPortOpen) == 0)) {
        int32_t limit = kBypassWaitTicks;
        std::string key;
        WaitKeyOrTimeout(limit, key, ProcFetchNum(ConsoleMode));
        return;
    }
    text.clear();
    if (ProcFetchNum(PadPortOpen) != 0) PADSEND(text, kPadWaitAnswer);
    // Drops the first and last character, so 5 characters leave the middle 3. Answers of one or
    // two stay whole, which lets a lone EOT reach the test below.
    if (TextLength(text) > 2) text = MidText(text, 2, TextLength(text) - 2);
    if (text == std::string(1, kEot)) result = -1;
}

void PadPrompt(int32_t n) {
    const int32_t accountField = ProcFetchNum(AccountField);
    const int32_t type = ProcFetchNum(PinPadSetting);
    const int32_t auxType = ProcFetchNum(SerDevType);
    int32_t state = ProcFetchNum(PadPromptState);
    // This comes before the read of PadPromptItem below, so going back to a field before the
    // account number can make the prompt due again in this same call.
    if (n < accountField) ProcStoreNum(0, PadPromptItem);
    const int32_t remembered = ProcFetchNum(PadPromptItem);
    std::string empty;
    PADSEND(empty, kPadOpen);
    const bool auxDisplay =
        (auxType == 2 || auxType == 4) && ProcFetchNum(PaymentType) == Payment::Check;
    // With the account field at 5 and nothing remembered, types 0, 2 and 4 upwards are due at any
    // n up to 5, the other types only at 5 itself.
    const bool due = auxDisplay ||
                     (n <= accountField && remembered == 0 && (type == 2 || type == 0 || type >= 4 || n == accountField));
    if (due) {
        // A nonzero state means the prompt is already up, so nothing is sent twice.
        if (state == 0) {
            if (type != 2) {
                PadIdle();
                SendToPad("Q40");
                SendToPad("Q1");
                state = -1;
            }
            if (auxType == 2 || auxType == 4) {
                int32_t mode = 2, number = 0;
                std::string none;
                SerDevIO(mode, number, none);
                int32_t menu = 0;
                const std::string display = CenteredLine(ProcFetch(CurrentDate)) + CenteredLine(ProcFetch(MerchantId)) +
                                            CenteredLine(MenuText(menu, ProcFetchNum(MenuRow), ProcFetchNum(MenuColumn))) +
                                            CenteredLine(MessageText(kMsgPromptText));
                if (auxType == 2) {
                    SendToAux("3" + std::string(1, kStx));
                    SendToAux("2" + display);
                    SleepTicks(2);
                    SendToAux("A" + Bytes({kEot, 1}));
                } else {
                    const std::string prompt = MessageText(kMsgPromptText);
                    SendToAux(Bytes({0xE4}));
                    // The length code counts itself, the eight codes after it and the text: a
                    // prompt of 20 characters gives 29.
                    SendToAux(Bytes({0xE7, static_cast<int>((TextLength(prompt) + 9) & 0xFF), 0, 1, 0, 0, 0, 0, 0, 0}) +
                              prompt);
                    SendToAux(Bytes({0xEB}));
                }
                state = -1;
            }
        }
    } else if (type == -1 && n < ProcFetchNum(ShownFieldLimit)) {
        SendToPad("Q41");
        SendToPad("Z2" + std::string(1, 26));
        SendToPad("Z501000");
        state = 0;
    } else {
        PadIdle();
        // PadIdle may have stored 0 or returned early, so the state is read again; the store below
        // would otherwise write back the old value.
        state = ProcFetchNum(PadPromptState);
    }
    ProcStoreNum(state, PadPromptState);
}

}  // namespace nvx
