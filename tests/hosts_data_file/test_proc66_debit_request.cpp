// Host l's debit sale as one message: built by the engine's own field loop
// (the bytes that go on the line) against the golden request written by
// hand, the sum that the message's first field charges, and the checking
// host's table, which takes the golden message and finds every layout fault.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/keyed_setup_texts.h"
#include "core/slot_values.h"
#include "peers/hosts/data_file_auth/auth_host.h"
#include "support/engine_dir_test.h"
#include "support/golden_bytes.h"
#include "support/request_form.h"
#include "support/shipped_messages.h"

namespace {

using namespace nvx;

constexpr const char* kLDebitItem = "LSTORE0001";
const std::string kLDebitTrack = "4761739001010119=2512101987654321";
const std::string kLDebitBlock = "5EC0DE5EC0DE5EC0";

class LDebitRequest : public test::EngineDirTest {
  protected:
    void SetUp() override {
        EngineDirTest::SetUp();
        test::UseShippedMessages(dir_);
        ProcStore("..", DecimalChar);
        // Section 4, item 0: the first merchant's setup item.
        ProcStore(kLDebitItem, ResultText);
        KeyedText(-4, 0);
        ProcStoreNum('l', ProcessorCode);
        ProcStoreNum(2, LinkMode);
        ProcStoreNum(1, TxnType);
        ProcStoreNum(0, MerchantIndex);
        ProcStore("D1", RequestText);
        ProcStore("01", MessageBody);
        ProcStore("0001", SequenceNumber);
    }
    // The debit form of the amount alone, the card entry's fields behind it:
    // total, account, an empty field, track and PIN block.
    std::string LDebitMessage(const std::string& amount, const std::string& minor) {
        ProcStore(minor, TxnAmount);
        test::LayOutRequest({{amount, 3, "AMT"},
                             {amount, 99, ""},
                             {"4761739001010119", 99, ""},
                             {"", 99, ""},
                             {kLDebitTrack, 99, ""},
                             {kLDebitBlock, 99, ""}},
                            1);
        const std::string record = test::AssembledRecord();
        return ProcFetch(MessageHeader) + record;
    }
};

TEST_F(LDebitRequest, TheFieldLoopSendsTheGoldenMessage) {
    const std::string message = LDebitMessage("75.00", "7500");
    EXPECT_EQ(peers::ShowControls(message), peers::ShowControls(test::GoldenBytes("l", "debit_sale_request.txt")));
    peers::DataFileAuthHost host(kLDebitItem);
    peers::DeviationLog log;
    EXPECT_EQ(host.Check(message, "golden", log), 0) << log.Shown();
    host.Stop();
}

// The first field charges the sale, the fee that travels in field 6 and the
// cash back, each once.
TEST_F(LDebitRequest, TheTotalHoldsSaleFeeAndCashBackOnce) {
    const struct {
        const char* fee;
        const char* cashBack;
        const char* total;
        const char* feeField;
    } cases[] = {
        {"", "", "B0007500", "s000000"},
        {"150", "", "B0007650", "s000150"},
        {"", "2000", "B0009500", "s000000"},
        {"75", "1000", "B0008575", "s000075"},
    };
    const std::string fs(1, '\x1c');
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fee) + "/" + c.cashBack);
        ProcStore(c.fee, DebitFee);
        ProcStore(c.cashBack, CashbackAmount);
        const std::string message = LDebitMessage("75.00", "7500");
        EXPECT_NE(message.find(" " + fs + c.total + fs), std::string::npos) << peers::ShowControls(message);
        EXPECT_NE(message.find(fs + std::string(c.feeField) + fs + "00000"), std::string::npos)
            << peers::ShowControls(message);
        peers::DataFileAuthHost host(kLDebitItem);
        peers::DeviationLog log;
        EXPECT_EQ(host.Check(message, "sum", log), 0) << log.Shown();
        host.Stop();
    }
}

