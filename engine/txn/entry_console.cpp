#include "txn/entry_console.h"

#include "core/engine_log.h"
#include "core/message_table.h"
#include "core/retry_question.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "core/tagged_fields.h"
#include "core/text_services.h"
#include "txn/check_step.h"
#include "txn/item_entry.h"
#include "txn/record_selection.h"

namespace nvx {

namespace {
constexpr int32_t kMsgCancelled = 106;
}  // namespace

void EnterItemsOnConsole(CheckShared& s) {
    if (s.stepRoute != RouteNeedsEntry || ProcFetchNum(RequestSource) != 0 || !ConsoleCanAnswer())
        return;
    const int32_t status = ConsoleItemLoop(s.vatFieldIndex);
    WriteLog("Console entry ended:" + NumToText(status));
    switch (status) {
        case ConsoleItemFileEnd:
            // The entered record is kept whole for the records that follow
            // it in a multi-record run.
            for (int32_t n = 0; n < kImagedFields; ++n) ProcStore(GetField(n), SavedField0 + n);
            [[fallthrough]];
        case ConsoleItemGoOn:
        case ConsoleItemCheckAgain:
            TransactionCheck(s);
            return;
        case ConsoleItemNoKey:
            // The keys ran out before the items were in: the request stays
            // as nobody could have entered it.
            return;
        default:
            // The clerk left the entry (ESC, or a swipe asked of the PIN
            // pad, which this run does not wait for).
            ProcStore(std::string(), AnswerText);
            ProcStore(std::string(), AnswerFlag);
            ProcStoreNum(0, AuthorizeOKStore);
            ProcStore(MessageText(kMsgCancelled), ResponseText);
            s.stepRoute = RouteEscape;
            return;
    }
}

}  // namespace nvx
