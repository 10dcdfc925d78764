// Registration and caching of ISO 8583 definitions, and the per-call set-up of
// the codec: which letter an index uses, its translation and its trace.
#include "setup/iso8583_message.h"

#include <algorithm>
#include <array>
#include <map>

#include "batch/batch_helpers.h"
#include "core/card_masking.h"
#include "core/companion_files.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"

namespace nvx {

namespace {

constexpr int32_t kLetterSlots = 12;
constexpr int32_t kDefaultIndex = 4;

// Where a letter's compiled definition is found: one place per character
// code, and one for the empty letter.
constexpr size_t kEmptyLetter = 256;

struct IsoMessageState {
    Text letterTable;                  // one letter per index, blanks when none
    std::map<Text, Text> definitions;  // compiled definition per letter
    Text lastLetter;                   // letter of the last call that was no registration
    std::array<const Text*, kEmptyLetter + 1> byLetter{};  // into definitions
    std::array<uint64_t, kEmptyLetter + 1> idByLetter{};
    void reset() { *this = IsoMessageState(); }
};

size_t LetterKey(const Text& letter) {
    return letter.empty() ? kEmptyLetter : static_cast<unsigned char>(letter[0]);
}

IsoMessageState& State() {
    static IsoMessageState s;
    return s;
}

void ResetIsoMessageState() { State().reset(); }
NVX_REGISTER_RESET(ResetIsoMessageState);

// A definition line that cannot be meant as it stands goes into the log with
// the file and its line number: every line takes a place in the compiled
// definition, so a blank, repeated or out-of-order line moves every field
// after it.
void CheckDefinitionLine(const Text& name, int32_t lineNo, const Text& line, int32_t fieldNo,
                         int32_t& previous, bool& first) {
    const Text where = "ISO8583 definition " + name + " line " + std::to_string(lineNo) + ": ";
    if (TrimRightText(TrimLeftText(line)).empty()) {
        WriteLog(where + "blank line");
        return;
    }
    if (!first && fieldNo == previous)
        WriteLog(where + "field" + NumToText(fieldNo) + " repeated");
    else if (!first && fieldNo < previous)
        WriteLog(where + "field" + NumToText(fieldNo) + " out of order after field" +
                 NumToText(previous));
    previous = fieldNo;
    first = false;
}

// A value of a damaged line as the log shows it: its first characters, with
// every byte that is no printable character as "?".
Text Printable(const Text& value) {
    Text out = MaskCardNumbers(LeftText(value, 16));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    return out;
}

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
    int32_t lineNo = 0;
    int32_t previous = 0;
    bool first = true;
    while (!EndOfFile(fileNo)) {
        Text line;
        int32_t m = 1;
        ReadFromFileNo(fileNo, line, m);
        if (m == -1 && line.empty()) break;
        ++lineNo;
        const std::vector<Text> values = IsoSplitDefinitionLine(line);
        const int32_t fieldNo = TextToNum(values[0]);
        CheckDefinitionLine(name, lineNo, line, fieldNo, previous, first);
        const Text code = values.size() > 2 ? values[2] : Text();
        // A code that compiles to nothing leaves its field undefined: every
        // value a module writes there would be left out without a word.
        if (!code.empty() && IsoCompileFormatCode(code) == 0)
            WriteLog("ISO8583 definition " + name + " line " + std::to_string(lineNo) + ": field" +
                     NumToText(fieldNo) + " format code " + Printable(code) +
                     " unusable, the field is undefined");
        IsoAppendDefinitionLine(compiled, expected, fieldNo, code);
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
    if (LoadDefinition(letter, compiled)) {
        auto it = s.definitions.emplace(letter, compiled).first;
        // Every definition loaded gets a number of its own for the life of
        // the process, so the codec never takes one for another.
        static uint64_t loaded = 0;
        s.byLetter[LetterKey(letter)] = &it->second;
        s.idByLetter[LetterKey(letter)] = ++loaded;
    }
}

// The letter of an index, or that of index 4 when the index has none; -1
// when neither has one.
int32_t LetterOf(int32_t index) {
    const Text& table = State().letterTable;
    const auto at = [&table](int32_t i) -> int32_t {
        if (i < 0 || i >= kLetterSlots || static_cast<size_t>(i) >= table.size()) return -1;
        return static_cast<unsigned char>(table[static_cast<size_t>(i)]);
    };
    int32_t letter = at(index);
    if (letter < 0 || letter == ' ') letter = at(kDefaultIndex);
    return letter == ' ' ? -1 : letter;
}

// The codec's hooks as the engine gives them. Field texts carry card numbers
// and tracks, so traced fields are masked; with the trace switched off no
// trace line is built at all.
const IsoCodecHooks& EngineHooks() {
    static const IsoCodecHooks quiet = [] {
        IsoCodecHooks hooks;
        hooks.translate = [](const Text& t, int32_t flag) { return TranslateCharset(t, flag); };
        hooks.log = [](const Text& text) { WriteLog(text); };
        return hooks;
    }();
    static const IsoCodecHooks traced = [] {
        IsoCodecHooks hooks = quiet;
        hooks.trace = [](const Text& label, const Text& data) {
            TraceToLog(label, MaskCardNumbers(data));
        };
        return hooks;
    }();
    return SlotNumberUntraced(DebugMode) != 0 ? traced : quiet;
}

}  // namespace

void IsoMessageField(int32_t index, int32_t op, std::string& message, std::string& value) {
    if (op == kIsoRegister) {
        Register(index, value);
        return;
    }
    IsoMessageState& s = State();
    const int32_t letter = LetterOf(index);
    if (letter < 0)
        s.lastLetter.clear();
    else if (s.lastLetter.size() != 1 || s.lastLetter[0] != static_cast<char>(letter))
        s.lastLetter.assign(1, static_cast<char>(letter));
    const size_t key = letter < 0 ? kEmptyLetter : static_cast<size_t>(letter);
    const Text* compiled = s.byLetter[key];
    static const Text kNoDefinition;
    IsoApplyField(compiled ? *compiled : kNoDefinition,
                  letter < 0 ? '\0' : static_cast<char>(letter), op, message, value, EngineHooks(),
                  compiled ? s.idByLetter[key] : 0);
}

std::string IsoCompiledDefinition(const std::string& letter) {
    auto it = State().definitions.find(letter);
    return it == State().definitions.end() ? std::string() : it->second;
}

std::string IsoLetterTable() { return State().letterTable; }

int32_t IsoDefinedFormat(int32_t index, int32_t f) {
    const int32_t letter = LetterOf(index);
    const Text* compiled =
        State().byLetter[letter < 0 ? kEmptyLetter : static_cast<size_t>(letter)];
    return compiled ? IsoFieldFormat(*compiled, f) : 0;
}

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
