// The settlement files of "D" and "p" are written beside their final name
// and renamed over it when complete.
#include <sys/stat.h>

#include <filesystem>

#include "batch/batch_helpers.h"
#include "core/core.h"
#include "hosts/settle_file/settle_file.h"

namespace nvx::settlefile {

namespace {
constexpr const char* kTempSuffix = ".TMP";
}

void PendingFile::reset() {
    CloseFileNo(fileNo);
    *this = PendingFile();
}

bool OpenPending(PendingFile& f, const std::string& name, int32_t mode) {
    f.reset();
    std::string resolved = name;
    ResolveDataPath(resolved, 0, kBaseDataDir);
    f.name = resolved;
    const std::string temp = resolved + kTempSuffix;
    std::error_code ec;
    std::filesystem::remove(NativeFileName(temp), ec);
    int32_t failed = 0;
    OpenFileRetry(temp, mode, f.fileNo, failed);
    if (failed != 0 || f.fileNo == 0) {
        f.fileNo = 0;
        RefusePending(f, "cannot open " + temp);
        return false;
    }
    // Card numbers: readable by the owner only.
    ::chmod(NativeFileName(temp).c_str(), S_IRUSR | S_IWUSR);
    return true;
}

bool FinishPending(PendingFile& f) {
    FlushFileNo(f.fileNo);
    CloseFileNo(f.fileNo);
    std::error_code ec;
    std::filesystem::rename(NativeFileName(f.name + kTempSuffix), NativeFileName(f.name), ec);
    if (ec) {
        RefusePending(f, "cannot rename " + f.name);
        return false;
    }
    return true;
}

void RefusePending(PendingFile& f, const std::string& why) {
    WriteLog("Settlement file refused: " + why);
    CloseFileNo(f.fileNo);
    std::error_code ec;
    if (!f.name.empty()) std::filesystem::remove(NativeFileName(f.name + kTempSuffix), ec);
    f.failed = true;
    ProcStore(MessageText(5), ResponseText);
    ProcStoreNum(0, SettleGoOn);
    ProcStoreNum(0, AuthorizeOKStore);
}

}  // namespace nvx::settlefile
