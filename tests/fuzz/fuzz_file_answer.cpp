// Feeds arbitrary bytes to the file exchange as the answer file of an
// outside communications program, in raw mode and in each answer format, so
// that no answer can make the exchange read past a text, loop, or leave its
// request or answer file behind. The answer appears the way the outside
// program writes it: after the request file, during the exchange's wait.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/engine_reset.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "txn/file_host_exchange.h"

namespace {

class AnsweringClock : public platform::ManualClock {
  public:
    AnsweringClock() : platform::ManualClock(1046858709) {}
    void Arm(const std::string& path, const std::string& bytes) {
        path_ = path;
        bytes_ = bytes;
        armed_ = true;
    }
    void SleepMs(int64_t ms) override {
        if (armed_) {
            armed_ = false;
            std::ofstream(path_, std::ios::binary) << bytes_;
        }
        platform::ManualClock::SleepMs(ms);
    }

  private:
    std::string path_, bytes_;
    bool armed_ = false;
};

std::string WorkDir() {
    static const std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "nvxfuzz.XXXXXX").string();
        if (!::mkdtemp(t.data())) std::abort();
        return t;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AnsweringClock clock;
    static const bool ready = (platform::SetClock(&clock), nvx::ResetEngineForTests(), true);
    (void)ready;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string request = WorkDir() + "/NORVAX01.REQ";
    const std::string answer = WorkDir() + "/NORVAX01.ANS";
    for (int32_t format : {-1, 0, 1, 2, 99}) {
        nvx::ProcStore(request, nvx::RequestFile);
        nvx::ProcStore(answer, nvx::RequestCompanion);
        nvx::ProcStoreNum(format == 99 ? -1 : format, nvx::FileInterfaceMode);
        nvx::ProcStore("C1", nvx::RequestText);
        nvx::PutField("4111111111111111", 0);
        nvx::ProcStore("PING", nvx::ResponseText);
        clock.Arm(answer, bytes);
        int32_t mode = format == 99 ? nvx::kFileExchangeRaw : 0;
        int32_t status = 0;
        nvx::FileHostExchange(mode, status);
        if (std::filesystem::exists(request) || std::filesystem::exists(answer)) std::abort();
        (void)nvx::ProcFetch(nvx::ResponseText);
        (void)nvx::ProcFetch(nvx::TxnStatus);
    }
    return 0;
}
