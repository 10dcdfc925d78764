#include "core/answer_table.h"

#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/message_table.h"
#include "core/numbered_files.h"
#include "core/text_services.h"
#include "platform/files.h"

namespace nvx {

namespace {

constexpr int32_t kMsgFileError = 131;
// The row count sits in bytes 5 to 8; anything shorter holds no count.
constexpr size_t kRowCountAt = 4;
constexpr size_t kRowCountEnd = kRowCountAt + 4;
// The answer flag and the answer text together.
constexpr int32_t kRowTextLength = kAnswerTableRowLength - 1;

std::string ReadWholeTable(const std::string& name) {
    int32_t n = 0;
    int32_t r = 0;
    // Binary, both ways: a row count of 10 or 26 is a line feed or an
    // end-of-text mark to the text mode.
    OpenFileRetry(name, OpenReadBinary, n, r);
    if (r != 0) return std::string();
    std::string content;
    int32_t length = FileLength(n);
    if (length > 0) content = ReadBytesFromFile(length, n);
    CloseFileNo(n);
    return content;
}

void AddRow(std::string& table) {
    uint32_t count = 0;
    for (size_t i = kRowCountEnd; i-- > kRowCountAt;)
        count = (count << 8) | static_cast<unsigned char>(table[i]);
    ++count;
    for (size_t i = kRowCountAt; i < kRowCountEnd; ++i) {
        table[i] = static_cast<char>(count & 0xFF);
        count >>= 8;
    }
}

}  // namespace

std::string NewAnswerTableHeader() {
    std::string h(static_cast<size_t>(kAnswerTableHeaderLength), '\0');
    auto put = [&h](int32_t position, const std::string& bytes) {
        h.replace(static_cast<size_t>(position - 1), bytes.size(), bytes);
    };
    auto putByte = [&h](int32_t position, int value) {
        h[static_cast<size_t>(position - 1)] = static_cast<char>(value);
    };
    putByte(1, 0x03);
    // Last update 1 January 1999.
    putByte(2, 0x63);
    putByte(3, 0x01);
    putByte(4, 0x01);
    putByte(5, 1);
    putByte(9, kAnswerTableHeaderLength);
    putByte(11, kAnswerTableRowLength);
    putByte(31, 0x91);
    put(33, "APPROVAL");
    put(44, "C");
    put(45, std::string("\x07\x00Lv", 4));
    putByte(49, 1);
    putByte(53, 0x01);
    put(65, "ANSWER");
    put(76, "C");
    put(77, std::string("\x08\x00Lv", 4));
    putByte(81, kRowTextLength - 1);
    putByte(85, 0x01);
    putByte(97, 0x0D);
    return h;
}

void UpdateStatusFile(const std::string& answer, const std::string& name) {
    std::string table = ReadWholeTable(name);
    if (table.size() < kRowCountEnd) {
        // Missing, empty, or too short to hold a row count: a new table.
        table = NewAnswerTableHeader();
    } else {
        AddRow(table);
    }
    std::string row = LeftText(answer, kRowTextLength);
    row.resize(static_cast<size_t>(kRowTextLength), ' ');
    table += " " + row;

    // Written beside and renamed over the old table, so that a failure
    // never leaves the rows that were there cut short.
    std::string path = name;
    ResolveDataPath(path, 0, kBaseDataDir);
    if (!platform::WriteFileAtomic(NativeFileName(path), table)) {
        std::string text = RightText(name, 20) + " " + MessageText(kMsgFileError);
        WriteLog(text);
        ShowStatus(text, 0, 0, 0);
    }
}

void CreateEmptyFile(const std::string& name) {
    int32_t n = 0;
    int32_t r = 0;
    OpenFileRetry(name, OpenWrite, n, r);
    if (r == 0) CloseFileNo(n);
}

}  // namespace nvx