// The fee has six places and the total seven: the widest go with every
// place taken, one cent more in either refuses the sale in the module's
// `LocalDecision`, before anything goes out, where the fee's or the
// total's leading digit used to be cut.
TEST_F(LDebitRequest, TheFeeAndTheTotalFitTheirPlacesOrTheSaleIsRefused) {
    const struct {
        const char* amount;
        const char* minor;
        const char* fee;
        const char* cashBack;
        const char* fields;  // the total and the fee as sent; empty: refused
    } cases[] = {
        {"75.00", "7500", "999999", "", "B1007499|s999999"},  {"75.00", "7500", "1000000", "", ""},
        {"99999.99", "9999999", "", "", "B9999999|s000000"},  {"99999.99", "9999999", "", "1", ""},
        {"99999.98", "9999998", "1", "", "B9999999|s000001"}, {"99999.99", "9999999", "1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + "/" + c.fee + "/" + c.cashBack);
        ProcStore(c.fee, DebitFee);
        ProcStore(c.cashBack, CashbackAmount);
        const std::string message = LDebitMessage(c.amount, c.minor);
        DispatchProcessor(ModuleOp::LocalDecision);
        const std::string refusal = ProcFetch(ResultText);
        if (std::string(c.fields).empty()) {
            EXPECT_EQ(refusal, "0AMOUNT TOO HIGH");
            continue;
        }
        EXPECT_EQ(refusal, "");
        std::string fields = c.fields;
        fields.replace(fields.find('|'), 1, "");
        const std::string total = fields.substr(0, 8), fee = fields.substr(8);
        const std::string fs(1, '\x1c');
        EXPECT_NE(message.find(" " + fs + total + fs), std::string::npos)
            << peers::ShowControls(message);
        EXPECT_NE(message.find(fs + fee + fs + "00000"), std::string::npos)
            << peers::ShowControls(message);
    }
}

// A message that breaks the table is found; the golden one passes.
TEST(LDebitHostTable, LayoutFaultsAreDeviations) {
    const std::string golden = test::GoldenBytes("l", "debit_sale_request.txt");
    const std::string fs(1, '\x1c');
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = golden;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    const struct {
        const char* name;
        std::string message;
        const char* field;  // the deviation's field; empty: none
    } cases[] = {
        {"golden", golden, ""},
        {"closing separator", golden + fs, "field count"},
        {"another merchant's item", replaced("LSTORE0001", "DEBIT1TERM"), "header"},
        {"amount one place short", replaced("B0007500", "B007500"), "1 total amount"},
        {"no blank before the fields", replaced(" " + fs + "B", fs + "B"), "blank before the fields"},
        {"sequence with letters", replaced("h0010010001", "h00100100A1"), "3 sequence"},
        {"card data without its end mark", replaced("4321?", "43210"), "4 card data"},
        {"PIN block cut", replaced(fs + "b" + kLDebitBlock, fs + "b" + kLDebitBlock.substr(0, 12)), "5 PIN block"},
        {"fee above the total", replaced("s000000", "s900000"), "1 total amount"},
        {"last field", replaced(fs + "00000", fs + "0000"), "7 fixed"},
    };
    peers::DataFileAuthHost host(kLDebitItem);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peers::DeviationLog log;
        const int found = host.Check(c.message, c.name, log);
        if (std::string(c.field).empty()) {
            EXPECT_EQ(found, 0) << log.Shown();
        } else {
            ASSERT_EQ(found, 1) << log.Shown();
            EXPECT_EQ(log.All()[0].field, c.field);
        }
    }
    // A deviating message is declined, whatever the script says.
    host.Script({"approve:A12345"});
    const std::string answer = host.Feed(peers::Frame(golden + fs));
    // ACK, STX, then the reply: its places 46-48 carry the code.
    ASSERT_GT(answer.size(), 50u) << peers::ShowControls(answer);
    EXPECT_EQ(answer.substr(0, 2), std::string(1, peers::kAck) + std::string(1, peers::kStx));
    EXPECT_EQ(answer.substr(2 + 45, 3), "051") << peers::ShowControls(answer);
    EXPECT_EQ(host.Deviations(), 1);
    host.Stop();
}

}  // namespace
