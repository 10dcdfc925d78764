#include "hosts/shared/settle_file.h"

#include <filesystem>

#include "batch/batch_helpers.h"
#include "core/data_paths.h"
#include "core/engine_log.h"
#include "core/file_open.h"
#include "core/file_services.h"
#include "core/numbered_files.h"
#include "core/slot_store.h"
#include "core/slots.h"

namespace nvx::hostrec {

namespace {
constexpr const char* kTempSuffix = ".TMP";
}  // namespace

bool SettleFile::Open(const std::string& name) {
    Abandon();
    path_ = name;
    ResolveDataPath(path_, 0, kBaseDataDir);
    const std::string temp = NativeFileName(path_ + kTempSuffix);
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    int32_t failed = 0, n = 0;
    OpenFileRetry(path_ + kTempSuffix, OpenWriteBinary, n, failed);
    if (failed != 0 || n == 0) return false;
    file_ = n;
    OwnerOnlyFileNo(n);
    return true;
}

void SettleFile::Write(const std::string& text) {
    if (file_ != 0) PrintToFile(file_, text, 1);
}

bool SettleFile::Finish() {
    if (file_ == 0) return false;
    FlushFileNo(file_);
    CloseFileNo(file_);
    file_ = 0;
    std::error_code ec;
    std::filesystem::rename(NativeFileName(path_ + kTempSuffix), NativeFileName(path_), ec);
    if (ec) {
        std::filesystem::remove(NativeFileName(path_ + kTempSuffix), ec);
        return false;
    }
    return true;
}

void SettleFile::Abandon() {
    if (file_ == 0) return;
    CloseFileNo(file_);
    file_ = 0;
    std::error_code ec;
    std::filesystem::remove(NativeFileName(path_ + kTempSuffix), ec);
}

void RefuseSettleFile(const std::string& why) {
    WriteLog("Settlement file refused: " + why);
    ProcStoreNum(0, SettleGoOn);
}

}  // namespace nvx::hostrec
