#include "core/file_services.h"
#include "core/program_entries.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {
namespace {

bool BlankChar(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// A switch begins the text or follows a blank: the "-" inside a path such
// as /srv/shop-data is part of the path, not a switch.
int32_t SwitchStart(const std::string& text, int32_t from) {
    const std::string switchChar = RepeatChar(1, ProcFetchNum(RunMode));
    for (int32_t p = FindTextFrom(from, text, switchChar); p > 0; p = FindTextFrom(p + 1, text, switchChar))
        if (p == 1 || BlankChar(text[static_cast<size_t>(p) - 2])) return p;
    return 0;
}

int32_t SwitchPosition(int32_t letterCode) {
    const std::string text = ProcFetch(SwitchText);
    for (int32_t p = SwitchStart(text, 1); p > 0; p = SwitchStart(text, p + 1))
        if (CharCodeAt(text, p + 1) == letterCode) return p;
    return 0;
}

void OverrideFileName(std::string& name, const int32_t& letterCode) {
    int32_t p = SwitchPosition(letterCode);
    if (p == 0) return;
    std::string ext = TextLength(name) < 4 ? name : RightText(name, 4);
    std::string value = TrimLeftText(MidTextFrom(EngineDataPath(), p + 2));
    if (!value.empty() && static_cast<unsigned char>(value.back()) < ' ') value.pop_back();
    // The value ends where the next switch begins.
    int32_t cut = SwitchStart(value, 1);
    if (cut > 0) value = TrimRightText(LeftText(value, cut - 1));
    // Requests (G) and directories (E) may hold blanks; other values stop there.
    if (letterCode != 'G' && letterCode != 'E') {
        int32_t blank = FindText(value, " ");
        if (blank > 0) value = LeftText(value, blank - 1);
    }
    if (!ext.empty() && FindText(value, ".") == 0) value += ext;
    name = value;
}

// The message table names its files through the override of letter R.
NVX_REGISTER_FILE_NAME_OVERRIDE(OverrideFileName);

}  // namespace nvx
