/*
 * Reads and moves the running number in a merchant's counter file. The merchant position gives a
 * letter and with it the file; the processor's module then says, through the result slots, where
 * the number stands in the record and how a new record looks. The number is moved according to
 * mode and payment type and returned as text of fixed width. Modes 1 to 3 write the file, as does
 * a record that had to be made up.
 */
#include "core/data_paths.h"
#include "core/dispatcher.h"
#include "core/engine_log.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slot_values.h"
#include "core/slots.h"
#include "core/text_services.h"
#include "platform/files.h"
#include "setup/setup.h"

namespace nvx {

std::string RunMerchantOp(std::string& record, int32_t& position, int32_t mode) {
    const std::string callerValue = record;
    const std::string letters = ProcFetch(MerchantLetters);
    // A position out of range turns the call into mode 0 for the first merchant that has a letter,
    // and the caller gets that position back.
    if (position < 0 || position >= TextLength(letters)) {
        mode = 0;
        position = 0;
        while (position < TextLength(letters) && letters[static_cast<size_t>(position)] == ' ') ++position;
        if (position >= TextLength(letters)) position = 0;
    }
    char letter = position < TextLength(letters) ? letters[static_cast<size_t>(position)] : ' ';
    if (letter == ' ') letter = 'C';
    std::string file = ProcFetch(BatchBase) + letter + "." + MessageText(519);
    ResolveDataPath(file, 0, kBaseDataDir);
    // The layout must come from this merchant's processor, so its code stands in for the current
    // one during the call. The slots are emptied first, so that whatever the module leaves alone
    // gets the defaults below.
    const int32_t saved = ProcFetchNum(ProcessorCode);
    ProcStoreNum(ProcFetchNum(MerchantProcessor2 + position), ProcessorCode);
    for (int s = ResultText; s <= Result6; ++s) ProcStore(std::string(), s);
    DispatchProcessor(ModuleOp::CounterLayout);
    ProcStoreNum(saved, ProcessorCode);
    int32_t column = ProcFetchNum(ResultText);
    int32_t width = ProcFetchNum(ResultStatus);
    const std::string newText = ProcFetch(Result3);
    const std::string newNumber = ProcFetch(AVSPositionStore);
    const int32_t nextToUse = ProcFetchNum(Result5);
    const int32_t zeroIsOne = ProcFetchNum(Result6);
    if (column == 0) column = 2;
    if (width == 0) {
        width = mode == 3 ? TextLength(callerValue) : 3;
        // Four characters from column 1 end at position 4, just as the default three from column 2
        // do.
        if (mode == 3 && width == 4) column = 1;
    }
    if (width <= 0) width = 3;
    const int32_t last = column + width - 1;
    bool writeFile = mode == 1 || mode == 2 || mode == 3;
    if (mode != 1) {
        record.clear();
        if (auto lines = platform::ReadLines(NativeFileName(file))) {
            if (!lines->empty()) {
                auto v = setup::SplitQuotedLine((*lines)[0]);
                if (!v.empty()) record = v[0];
            }
        }
        if (record.empty()) {
            record = MessageText(355) + newText;
            if (TextLength(record) < last) record += SpaceText(last - TextLength(record));
            std::string n = std::to_string(TextToNum(newNumber));
            if (TextLength(n) < width) n = RepeatChar(width - TextLength(n), '0') + n;
            SetMidText(record, column, width, RightText(n, width));
            writeFile = true;
        }
    }
    if (TextLength(record) < last) {
        record += RepeatChar(last - TextLength(record), '0');
        SetCharAt(record, last, '1');
    }
    int64_t number = mode == 3 ? TextToNum(RightText(callerValue, width)) : TextToNum(MidText(record, column, width));
    // With nextToUse 0 the record holds the last number used: a stored 041 gives 042 in mode 0 and
    // 041 in mode -1. Otherwise it holds the next one, and the same modes give 041 and 040.
    if (mode != 1) {
        // Slot 28 holds the payment kind the form set, not a link: on a
        // check the counter moves on every read.
        if (ProcFetchNum(PaymentType) == Payment::Check || mode == 2 || nextToUse == 0)
            number += mode == 3 ? -1 : (mode == -1 ? 0 : 1);
        else number += mode == -1 ? -1 : 0;
    }
    bool negative = number < 0;
    if (negative) number = -number;
    std::string digits = std::to_string(number);
    if (TextLength(digits) < width) digits = RepeatChar(width - TextLength(digits), '0') + digits;
    std::string result = RightText(digits, width);
    if (negative) SetCharAt(result, 1, '-');
    // Cutting to the width makes 1000 into 000, which becomes 001 here. Mode 3 may store the zero:
    // with nextToUse 0 a caller's 001 goes in as 000, and the next read gives 001.
    if (mode != 3 && TextToNum(result) == 0 && zeroIsOne != 0) result = RepeatChar(width - 1, '0') + "1";
    if (mode == 2 || mode == 3) {
        if (TextLength(record) < last) record += SpaceText(last - TextLength(record));
        SetMidText(record, column, width, result);
    }
    if (writeFile && !platform::WriteFileAtomic(NativeFileName(file), "\"" + record + "\"\n")) WriteLog("no file: " + file);
    return result;
}

}  // namespace nvx
