#include "core/help_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_open.h"
#include "core/message_table.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/table_files.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"

namespace nvx {

namespace {

// Slots without a name of their own in the slot header yet.
constexpr int kHeaderRowsSlot = 273;  // console rows the screen header takes
constexpr int kHelpModeSlot = 287;    // 4: no help windows

constexpr int32_t kNoHelpWindows = 4;
constexpr int32_t kMsgTextWindowExt = 518;
constexpr int32_t kMsgPickTitle = 829;
constexpr int32_t kMsgPickTakesNew = 838;
constexpr int32_t kLastScreenLine = 19;
constexpr int32_t kTextWindowWidth = 56;
constexpr int32_t kBreakFrom = 30;
constexpr int32_t kBreakTo = 55;
constexpr int32_t kCarryIndent = 3;
// Selection letters run from A to U.
constexpr int32_t kPickLetters = 21;
constexpr int32_t kPickCodeColumn = 5;
constexpr int32_t kPickField0Column = 15;
constexpr int32_t kPickFieldSpacing = 20;

struct HelpScreenState {
    std::string helpFile;  // empty: the one of the message file
    void reset() { *this = HelpScreenState{}; }
};

HelpScreenState& State() {
    static HelpScreenState state;
    return state;
}

void ResetHelpScreen() { State().reset(); }
NVX_REGISTER_RESET(ResetHelpScreen);

// Whether a help-file line is the one of the topic: the quoted topic
// starts it, closing quote included, so that "ST" is not taken for "STE".
bool IsTopicLine(const std::string& line, const std::string& topic) {
    int32_t n = TextLength(topic);
    return TextLength(line) >= n + 2 && MidText(line, 2, n) == topic &&
           MidText(line, n + 2, 1) == "\"";
}

// The help text of a topic in the file; a topic the file does not hold
// (or a file that cannot be read) gives a blank and the topic itself.
std::string FindTopicText(const std::string& file, const std::string& topic, bool upperLines) {
    std::string text = " " + topic;
    int32_t f = 0;
    std::string line;
    for (;;) {
        ReadFileLine(file, f, line);
        if (IsTopicLine(upperLines ? UpperText(line) : line, topic)) {
            text = line;
            if (f != -1) ReadFileLine(std::string(), f, line);
            break;
        }
        if (f == -1) break;
    }
    int32_t p = FindText(text, ",\"");
    if (p > 0) {
        text = MidTextFrom(text, p + 2);
        text = LeftText(text, TextLength(text) - 1);
    }
    return text;
}

std::vector<std::string> SplitDisplayLines(const std::string& text) {
    std::vector<std::string> lines;
    int32_t from = 1;
    for (;;) {
        int32_t bar = FindTextFrom(from, text, "|");
        if (bar == 0) {
            lines.push_back(MidTextFrom(text, from));
            return lines;
        }
        lines.push_back(MidText(text, from, bar - from));
        from = bar + 1;
    }
}

void HelpLine(const std::string& given) {
    bool longTopic = TextLength(given) > 3;
    std::string topic = longTopic ? UpperText(TrimRightText(TrimLeftText(given))) : given;
    std::vector<std::string> lines;
    if (!topic.empty()) {
        std::string file = HelpFileName();
        lines = SplitDisplayLines(FindTopicText(file, topic, longTopic));
    }
    int32_t screenRows = ProcFetchNum(CharMode) < 0 ? 24 : 23;
    int32_t free = screenRows - ProcFetchNum(ScreenRow) - ProcFetchNum(kHeaderRowsSlot);
    int32_t shown = std::clamp(free, 0, kHelpLines);
    for (int32_t i = 0; i < shown; ++i) {
        std::string display =
            static_cast<size_t>(i) < lines.size() ? lines[static_cast<size_t>(i)] : std::string();
        // A field tag missing from the file would show as itself: nothing.
        if (TextLength(topic) == 3 && TextLength(display) == 4) display.clear();
        ShowStatus(display, 0, 0, 0);
    }
}

void TextWindow(const std::string& given) {
    if (ProcFetchNum(kHelpModeSlot) == kNoHelpWindows) return;
    std::string topic = UpperText(TrimRightText(TrimLeftText(given)));
    std::string help = HelpFileName();
    std::string file = LeftText(help, TextLength(help) - 3) + MessageText(kMsgTextWindowExt);
    std::string text = FindTopicText(file, topic, true);
    int32_t lines = kLastScreenLine - ProcFetchNum(ScreenRow);
    for (int32_t i = 0; i < lines && !text.empty(); ++i) {
        std::string shown = text;
        text.clear();
        if (TextLength(shown) > kTextWindowWidth) {
            int32_t cut = 0;
            for (int32_t p = kBreakTo; p >= kBreakFrom && cut == 0; --p)
                if (MidText(shown, p, 1) == " ") cut = p;
            if (cut == 0) {
                text = SpaceText(kCarryIndent) + MidTextFrom(shown, kBreakTo + 1);
                shown = LeftText(shown, kBreakTo);
            } else {
                text = SpaceText(kCarryIndent) + MidTextFrom(shown, cut + 1);
                shown = LeftText(shown, cut - 1);
            }
        }
        shown.resize(static_cast<size_t>(kTextWindowWidth), ' ');
        ShowStatus(shown, 0, 0, 0);
    }
}

// The request and its fields, which the pick list overwrites line by line.
struct SavedRequest {
    std::string code;
    std::array<std::string, kRequestFieldCount> fields;
};

SavedRequest SaveRequest() {
    SavedRequest saved;
    saved.code = ProcFetch(RequestText);
    for (int32_t n = 0; n < kRequestFieldCount; ++n)
        saved.fields[static_cast<size_t>(n)] = ProcFetch(RequestField0 + n);
    return saved;
}

void RestoreRequest(const SavedRequest& saved) {
    ProcStore(saved.code, RequestText);
    for (int32_t n = 0; n < kRequestFieldCount; ++n)
        ProcStore(saved.fields[static_cast<size_t>(n)], RequestField0 + n);
}

std::string PadTo(const std::string& s, int32_t column) {
    // At least one blank between two columns of a line.
    int32_t width = std::max(column - 1, TextLength(s) + 1);
    return s + SpaceText(width - TextLength(s));
}

std::string PickLine(int32_t index) {
    std::string line(1, static_cast<char>('A' + index));
    line = PadTo(line, kPickCodeColumn) + ProcFetch(RequestText);
    int32_t field0 = std::max(kPickField0Column, TextLength(line) + 2);
    line = PadTo(line, field0) + GetField(0);
    line = PadTo(line, field0 + kPickFieldSpacing) + GetField(1);
    return TrimRightText(line);
}

void PickList(const std::string& table) {
    std::string name = table;
    int32_t found = 0;
    TableFileName(name, found);
    if (found == 0) return;
    SavedRequest saved = SaveRequest();
    ShowStatus(MessageText(kMsgPickTitle), 0, 0, 0);
    // DATAB. tables take new entries, TABLE. tables are pick-only.
    if (found < 0) ShowStatus(MessageText(kMsgPickTakesNew), 0, 0, 0);
    int32_t limit = std::min(kLastScreenLine - ProcFetchNum(ScreenRow), kPickLetters);
    int32_t shown = 0;
    int32_t f = 0;
    std::string line;
    while (shown < limit) {
        ReadFileLine(name, f, line);
        if (!line.empty()) {
            ProcStore(line, RequestText);
            SplitRequestFields(0, kSplitStore);
            ShowStatus(PickLine(shown), 0, 0, 0);
            ++shown;
        }
        if (f == -1) break;
    }
    if (f != -1) ReadFileLine(std::string(), f, line);
    RestoreRequest(saved);
}

}  // namespace

std::string HelpFileName() {
    const std::string& set = State().helpFile;
    return set.empty() ? MessageHelpFileName() : set;
}

void HelpScreen(std::string& t) {
    char first = t.empty() ? '\0' : t[0];
    std::string rest = MidTextFrom(t, 2);
    switch (first) {
        case kHelpSetFile:
            State().helpFile = rest + "HLP";
            return;
        case kHelpTextWindow:
            TextWindow(rest);
            return;
        case kHelpPickList:
            // Nothing can be picked: no choice comes back.
            t.clear();
            PickList(rest);
            return;
        default:
            HelpLine(t);
            return;
    }
}

}  // namespace nvx
