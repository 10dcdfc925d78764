// The item rules of the check processor "p" on the library's road: an
// engine started on the demonstration with its check merchant served by
// processor "p" and a check form whose check-number field ("CKN") follows a
// check-type field; every request through the exported entry. A check type
// holding "T" (a traveller's check) has no further number: the item after
// the check number is passed over, so its checks do not refuse the request.
// With a merchant setup beginning "29" the state field sends the entry on
// to the amount: the items between are passed over too.
#include <gtest/gtest.h>

#include <string>

#include "core/dispatcher.h"
#include "core/message_table.h"
#include "support/demo_host.h"
#include "support/settings_lines.h"
#include "support/started_engine.h"

namespace {

// Stands for the check host: every check it is asked is approved.
void CheckHost() {
    if (nvx::ProcFetchNum(nvx::OpCode) == 4) nvx::ProcStore("AP123456", nvx::ResultText);
    if (nvx::ProcFetchNum(nvx::OpCode) == 2) nvx::ProcStore("-1", nvx::ResultText);
}

class CheckItemRules : public test::StartedEngine {
  protected:
    void SetUp() override {
        StartedEngine::SetUp();
        previous = nvx::RegisterProcessorModule('p', &CheckHost);
        // The check merchant (the seventh) is served by processor "p".
        test::ReplaceLine(File("NORVALEX.SET"), 9,
                          R"("CHECKS","","0","","","0","","","0","","","0","","","","p","p","CHECKS","29HEADER  001000NA","","","")");
        test::SetInstallValue(File("NORVALEX.SET"), 13, "p");
        // The check merchant's setup item begins "29".
        test::SetInstallValue(File("NORVALEX.SET"), 6, "29CHECKTERM");
        test::WriteFile(File("CHECKS.REC"),
                        test::ReadFile(File("NORVALEX.REC")) +
                            "\"CHECK\",\"Gp\"\r\n\"S1\",\"A:G1 000000,CKT CKN QTY AMT\"\r\n"
                            "\"S2\",\"A:G2 000000,CKT STE QTY AMT\"\r\n\"END\"\r\n");
        test::WriteFile(File("NORVALEX.SCR"), test::ReadFile(File("NORVALEX.SCR")) +
                                                   "\"CKN\",\"Check number\",\"1\",\"1\",\"9\",\"0\"\r\n"
                                                   "\"STE\",\"State\",\"1\",\"-2\",\"2\",\"0\"\r\n");
        StartOrFail("-D -QCHECKS.REC");
    }
    void TearDown() override {
        nvx::RegisterProcessorModule('p', previous);
        StartedEngine::TearDown();
    }
    nvx::ProcessorModule previous = nullptr;
};

// The quantity (at least one character) is empty in every request: it is
// refused with the length check's message unless a rule passes it over.
TEST_F(CheckItemRules, CheckTypeAndStatePassOverTheItemsTheyMakeNeedless) {
    const std::string tooShort = "N" + nvx::MessageText(169);
    struct Case {
        const char* what;
        const char* line;
        bool approved;
    } cases[] = {
        {"a traveller's check: no quantity needed", R"("G1","T","123","","10.00")", true},
        {"a personal check: the quantity is checked", R"("G1","X","123","","10.00")", false},
        {"a personal check with its quantity", R"("G1","X","123","2","10.00")", true},
        {"the state sends the entry on to the amount", R"("G2","X","IL","","10.00")", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = Request(c.line);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::PaymentType), 3);
        EXPECT_EQ(nvx::ProcFetchNum(nvx::ProcessorCode), 'p');
        if (c.approved)
            EXPECT_EQ(answer.substr(0, 1), "Y") << answer;
        else
            EXPECT_EQ(answer, tooShort);
    }
}

}  // namespace
