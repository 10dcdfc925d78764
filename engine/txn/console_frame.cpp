/*
 * Composes the console's boxed 80-column lines from slots, setup texts and messages, prints them
 * through PrintAt and returns the same lines to the caller. Each drawing routine fetches its box
 * characters once and passes them down, so borders and text rows match. The merchant status line
 * takes another path: it goes out through ShowStatus, without a box.
 */
#include "txn/console_frame.h"

#include "core/char_mode.h"
#include "core/clock_services.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "setup/setup.h"

namespace nvx {

namespace {

constexpr int32_t kMsgModeText = 41;
constexpr int32_t kMsgMerchantLine = 44;
constexpr int32_t kMsgMerchantJoin = 45;
constexpr int32_t kFrameWidth = 80;
constexpr int32_t kMerchantTextTable = 2;
constexpr int32_t kMerchantSection = 2;

struct FrameChars {
    char corner, horizontal, vertical;
};

// Box-drawing characters of the console's code page, or plain ones when the
// setup asks for them.
FrameChars Chars() {
    if (ProcFetchNum(CharMode) != 0) return {'+', '-', '|'};
    return {static_cast<char>(0xC9), static_cast<char>(0xCD), static_cast<char>(0xBA)};
}

// The result is 80 characters wide whatever the text: a side, at most 78 characters, blanks up to
// 79, then the other side. A text of 10 gets 68 blanks; one of 90 loses its last 12.
std::string Boxed(const std::string& text, const FrameChars& c) {
    std::string line = std::string(1, c.vertical) + LeftText(text, kFrameWidth - 2);
    line.resize(kFrameWidth - 1, ' ');
    return line + c.vertical;
}

std::string Rule(const FrameChars& c) {
    return std::string(1, c.corner) + std::string(kFrameWidth - 2, c.horizontal) + c.corner;
}

void Print(const std::vector<std::string>& lines, int32_t row) {
    for (const std::string& line : lines) PrintAt(line, row++, 1, 0);
}

}  // namespace

std::string DebugMarker(int32_t debugSwitches) {
    if (debugSwitches == 0) return std::string();
    std::string marker = " DEBUG";
    if (debugSwitches % 2 != 0) marker += "/SCREEN";
    if (debugSwitches > 1) marker += "/FILE";
    return marker;
}

std::vector<std::string> DrawHeader(int32_t row, const std::string& title) {
    const FrameChars c = Chars();
    std::string text = MessageText(kMsgModeText) + " " + title;
    if (!ProcFetch(LogTitle).empty()) text += "  " + ProcFetch(LogTitle);
    text += "  " + DateText() + " " + TimeText();
    // The merchant identification comes last, so it is the first part Boxed cuts when the text
    // exceeds 78 characters.
    text += "  " + ProcFetch(MerchantId);
    std::vector<std::string> lines{Rule(c), Boxed(text, c), Rule(c)};
    Print(lines, row);
    return lines;
}

std::vector<std::string> DrawMainScreen(int32_t lineCount, int32_t& lastRow, int32_t column,
                                        int32_t mark1, int32_t mark2) {
    (void)column;
    (void)mark1;
    (void)mark2;
    const FrameChars c = Chars();
    std::string record;
    int32_t position = -1;
    std::string merchant = RunMerchantOp(record, position, 0);
    if (ProcFetchNum(InstallCode1) == '0') {
        merchant += " " + KeyedText(kMerchantSection, ProcFetchNum(MerchantIndex));
    }
    std::vector<std::string> lines{Rule(c)};
    for (int32_t i = 0; i < lineCount; ++i) lines.push_back(Boxed(std::string(), c));
    lines.push_back(
        Boxed(merchant + ": Pending #" + NumToText(ProcFetchNum(QueuedRequestCount)), c));
    // The offline line tells whether stored transactions wait.
    std::string offline = ProcFetch(InboundBatchFile);
    // Starting at -1 keeps the row blank when no offline file is named, since the check is then
    // skipped.
    int32_t missing = -1;
    if (!offline.empty()) CheckFileExists(offline, missing);
    lines.push_back(Boxed(missing == 0 ? ProcFetch(InboundBatchFile) : std::string(), c));
    lines.push_back(Boxed(DebugMarker(ProcFetchNum(DebugMode)), c));
    lines.push_back(Rule(c));
    Print(lines, 1);
    // Printing starts at row 1, so the line count is also the last row: lineCount plus five, 15
    // for 10 entry lines.
    lastRow = static_cast<int32_t>(lines.size());
    return lines;
}

void ShowMerchantStatus(const std::string& text) {
    ShowStatus(text, 0, 0, -1);
    const int32_t merchant = ProcFetchNum(MerchantIndex);
    const std::string second = SetupTextTableB(merchant, kMerchantTextTable, 1);
    const std::string first = SetupTextTableB(merchant, kMerchantTextTable, 0);
    std::string line = first;
    // The second text is added only when it differs, so equal texts appear once; if both are
    // empty, no second status goes out.
    if (second != first && !second.empty())
        line = first + "  " + MessageText(kMsgMerchantJoin) + second;
    if (!line.empty()) ShowStatus(MessageText(kMsgMerchantLine) + line, 0, 0, 1);
}

}  // namespace nvx
