// Shared set-up of module "Y"'s unit tests: a fresh engine whose data path
// holds the shipped messages, a clock fixed at 5 March 2031 14:07:09 local
// time, processor "Y" in force for merchant 0, and the request build run
// field by field the way the host exchange calls it.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/core.h"
#include "platform/clock.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace test {

inline const std::string kFs(1, '\x1c');
inline const std::string kEsc(1, '\x1b');
inline const std::string kStx(1, '\x02');
inline const std::string kEtx(1, '\x03');

// One request field as the host exchange hands it to operation 1.
struct YField {
    std::string text;
    int kind;           // 1 account, 2 expiry, 3 amount, 99 any other
    std::string table;  // field-table text ("CVV", "ZIP")
};

class ModuleYTest : public ::testing::Test {
  public:
    void SetUp() override {
        platform::SetClock(&clock);
        clock.SetWall(LocalSeconds(2031, 3, 5, 14, 7, 9));
        nvx::ResetEngineForTests();
        for (const auto& e : std::filesystem::directory_iterator(NVX_DATA_DIR)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("NORVALEX.", 0) == 0)
                std::filesystem::copy_file(e.path(), dir.file(name),
                                           std::filesystem::copy_options::overwrite_existing);
        }
        using namespace nvx;
        ProcStore(dir.path() + "/", ProgramDir);
        ProcStore(dir.path() + "/NORVALEX.", DataPath);
        ProcStore("NORVALEX.", FilePrefix);
        MessageText(0);
        ProcStoreNum('Y', ProcessorCode);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("000042", SequenceNumber);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    // Merchant m's first network address ("X..." chooses the X layout).
    void NetworkAddress(int m, const std::string& address) {
        nvx::ProcStore(address, nvx::ResultText);
        nvx::SetupTextTableA(-(m + 1), 0, 0);
    }

    // Runs one operation through the dispatcher; its ResultText.
    std::string Op(int op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The request fields go to the request-field slots and the form's tag
    // list; then operation 1 is called as the host exchange calls it: the
    // opening call, one call per field from the field after the index the
    // module left, the closing call, each appended unless the module said
    // not to. The record is left in HostRecord.
    std::string BuildRecord(const std::vector<YField>& fields, const std::string& body = "XX") {
        using namespace nvx;
        std::string tags;
        for (size_t i = 0; i < fields.size(); ++i) {
            PutField(fields[i].text, static_cast<int>(i));
            std::string t = fields[i].table.empty() ? std::string("   ") : fields[i].table;
            tags += t.substr(0, 3) + " ";
        }
        ProcStore(tags, FieldTagCells);
        ProcStore(std::string(), HostRecord);
        ProcStore(kFs, HeaderTail);
        ProcStore(KeyedText(4, ProcFetchNum(MerchantIndex)), MessageHeader);
        ProcStoreNum(static_cast<int>(fields.size()), FieldCount);
        auto call = [&](int index, const std::string& text, int kind, const std::string& table,
                        const std::string& tail) {
            ProcStore(tail, HostRecordTail);
            ProcStoreNum(index, FieldIndex);
            ProcStore(text, FieldText);
            ProcStoreNum(kind, FieldKind);
            ProcStore(table, FieldTableText);
            DispatchProcessor(1);
            if (index == -1)
                ProcStore(ProcFetch(MessageHeader) + ProcFetch(HeaderTail), MessageHeader);
            if (ProcFetchNum(ResultStatus) == 0) {
                std::string record = ProcFetch(HostRecord);
                if (!record.empty()) record += ProcFetch(HostRecordTail);
                ProcStore(record + ProcFetch(FieldText), HostRecord);
            }
            return ProcFetchNum(FieldIndex);
        };
        int next = call(-1, body, 0, std::string(), kFs) + 1;
        for (; next >= 0 && next < static_cast<int>(fields.size()); ++next) {
            const YField& f = fields[static_cast<size_t>(next)];
            next = call(next, f.text, f.kind, f.table, kFs);
        }
        call(-2, std::string(), 0, std::string(), std::string());
        return ProcFetch(HostRecord);
    }

    platform::ManualClock clock{0};
    TempDir dir;
};

}  // namespace test
