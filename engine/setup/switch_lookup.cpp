#include "core/core.h"
#include "setup/setup.h"

namespace nvx {

int32_t SwitchPosition(int32_t letterCode) {
    std::string sw = RepeatChar(1, ProcFetchNum(224)) + RepeatChar(1, letterCode);
    return FindText(ProcFetch(246), sw);
}

void OverrideFileName(std::string& name, const int32_t& letterCode) {
    int32_t p = SwitchPosition(letterCode);
    if (p == 0) return;
    std::string ext = TextLength(name) < 4 ? name : RightText(name, 4);
    std::string value = TrimLeftText(MidTextFrom(EngineDataPath(), p + 2));
    if (!value.empty() && static_cast<unsigned char>(value.back()) < ' ') value.pop_back();
    std::string switchChar = RepeatChar(1, ProcFetchNum(224));
    int32_t cut = FindText(value, switchChar);
    if (cut > 0) value = TrimRightText(LeftText(value, cut - 1));
    // Requests (G) and directories (E) may hold blanks; other values stop there.
    if (letterCode != 'G' && letterCode != 'E') {
        int32_t blank = FindText(value, " ");
        if (blank > 0) value = LeftText(value, blank - 1);
    }
    if (!ext.empty() && FindText(value, ".") == 0) value += ext;
    name = value;
}

}  // namespace nvx
