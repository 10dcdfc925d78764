// Shared set-up of the ISO 8583 host family's tests: a fresh engine whose
// program directory holds the shipped definition files, messages and
// character tables, a clock fixed at 5 March 2031 14:07:09, and helpers that
// put a merchant in place and run the family's operations through the
// dispatcher as the engine's programs do.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/dispatcher.h"
#include "core/engine_reset.h"
#include "core/keyed_setup_texts.h"
#include "core/message_table.h"
#include "core/slot_store.h"
#include "core/slots.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "setup/iso8583_message.h"
#include "support/local_time.h"
#include "support/temp_dir.h"

namespace test {

using Fields = std::map<int, std::string>;

class IsoHostTest : public ::testing::Test {
  public:
    void SetUp() override {
        platform::SetClock(&clock);
        clock.SetWall(LocalSeconds(2031, 3, 5, 14, 7, 9));
        nvx::ResetEngineForTests();
        namespace fs = std::filesystem;
        for (const auto& e : fs::directory_iterator(NVX_DATA_DIR)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("ISO8583", 0) == 0 || name.rfind("NORVALEX.", 0) == 0)
                fs::copy_file(e.path(), dir.file(name), fs::copy_options::overwrite_existing);
        }
        nvx::ProcStore(dir.path() + "/", nvx::ProgramDir);
        nvx::ProcStore(dir.path() + "/", nvx::DataDir);
        nvx::ProcStore(dir.path() + "/NORVALEX.", nvx::DataPath);
        nvx::ProcStore("NORVALEX.", nvx::FilePrefix);
        nvx::MessageText(0);
        nvx::ProcStoreNum(2, nvx::DebugMode);  // the engine log goes to the trace file only
        nvx::ProcStore(nvx::TodayDate(), nvx::CurrentDate);
    }
    void TearDown() override {
        nvx::ResetEngineForTests();
        platform::SetClock(nullptr);
    }

    // Merchant m of a processor code with its host setup text (definition
    // letter last) and terminal text; its definition is registered as the
    // settings reader does it (operation 35).
    void Merchant(int m, char processor, const std::string& hostSetup, const std::string& terminal) {
        using namespace nvx;
        ProcStore(hostSetup, ResultText);
        KeyedText(-2, m);
        ProcStore(terminal, ResultText);
        KeyedText(-4, m);
        ProcStoreNum(processor, MerchantProcessor + m);
        ProcStoreNum(processor, ProcessorCode);
        ProcStoreNum(processor, SettleProcessorCode);
        ProcStoreNum(m, MerchantIndex);
        Op(35);
    }

    // A definition file of the test's own: a shipped one with some format
    // codes changed.
    void DeriveDefinition(const std::string& from, const std::string& to, const std::map<int, std::string>& codes) {
        auto lines = platform::ReadLines(std::string(NVX_DATA_DIR) + "/ISO8583" + from + ".TXT");
        ASSERT_TRUE(lines.has_value());
        std::string out;
        for (const std::string& line : *lines) {
            const int f = std::stoi(line.substr(1));
            auto it = codes.find(f);
            out += it == codes.end() ? line : line.substr(0, line.rfind(',')) + ",\"" + it->second + "\"";
            out += "\n";
        }
        ASSERT_TRUE(platform::WriteFileAtomic(dir.file("ISO8583" + to + ".TXT"), out));
    }

    // The first network address of merchant m (the "&" framing option).
    void NetworkAddress(int m, const std::string& address) {
        nvx::ProcStore(address, nvx::ResultText);
        nvx::SetupTextTableA(-(m + 1), 0, 0);
    }

    // Runs operation op of the configured processor; its ResultText.
    std::string Op(int op) {
        nvx::DispatchProcessor(op);
        return nvx::ProcFetch(nvx::ResultText);
    }

    // The request code and fields as the request entry splits them.
    void Request(const std::string& code, const std::vector<std::string>& fields) {
        nvx::ProcStore(code, nvx::RequestText);
        for (int i = 0; i < nvx::kRequestFieldCount; ++i)
            nvx::ProcStore(i < static_cast<int>(fields.size()) ? fields[static_cast<size_t>(i)] : "",
                           nvx::RequestField0 + i);
    }

    // A sale as the host exchange hands it to operation 1: keyed account in
    // field 1, expiry in field 2, amount in slot 144.
    void Sale(const std::string& body, const std::string& amount = "1000") {
        using namespace nvx;
        Request("C1", {"", "4111111111111111", "2512", "10.00"});
        ProcStore(body, MessageBody);
        ProcStoreNum(1, AccountField);
        ProcStoreNum(2, ExpiryField);
        ProcStore(amount, TxnAmount);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, CardParseResult);
        ProcStore("000123", TraceNumber);
        ProcStore("000045", SequenceNumber);
        ProcStore("7", SettleBatchRef);
        ProcStore("07", BinKey);
        ProcStoreNum(-1, AvsPostalField);
        ProcStoreNum(-1, AvsStreetField);
    }

    // The track of a swiped card in place of the keyed account.
    void Swiped(const std::string& track2 = "4111111111111111=25121011234567890") {
        nvx::ProcStoreNum(-1, nvx::CardParseResult);
        nvx::ProcStore(track2, nvx::Track2Text);
    }

    // Operation 1 on the final call: the message it leaves in HostRecord.
    std::string Build() {
        nvx::ProcStoreNum(-1, nvx::FieldIndex);
        Op(1);
        return nvx::ProcFetch(nvx::HostRecord);
    }

    std::string Field(const std::string& msg, int n, int merchant = 0) {
        std::string m = msg, v;
        nvx::IsoMessageField(merchant, n, m, v);
        return v;
    }

    // Every field of a message that the definition can read, by number (0
    // the message-type entry).
    Fields AllFields(const std::string& msg, int merchant = 0) {
        Fields out;
        for (int f = 0; f <= 128; ++f) {
            if (f == 1) continue;
            std::string v = Field(msg, f, merchant);
            if (!v.empty()) out[f] = v;
        }
        return out;
    }

    // A reply made from the request: the given fields replaced, the type
    // entry given (or left), through the codec of merchant 0.
    std::string Reply(std::string msg, const Fields& changes) {
        for (const auto& [f, v] : changes) {
            std::string value = v;
            nvx::IsoMessageField(0, f == 0 ? -1 : -f, msg, value);
        }
        return msg;
    }

    std::string LogText() { return platform::ReadWholeFile(dir.file("NORVALEX.DBG")).value_or(""); }

    platform::ManualClock clock;
    TempDir dir;
};

}  // namespace test
