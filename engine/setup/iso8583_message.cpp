// Registration and caching of ISO 8583 definitions, and the per-call set-up of
// the codec: which letter an index uses, its translation and its trace.
#include "setup/iso8583_message.h"

#include <map>

#include "core/card_masking.h"
#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "platform/files.h"
#include "setup/iso8583_local.h"

namespace nvx {

namespace {

constexpr int32_t kLetterSlots = 12;
constexpr int32_t kDefaultIndex = 4;

struct IsoMessageState {
    Text letterTable;                 // one letter per index, blanks when none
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
// be read (the letter then has no definition).
bool LoadDefinition(const Text& letter, Text& compiled) {
    const Text name = iso_local::ResolveProgramFile("ISO8583" + letter + ".TXT");
    auto lines = platform::ReadLines(name);
    if (!lines) {
        iso_local::WriteLog("no file:" + name);
        return false;
    }
    // The character tables are wanted before the first message of these hosts.
    if (letter == "G" || letter == "H") iso_local::TranslateCharset(Text(), 1);
    compiled = IsoCompileDefinition(*lines);
    return true;
}

void Register(int32_t index, const Text& value) {
    IsoMessageState& s = State();
    const Text letter = LeftText(value, 1);
    if (s.letterTable.empty()) s.letterTable = Text(kLetterSlots, ' ');
    if (index >= 0 && index < kLetterSlots && !letter.empty()) s.letterTable[static_cast<size_t>(index)] = letter[0];
    iso_local::WriteLog("isotype:" + s.lastLetter + NumToText(index) + "|" + s.letterTable);
    if (s.definitions.count(letter)) return;
    Text compiled;
    if (LoadDefinition(letter, compiled)) s.definitions[letter] = compiled;
}

Text LetterOf(int32_t index) {
    const IsoMessageState& s = State();
    Text letter = index >= 0 && index < kLetterSlots ? MidText(s.letterTable, index + 1, 1) : Text();
    if (letter.empty() || letter == " ") letter = MidText(s.letterTable, kDefaultIndex + 1, 1);
    if (letter == " ") letter.clear();
    return letter;
}

IsoCodecHooks EngineHooks() {
    IsoCodecHooks hooks;
    hooks.translate = [](const Text& t, int32_t flag) { return iso_local::TranslateCharset(t, flag); };
    // Field texts carry card numbers and tracks: they are masked in the log.
    hooks.trace = [](const Text& label, const Text& data) { iso_local::TraceToLog(label, MaskCardNumbers(data)); };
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

}  // namespace nvx
