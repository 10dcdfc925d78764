// Registration and caching of ISO 8583 definitions, and the per-call set-up of
// the codec: which letter an index uses, its translation and its trace.
#include "setup/iso8583_message.h"

#include <algorithm>
#include <map>

#include "batch/batch_helpers.h"
#include "core/card_masking.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/companion_files.h"

namespace nvx {

namespace {

constexpr int32_t kLetterSlots = 12;
constexpr int32_t kDefaultIndex = 4;

struct IsoMessageState {
    Text letterTable;                  // one letter per index, blanks when none
    std::map<Text, Text> definitions;  // compiled definition per letter
    Text lastLetter;                   // letter of the last call that was no registration
    void reset() { *this = IsoMessageState(); }
};

IsoMessageState& State() {
    static IsoMessageState s;
    return s;
}

void ResetIsoMessageState() { State().reset(); }
NVX_REGISTER_RESET(ResetIsoMessageState);

// Reads and compiles the definition file of a letter; false when it cannot
// be opened (the letter then has no definition). The lines are split here
// rather than in the request slots, so the request being served is never
// touched and needs no saving around the read.
bool LoadDefinition(const Text& letter, Text& compiled) {
    Text name = "ISO8583" + letter + ".TXT";
    ResolveDataPath(name, 0, kBaseProgramDir);
    int32_t fileNo = 0;
    int32_t result = 0;
    OpenFileRetry(name, OpenRead, fileNo, result);
    if (result != 0) return false;
    // The character tables are wanted before the first message of these hosts.
    if (letter == "G" || letter == "H") TranslateCharset(Text(), 1);
    compiled.clear();
    int32_t expected = -1;
    while (!EndOfFile(fileNo)) {
        Text line;
        int32_t m = 1;
        ReadFromFileNo(fileNo, line, m);
        if (m == -1 && line.empty()) break;
        const std::vector<Text> values = IsoSplitDefinitionLine(line);
        IsoAppendDefinitionLine(compiled, expected, TextToNum(values[0]),
                                values.size() > 2 ? values[2] : Text());
    }
    CloseFileNo(fileNo);
    return true;
}

void Register(int32_t index, const Text& value) {
    IsoMessageState& s = State();
    const Text letter = LeftText(value, 1);
    if (s.letterTable.empty()) s.letterTable = Text(kLetterSlots, ' ');
    if (index >= 0 && index < kLetterSlots && !letter.empty())
        s.letterTable[static_cast<size_t>(index)] = letter[0];
    WriteLog("isotype:" + s.lastLetter + NumToText(index) + "|" + s.letterTable);
    if (s.definitions.count(letter)) return;
    Text compiled;
    if (LoadDefinition(letter, compiled)) s.definitions[letter] = compiled;
}

Text LetterOf(int32_t index) {
    const IsoMessageState& s = State();
    Text letter =
        index >= 0 && index < kLetterSlots ? MidText(s.letterTable, index + 1, 1) : Text();
    if (letter.empty() || letter == " ") letter = MidText(s.letterTable, kDefaultIndex + 1, 1);
    if (letter == " ") letter.clear();
    return letter;
}

IsoCodecHooks EngineHooks() {
    IsoCodecHooks hooks;
    hooks.translate = [](const Text& t, int32_t flag) {
        return TranslateCharset(t, flag);
    };
    // Field texts carry card numbers and tracks: they are masked in the log.
    hooks.trace = [](const Text& label, const Text& data) {
        TraceToLog(label, MaskCardNumbers(data));
    };
    return hooks;
}

}  // namespace

void IsoMessageField(int32_t index, int32_t op, std::string& message, std::string& value) {
    if (op == kIsoRegister) {
        Register(index, value);
        return;
    }
    IsoMessageState& s = State();
    const Text letter = LetterOf(index);
    s.lastLetter = letter;
    auto it = s.definitions.find(letter);
    static const Text kNoDefinition;
    const Text& compiled = it == s.definitions.end() ? kNoDefinition : it->second;
    IsoApplyField(compiled, letter.empty() ? '\0' : letter[0], op, message, value, EngineHooks());
}

std::string IsoCompiledDefinition(const std::string& letter) {
    auto it = State().definitions.find(letter);
    return it == State().definitions.end() ? std::string() : it->second;
}

std::string IsoLetterTable() { return State().letterTable; }

namespace {

constexpr int32_t kAmountMessages[] = {440, 441};

// The currency text of a code: the three numeric codes the receipts know, or
// the first three characters of a code that is not a number.
Text CurrencyTextOf(const Text& code) {
    switch (TextToNum(code)) {
        case 978:
            return "EUR";
        case 280:
            return "DM";
        case 840:
            return "USD";
        case 0:
            return LeftText(code, 3);
        default:
            return Text();
    }
}

}  // namespace

void SetCurrencySymbol(const std::string& code) {
    for (int32_t n : kAmountMessages) {
        Text text = MessageText(n);
        const int32_t hash = FindText(text, "#");
        if (code.empty()) continue;
        Text currency = CurrencyTextOf(code);
        if (currency.empty()) continue;
        currency += " ";
        ProcStore(currency, CurrencyText);
        // The currency goes into the room before the "#", which stays: the
        // amount is put in at the "#" later.
        const int32_t room = hash > 0 ? std::min(hash - 1, TextLength(text)) : 0;
        const int32_t count = std::min(room, TextLength(currency));
        if (count > 0) SetMidText(text, 1, count, LeftText(currency, count));
        ProcStore(text, ResultText);
        MessageText(-n);
    }
}

}  // namespace nvx
