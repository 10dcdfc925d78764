/*
 * Loads the menu groups that fit the installed codes, the merchants' processors and the industry.
 * LoadRecordFile first builds a key naming the wanted groups and returns at once when it equals
 * the key of the last load. Otherwise it walks the record file group by group, hands the rows of
 * the primary groups to MenuText through ResultText, and collects a code map from all wanted
 * groups. The collected texts reach their slots only when a C, a D and a G group are accounted
 * for; a failed load clears the key, so the next call tries again.
 */
#include <cctype>

#include "core/codes_menu_tables.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/engine_reset.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {
namespace {

struct RecordState {
    std::string lastKey;
    void reset() { *this = RecordState{}; }
};
RecordState gRecord;
void ResetRecord() { gRecord.reset(); }
NVX_REGISTER_RESET(ResetRecord);

// The order decides: a hotel of type "S" meets the "JKSZ" test and ends as "R", which is returned
// as an empty text, so its group names carry no suffix. Each search looks for the whole type, so a
// two-character type such as "P1" matches none of the lists and is used as it stands.
std::string ScreenLetter() {
    const int32_t cls = ProcFetchNum(IndustryClass);
    const std::string type = ProcFetch(IndustryType);
    std::string letter;
    if (cls == Industry::Restaurant) letter = "T";
    else if (cls == Industry::FuelPump) letter = "G";
    else if (cls == Industry::Airline) letter = "F";
    else if (!type.empty() && FindText("JKSZ", type) > 0) letter = "R";
    else if (cls == Industry::Travel) letter = "V";
    else if (!type.empty() && FindText("W", type) > 0) letter = "M";
    else if (!type.empty() && FindText("EQD", type) > 0) letter = "P";
    else letter = type;
    return letter == "R" ? std::string() : letter;
}

}  // namespace

