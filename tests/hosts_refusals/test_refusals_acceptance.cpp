// Refusals and referrals in each module's own reply layout, the way a caller
// meets them: a keyed sale through D32NXProcess on a started copy whose first
// merchant is on the module, its link on the module's checking host over
// loopback TCP. Whatever approval word a refusal holds ("NOT APPROVED",
// "NOT OK", "CARD BROKEN", "CASH ONLY") and whatever a referral says
// ("REFER", "CALL ISSUER"), and whichever of its own decline or referral
// codes the host sends, the sale is refused, the batch holds no approved
// line and the host saw no deviation.
#include "core/dispatcher.h"
#include "core/message_table.h"
#include "core/text_services.h"
#include "hosts_refusals/refusal_modules.h"

namespace {

using namespace nvx;
using fixed_check_test::Shown;
using refusal_test::RefusalModule;

struct RefusalCase {
    std::string name;
    const RefusalModule* module;
    std::string action;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// A module's cases are named by the module entry the dispatcher's table
// gives its code ("Proc80", "ProcCode38"), never by the code's letter.
std::string CodeName(char code) {
    const ProcessorModuleInfo* info = FindProcessorModule(static_cast<unsigned char>(code));
    if (info != nullptr) return info->name;
    char buf[12];
    std::snprintf(buf, sizeof buf, "Code%02X", static_cast<unsigned char>(code));
    return buf;
}

std::vector<RefusalCase> RefusalCases() {
    std::vector<RefusalCase> out;
    for (const RefusalModule& m : refusal_test::RefusalModules()) {
        // The module and the sale's request code.
        const std::string name = CodeName(m.code) + "_" + m.sale.substr(1, 2);
        size_t n = 0;
        for (const std::string& text : refusal_test::RefusalTexts())
            out.push_back({name + "_Text" + std::to_string(n++), &m, m.phrase(text)});
        n = 0;
        for (const std::string& own : m.ownRefusals)
            out.push_back({name + "_Own" + std::to_string(n++), &m, own});
    }
    return out;
}

class ModuleRefusal : public refusal_test::RefusalRun,
                      public ::testing::WithParamInterface<RefusalCase> {
  protected:
    void TearDown() override {
        peer_.reset();
        RefusalRun::TearDown();
    }
    std::unique_ptr<refusal_test::RefusalPeer> peer_;
};

TEST_P(ModuleRefusal, IsRefusedAndNotStoredAsApproved) {
    const RefusalCase& c = GetParam();
    const RefusalModule& m = *c.module;
    peer_ = m.serve(c.action);
    if (m.point)
        m.point(*this, peer_->Port());
    else
        UseHost(peer_->Port(), m.code, m.item, m.industry);
    if (m.prepare) m.prepare(*this);
    StartOrFail(m.switches);
    const std::string answer = Request(m.sale);
    EXPECT_EQ(LeftText(answer, 1), "N") << Shown(c.action) << " -> " << Shown(answer);
    // Refused by the host's answer, not by the lack of one: a sale that
    // timed out would be refused whatever the module made of the reply.
    EXPECT_NE(answer, "N" + MessageText(104)) << Shown(c.action);
    size_t approved = 0;
    // The request code of the sale, its first value.
    for (const auto& line : Sales(m.sale.substr(1, 2)))
        if (LeftText(line[25], 1) == "A") ++approved;
    EXPECT_EQ(approved, 0u) << Shown(c.action);
    EXPECT_EQ(peer_->Deviations(), "") << Shown(answer);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ModuleRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
