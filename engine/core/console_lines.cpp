#include "core/console_lines.h"

#include "core/engine_reset.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"

namespace nvx {

namespace {

struct ConsoleLineState {
    bool firstCallSeen = false;
    int32_t noFileWrite = 0;
    int32_t charMode = 0;
    int32_t column = 0;
    void reset() { *this = ConsoleLineState(); }
};

ConsoleLineState& State() {
    static ConsoleLineState state;
    return state;
}

void ResetConsoleLines() { State().reset(); }
NVX_REGISTER_RESET(ResetConsoleLines);

bool ConsoleOn() { return ProcFetchNum(ConsoleMode) != 0; }

}  // namespace

void ScreenFrameLine(int32_t a, std::string& text, int32_t, int32_t) {
    // Printing at a console position shows nothing in the library, so the
    // frame line and the text are not drawn; only the caller's text changes.
    if (a == -1) text.clear();
}

int32_t ShowDateTime(int32_t a) {
    ConsoleLineState& st = State();
    if (!st.firstCallSeen) {
        st.firstCallSeen = true;
        st.noFileWrite = ProcFetchNum(NoFileWrite);
        st.charMode = ProcFetchNum(CharMode);
    }
    if (a != 0) {
        st.column = a;
        return a;
    }
    // The date and time would be printed here; there is no console to show them.
    return ConsoleOn() ? -1 : 0;
}

void StuffKeyboard(const std::string&) {}

void OverlayText(const std::string& message, int32_t q, std::string& t) {
    if (q < 1 || message.empty()) return;
    std::string m = LeftText(message, q - 1);
    if (m.empty()) return;
    int32_t len = TextLength(m);
    SetMidText(t, q - len, len, m);
}

void OverlayMessage(int32_t n, int32_t q, std::string& t) {
    OverlayText(MessageText(n), q, t);
}

}  // namespace nvx
