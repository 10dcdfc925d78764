/*
 * Writes a settlement file through one numbered handle, from Open through Write to Sync or Finish,
 * or to Abandon where it is dropped. A handle of 0 means that no file is open. Write returns
 * nothing, so a caller has to ask Sync or Finish whether the file is complete.
 */
#include "hosts/shared/settle_file.h"

#include <cerrno>
#include <cstring>

#include "batch/batch_helpers.h"
#include "batch/settlement.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx::hostrec {

bool SettleFile::Open(const std::string& name) {
    Abandon();
    failure_.clear();
    path_ = name;
    ResolveDataPath(path_, 0, kBaseDataDir);
    int32_t err = OpenBesideFileNo(path_, OpenWriteBinary, file_);
    if (err == ENOENT) {
        // A data directory not made yet is made, as any file opened there.
        MakePathDirs(path_);
        // Tried once more only; this second error is the one that Failure reports.
        err = OpenBesideFileNo(path_, OpenWriteBinary, file_);
    }
    if (err != 0) failure_ = path_ + " not opened: " + std::strerror(err);
    return err == 0;
}

void SettleFile::Write(const std::string& text) {
    // Without an open file the text is dropped quietly, and the later Sync or Finish returns
    // false.
    if (file_ != 0) PrintToFile(file_, text, 1);
}

bool SettleFile::Sync() {
    if (file_ == 0) {
        // A reason left by Open says more, so it is kept.
        if (failure_.empty()) failure_ = path_ + " not opened";
        return false;
    }
    // An empty text means success, and it also clears the earlier reason.
    failure_ = SyncFileNo(file_);
    return failure_.empty();
}

bool SettleFile::Finish() {
    if (file_ == 0) {
        if (failure_.empty()) failure_ = path_ + " not opened";
        return false;
    }
    failure_ = PlaceFileNo(file_);
    return failure_.empty();
}

void SettleFile::Abandon() { CloseFileNo(file_); }

void RefuseSettleFile(const std::string& why) {
    WriteLog("Settlement file refused: " + why);
    RefuseSettlementFile(why);
    ProcStoreNum(0, SettleGoOn);
}

}  // namespace nvx::hostrec