void LoadRecordFile(int32_t& mode, int32_t& /*mixedProcessor*/) {
    const std::string screen = ScreenLetter();
    const std::string c1 = RepeatChar(1, ProcFetchNum(InstallCode1));
    const std::string c2 = RepeatChar(1, ProcFetchNum(InstallCode2));
    const std::string c3 = RepeatChar(1, ProcFetchNum(InstallCode3));
    std::string key = " XX C" + c1 + screen + " C" + c1 + "X D" + c2 + " G" + c3 + " ";
    // Groups named up to here are primary and go to the menu; those added below only feed the code
    // map. The closing blank at this position also opens the first added name, so an added group
    // is found at firstPart or later, which is why the test further down is "less than".
    const int32_t firstPart = TextLength(key);
    for (int m = 0; m < 12; ++m) {
        if (m == 5 || m == 6) continue;
        for (int slot : {MerchantProcessor + m, MerchantProcessor2 + m}) {
            std::string group = "C" + RepeatChar(1, ProcFetchNum(slot)) + screen;
            if (FindText(key, " " + group + " ") == 0) key += group + " ";
        }
    }
    if (key == gRecord.lastKey) return;
    // Mode 4 only asks whether a load is due: -99 says yes, and the old key stays so that a later
    // call in another mode still loads.
    if (mode == 4) {
        mode = -99;
        return;
    }
    gRecord.lastKey = key;

    // The position list: which menu cells carry a prompt message.
    std::string positions;
    if (auto list = platform::ReadLines(NativeFileName(ProcFetch(DataPath) + MessageText(530))))
        if (!list->empty()) positions = (*list)[0];

    std::string name = ProcFetch(FilePrefix) + MessageText(511);
    int32_t q = 'Q';
    OverrideFileName(name, q);
    ResolveDataPath(name, 0, kBaseProgramDir);
    auto lines = platform::ReadLines(NativeFileName(name));
    if (!lines) {
        ProcStore(MessageText(146) + NumToText(0) + ": " + name, FileErrorText);
        WriteLog(ProcFetch(FileErrorText));
        // Without the file only mode -1 is turned into -99; other modes keep their value.
        gRecord.lastKey.clear();
        if (mode == -1) mode = -99;
        return;
    }
    int32_t cell = 0;
    MenuText(cell, -2, 0);
    // A "-" as install code counts its group as found from the start, so the final check does not
    // ask for it.
    int32_t flagC = ProcFetchNum(InstallCode1) == '-' ? -1 : 0;
    int32_t flagD = ProcFetchNum(InstallCode2) == '-' ? -1 : 0;
    int32_t flagG = ProcFetchNum(InstallCode3) == '-' ? -1 : 0;
    std::string map;
    std::string primaryText;
    std::string groupTexts[3];
    int32_t groups = 0;
    int32_t lineCount = 0;
    bool inGroup = false;
    bool taken = false;
    bool primary = false;
    std::string processorChar;
    for (const auto& raw : *lines) {
        std::vector<std::string> values = setup::SplitQuotedLine(raw);
        std::string first = values.empty() ? std::string() : values[0];
        std::string second = values.size() > 1 ? values[1] : std::string();
        if (first.empty() || groups > 10) break;
        if (first == "END") {
            // The line count is 0 right after an END, so a second END in a row adds no further
            // group although taken and primary still hold their old values.
            if (taken && primary && lineCount > 0) {
                ProcStore("END| |", ResultText);
                cell = 0;
                MenuText(cell, groups, lineCount);
                ++groups;
            }
            inGroup = false;
            lineCount = 0;
            continue;
        }
        if (!inGroup) {
            inGroup = true;
            int32_t at = FindText(key, " " + second + " ");
            taken = at > 0;
            primary = taken && at < firstPart;
            processorChar = MidText(second, 2, 1);
            if (primary && !(TextLength(second) == 3 && LeftText(second, 1) == "X")) {
                if (LeftText(second, 1) == "C") flagC = -1;
                if (LeftText(second, 1) == "D") flagD = -1;
                if (LeftText(second, 1) == "G") flagG = -1;
            }
        } else if (taken && !second.empty() && std::isalpha(static_cast<unsigned char>(second[0]))) {
            // With "S1G1 05,DL" in a group whose second character is 4, op is "G1", the value is
            // "05", and the map gains "|G1405" closed by the character of code 1.
            std::string op = MidText(second, 3, 2);
            std::string value = MidTextFrom(second, 6);
            int32_t comma = FindText(value, ",");
            if (comma > 0) value = LeftText(value, comma - 1);
            if (value.empty()) value = "  ";
            map += "|" + op + processorChar + value + RepeatChar(1, 1);
            if (primary) {
                // Group and line number follow the op as character codes, not as digits, and tell
                // where on the menu it stands.
                primaryText += op + RepeatChar(1, groups) + RepeatChar(1, lineCount);
                if (LeftText(op, 1) == "G" && (groupTexts[0].empty() || groupTexts[1].empty() || groupTexts[2].empty())) {
                    // The first op marked ",DL" fills entry 0 and later ones entry 2, which may be
                    // overwritten until all three are filled; entry 1 keeps the first unmarked op.
                    if (FindText(second, ",DL") > 0) {
                        if (groupTexts[0].empty()) groupTexts[0] = op;
                        else groupTexts[2] = op;
                    } else if (groupTexts[1].empty()) {
                        groupTexts[1] = op;
                    }
                }
            }
        }
        if (primary) {
            // A "~" and three digits give the cell its prompt message.
            if (LeftText(first, 1) == "~") {
                // "~146 AMOUNT" gives cell -146 and leaves "AMOUNT" as the row's text.
                cell = -TextToNum(MidText(first, 2, 3));
                MenuText(cell, groups, lineCount);
                first = MidTextFrom(first, 6);
            }
            ProcStore(first + "|" + second + "|", ResultText);
            const std::string mark = HexText(4096 + 256 * groups + lineCount);
            const int32_t listed = FindText(positions, mark);
            if (listed > 0) {
                cell = -TextToNum("&H" + MidText(positions, listed + 4, 2));
                MenuText(cell, groups, lineCount);
            }
            cell = 0;
            MenuText(cell, groups, lineCount);
        }
        ++lineCount;
    }
    if (flagC != 0 && flagD != 0 && flagG != 0) {
        ProcStore(groupTexts[0], GroupText1);
        ProcStore(groupTexts[1], GroupText2);
        ProcStore(groupTexts[2], GroupText3);
        ProcStore(primaryText, PrimaryGroupText);
        ProcStore(map, TxCodeMap);
        cell = 0;
        MenuText(cell, -1, 0);
        return;
    }
    // The three numbers show which group was lacking: -1 for found, 0 for missing. The slots
    // filled above keep their earlier texts, though rows have already gone to MenuText.
    ProcStore(MessageText(89) + NumToText(flagC) + NumToText(flagD) + NumToText(flagG), FileErrorText);
    WriteLog(ProcFetch(FileErrorText));
    gRecord.lastKey.clear();
    mode = -99;
}

}  // namespace nvx
