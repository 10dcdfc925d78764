// The settlement files of "D" and "p" are written beside their final name
// and put in place when complete (the shared settlement file); a file that
// cannot be opened, written whole or put in place refuses the run.
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "hosts/settle_file/settle_file.h"

namespace nvx::settlefile {

void PendingFile::reset() {
    file.Abandon();
    failed = false;
}

bool OpenPending(PendingFile& f, const std::string& name) {
    f.reset();
    if (f.file.Open(name)) return true;
    RefusePending(f, f.file.Failure());
    return false;
}

void WritePending(PendingFile& f, const std::string& text) {
    if (!f.failed) f.file.Write(text);
}

bool SyncPending(PendingFile& f) {
    if (f.file.Sync()) return true;
    RefusePending(f, f.file.Failure());
    return false;
}

bool FinishPending(PendingFile& f) {
    if (f.file.Finish()) return true;
    RefusePending(f, f.file.Failure());
    return false;
}

void RefusePending(PendingFile& f, const std::string& why) {
    f.file.Abandon();
    hostrec::RefuseSettleFile(why);
    f.failed = true;
    ProcStore(MessageText(5), ResponseText);
    ProcStoreNum(0, AuthorizeOKStore);
}

}  // namespace nvx::settlefile
