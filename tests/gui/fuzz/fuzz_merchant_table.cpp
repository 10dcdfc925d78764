// Feeds arbitrary bytes to the reader of the merchant table mrctable.gui, a
// file of the start directory anyone may have damaged: the reader must stay
// inside the bytes, and a table it accepts must be written back as read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mainwnd/main_frame.h"

using namespace nvx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QStringList merchants;
    XActionsMap actions;
    if (!ReadMerchantTable(bytes, merchants, actions)) return 0;
    QStringList again;
    XActionsMap againActions;
    const QByteArray written = WriteMerchantTable(merchants, actions);
    if (!ReadMerchantTable(written, again, againActions) || again != merchants ||
        againActions.Keys() != actions.Keys())
        std::abort();
    for (const QString& key : actions.Keys())
        for (int list = 0; list < 3; ++list) {
            const XActionsArray* a = actions.Find(key);
            const XActionsArray* b = againActions.Find(key);
            if (a->GetCount(list) != b->GetCount(list)) std::abort();
            for (int i = 0; i < a->GetCount(list); ++i)
                if (a->GetAt(list, i) != b->GetAt(list, i)) std::abort();
        }
    return 0;
}
