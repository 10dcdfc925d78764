// What receipt tests share: the menu entry a receipt names the transaction
// by, the merchant's receipt lines, and a receipt printed on a plain file.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/codes_menu_tables.h"
#include "core/printer_output.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "txn/printer_backend.h"

namespace test {

// The transaction menu holds one entry ("1 C1 Sale|A": number, code, text
// and its letter), the one a receipt's slots select.
inline void SetMenuEntry(const std::string& entry) {
    using namespace nvx;
    int32_t m = 0;
    MenuText(m, -2, 0);
    ProcStore(entry, ResultText);
    MenuText(m, 0, 0);
    MenuText(m, -1, 0);
    ProcStoreNum(0, MenuRow);
    ProcStoreNum(0, MenuColumn);
}

// The merchant's four receipt lines.
inline void SetMerchantLines(const std::string& a, const std::string& b, const std::string& c,
                             const std::string& d) {
    using namespace nvx;
    ProcStore(a, MerchantId);
    ProcStore(b, MerchantId + 1);
    ProcStore(c, MerchantId + 2);
    ProcStore(d, MerchantId + 3);
}

// Prints what print() prints on the plain file path through the receipt
// printer and gives the file's lines.
template <typename Print>
std::vector<std::string> PrintedLines(const std::string& path, Print print) {
    using namespace nvx;
    std::filesystem::remove(path);
    int32_t q = 0;
    ReceiptPrinterOutput(kPrinterOpen, path, q);
    ProcStoreNum(-1, PrintMode);
    print();
    ReceiptPrinterOutput(kPrinterClose, "", q);
    return platform::SplitLines(ReadFile(path));
}

// The lines joined, each ended by a line feed.
inline std::string JoinedLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

}  // namespace test
