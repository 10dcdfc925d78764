// The setup of the processor entries written out as request records, and
// the identification text each entry's processor takes from its setup.
#include "batch/batch.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/request_fields.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "devices/devices.h"
#include "txn/saved_requests.h"

namespace nvx {

namespace {

// Entries are numbered 0 to 11; this number also indexes the keyed texts, the setup tables and the
// processor slots.
constexpr int32_t kEntries = 12;
constexpr int32_t kMsgSetupRecordName = 508;

std::string Number(int32_t v) { return std::to_string(v); }

// The character whose code a slot holds; nothing for an entry without one.
std::string CodeCharacter(int32_t code) { return code > 0 && code < 256 ? std::string(1, static_cast<char>(code)) : ""; }

// Writes whatever RequestText and the field slots hold at that moment, so each caller clears the
// slots and fills them first.
void WriteRecord(int32_t file) { WriteRequestRecord(file, kRecordNoExtension, 0); }

// The first extra record: the merchant's heading values.
void WriteMerchantRecords(int32_t file) {
    ClearFieldSlots();
    ProcStore("", RequestText);
    PutField(KeyedText(4, 3), 2);
    WriteRecord(file);
    // Without this second clearing, field 2 of the first record would still be standing when the
    // next one is built.
    ClearFieldSlots();
    ProcStore(ProcFetch(MerchantId), RequestText);
    PutField(ProcFetch(AddressLine), 0);
    PutField(ProcFetch(CityStateZip), 1);
    PutField(ProcFetch(MerchantPhone), 2);
    // The switch picks one letter by position: -1 gives place 2, "Y", and 0 gives place 3, "N".
    // The range that finds a letter is -2 to 2.
    PutField(MidText("SYNBL", ProcFetchNum(DesignationSwitch) + 3, 1), 7);
    PutField(ProcFetch(IndustryType), 9);
    PutField("N", 15);
    const std::string max = ProcFetch(MaximumAmount);
    // Leaves off the last two characters of the amount, so "5000" is written as "50".
    PutField(LeftText(max, TextLength(max) - 2), 16);
    WriteRecord(file);
}

// Fields 0 to 11 are four groups of three, one for each pair of table indexes; the pair {1, 0} is
// the third and fills fields 6, 7 and 8. The rest follow at fixed numbers up to 18.
void WriteEntryRecord(int32_t file, int32_t n) {
    ClearFieldSlots();
    ProcStore(KeyedText(5, n), RequestText);
    const int32_t pairs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t t = pairs[i][0], f = pairs[i][1];
        PutField(SetupTextTableB(n, t, f), 3 * i);
        PutField(Number(SmallIntTable(n, t, f)), 3 * i + 1);
        PutField(SetupTextTableA(n, t, f), 3 * i + 2);
    }
    PutField(SetupTextTableB(n, 2, 0), 12);
    PutField(SetupTextTableB(n, 2, 1), 13);
    PutField(CodeCharacter(ProcFetchNum(MerchantProcessor + n)), 14);
    PutField(CodeCharacter(ProcFetchNum(MerchantProcessor2 + n)), 15);
    // From entry 7 on, two keyed texts share this field, joined by "~"; earlier entries have the
    // first text alone.
    PutField(n >= 7 ? KeyedText(1, n) + "~" + KeyedText(4, n) : KeyedText(1, n), 16);
    PutField(KeyedText(2, n), 17);
    PutField(KeyedText(3, n), 18);
    WriteRecord(file);
}

}  // namespace

// Writes 16 records in a fixed order: two for the merchant, entries 0 to 6, two blank ones, then
// entries 7 to 11. Entry 0 is therefore the third record and entry 7 the twelfth.
void WriteSetupRecordFile() {
    std::string name = MessageText(kMsgSetupRecordName);
    int32_t save = 0;
    // Building the records overwrites RequestText and the field slots, so the request context is
    // put aside here with mode 0 and brought back with mode 1 after the file is closed.
    SaveRequestContext(name, save);
    int32_t file = FreeFileNo();
    int32_t status = 0;
    OpenFileRetry(ProcFetch(FilePrefix) + name, 1, file, status);
    for (int32_t n = 0; n < kEntries; ++n) {
        ClearFieldSlots();
        if (n == 0) WriteMerchantRecords(file);
        if (n == 7) {
            for (int k = 0; k < 2; ++k) {
                ClearFieldSlots();
                ProcStore("", RequestText);
                WriteRecord(file);
            }
        }
        WriteEntryRecord(file, n);
    }
    CloseFileNo(file);
    int32_t restore = 1;
    SaveRequestContext(name, restore);
}

// The processor code of entry n decides which part of its keyed text 2, or which fixed text,
// becomes the identifier. The result is false only when the counter for 'y' can't be read.
bool EntryTerminalId(std::string& identifier, int32_t n) {
    const std::string item = KeyedText(2, n);
    switch (ProcFetchNum(MerchantProcessor + n)) {
        case '4': identifier = LeftText(item, 17); break;
        case 'Q': identifier = MidText(item, 7, 16); break;
        case '!': identifier = MidText(item, 1, 16); break;
        case 'o':
        case 'u': identifier = MidText(item, 11, 16); break;
        case 'r': identifier = item.empty() ? MessageText(556) : item; break;
        case 'M': identifier = std::string(16, '0'); break;
        case 'y': {
            // The counter of the entry in use, named by its merchant letter.
            std::string letter = MidText(ProcFetch(MerchantLetters), ProcFetchNum(MerchantIndex) + 1, 1);
            std::string counter = letter;
            // An unread counter gives no digit: no identifier is made up.
            if (!SeqNumberFile(counter, letter, 0)) {
                identifier.clear();
                return false;
            }
            // The added "9" makes sure there is a digit to take: an empty counter yields "9", and
            // so does one that ends in the separator. A counter "7" becomes "79" and still yields
            // "7".
            counter += "9";
            const int32_t fs = FindText(counter, std::string(1, '\x1c'));
            // Sixteen zeros and one digit, 17 characters in all. The digit is the one after the
            // first separator, or the first character when there is none.
            identifier = std::string(16, '0') + (fs > 0 ? MidText(counter, fs + 1, 1) : LeftText(counter, 1));
            break;
        }
        case 'E': identifier = MessageText(550); break;
        case 'G': identifier = MessageText(551); break;
        case 'D': identifier = MessageText(554); break;
        case 'l': identifier = MessageText(555); break;
        case 'g': identifier = MessageText(560); break;
        default: identifier = MessageText(558); break;
    }
    return true;
}

}  // namespace nvx
